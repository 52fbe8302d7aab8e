/*
 * Keeps issued tokens in an ordered map from token text to client id and expiry. issue trims the
 * map when it is full, accepts checks the expiry against the caller's clock, and revoke_client
 * drops all tokens of one client.
 */
#include "emulator/token_store.h"

#include <algorithm>

#include "emulator/random_text.h"

namespace velmora::emulator {

std::string TokenStore::issue(const std::string& client_id, TimePoint now, TimePoint expires) {
  if (tokens_.size() >= kMaxTokens) {
    std::erase_if(tokens_, [now](const auto& entry) { return entry.second.expires <= now; });
    if (tokens_.size() >= kMaxTokens) {
      // If all tokens are still live, the one that expires soonest is dropped to make room.
      tokens_.erase(std::ranges::min_element(tokens_, {}, [](const auto& entry) { return entry.second.expires; }));
    }
  }
  std::string token = random_hex(32);
  tokens_.emplace(token, Issued{client_id, expires});
  return token;
}

bool TokenStore::accepts(std::string_view token, TimePoint now) const {
  const auto found = tokens_.find(token);
  return found != tokens_.end() && now < found->second.expires;
}

void TokenStore::revoke_client(std::string_view client_id) {
  std::erase_if(tokens_, [client_id](const auto& entry) { return entry.second.client_id == client_id; });
}

}  // namespace velmora::emulator
