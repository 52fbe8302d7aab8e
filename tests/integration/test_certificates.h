// Certificates made at test time with the openssl tool: a test CA, a server
// certificate it signs for 127.0.0.1 and localhost, and a self-signed one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velmora::testing {

struct TestCertificates {
  std::filesystem::path dir;
  std::filesystem::path ca_cert() const { return dir / "ca.pem"; }
  std::filesystem::path server_cert() const { return dir / "server.pem"; }
  std::filesystem::path server_key() const { return dir / "server.key"; }
  std::filesystem::path self_signed_cert() const { return dir / "self.pem"; }
  std::filesystem::path self_signed_key() const { return dir / "self.key"; }

  // Makes them in a fresh directory under the system's temporary directory.
  static TestCertificates make() {
    char pattern[] = "/tmp/velmora-certs-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary directory");
    TestCertificates certs{pattern};
    const std::string d = certs.dir.string();
    std::ofstream(d + "/san.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    const std::string quiet = " >/dev/null 2>&1";
    const std::string commands[] = {
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=velmora-test-ca -keyout " + d + "/ca.key -out " +
            d + "/ca.pem",
        "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d + "/server.csr",
        "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -days 2 "
            "-extfile " + d + "/san.cnf -out " + d + "/server.pem",
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
            "-keyout " + d + "/self.key -out " + d + "/self.pem",
    };
    for (const auto& command : commands) {
      if (std::system((command + quiet).c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
    }
    return certs;
  }

  // The system bundle with the test CA appended, written into dir.
  std::filesystem::path bundle_with_ca(const std::filesystem::path& system_bundle) const {
    std::ifstream system(system_bundle), ca(ca_cert());
    std::stringstream joined;
    joined << system.rdbuf() << "\n" << ca.rdbuf();
    const auto path = dir / "bundle.pem";
    std::ofstream(path) << joined.str();
    return path;
  }
};

}  // namespace velmora::testing
