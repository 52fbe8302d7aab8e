// A self-signed certificate for 127.0.0.1, made at test time in a temporary
// directory that goes away with the object.
#pragma once

#include <string>

namespace velmora::emulator::testing {

class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  const std::string& certificate_path() const { return certificate_path_; }
  const std::string& key_path() const { return key_path_; }

 private:
  std::string directory_;
  std::string certificate_path_;
  std::string key_path_;
};

}  // namespace velmora::emulator::testing
