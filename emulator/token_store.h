// Opaque bearer tokens issued by the token endpoint, with their expiry.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "emulator/clock.h"

namespace velmora::emulator {

// Live tokens kept at most; past it the token closest to expiry is forgotten.
inline constexpr std::size_t kMaxTokens = 100'000;

class TokenStore {
 public:
  std::string issue(const std::string& client_id, TimePoint now, TimePoint expires);
  // Known and not yet expired.
  bool accepts(std::string_view token, TimePoint now) const;
  // Tokens of a deleted user key stop working with it.
  void revoke_client(std::string_view client_id);
  void clear() { tokens_.clear(); }

 private:
  struct Issued {
    std::string client_id;
    TimePoint expires;
  };
  std::map<std::string, Issued, std::less<>> tokens_;
};

}  // namespace velmora::emulator
