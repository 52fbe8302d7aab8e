// What the first byte of an input chooses, for the targets that read their
// input as one of several types, and for the tool that writes their seeds.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz/type_list.h"
#include "samples.h"
#include "sdk/src/types.h"

namespace velmora::fuzz {

// Every declared record and enum of both components: the unit tests hold one
// sample of each.
using DeclaredTypes = distinct_types_t<decltype(testing::all_samples())>;

// The token endpoint's answer, read by the transport.
struct TokenResponseBody {};

// Every body the library reads from the gateway or the token endpoint.
using GatewayBodies =
    TypeList<sdk::Template, sdk::Pool, sdk::Claim, sdk::ResourceList<sdk::Template>, sdk::ResourceList<sdk::Pool>,
             sdk::ResourceList<sdk::Claim>, sdk::Namespace, std::vector<sdk::Namespace>, sdk::SignedServiceUrl,
             std::vector<sdk::SignedServiceUrl>, sdk::ListUserApiKeysResponse, sdk::NewUserApiKey, TokenResponseBody>;

// The index of T in a list.
template <class T, class... L>
constexpr uint8_t index_in(TypeList<L...>) {
  uint8_t i = 0;
  (void)((std::is_same_v<T, L> ? true : (++i, false)) || ...);
  return i;
}

// The first byte of a foreign callback outcome: which interface answers, its
// call status code, and whether the payload buffer is handed over malformed
// (null data with a length).
struct ForeignOutcomeChoice {
  bool token_provider = false;
  int8_t code = 0;
  bool malformed = false;

  static ForeignOutcomeChoice of(uint8_t byte) {
    return {(byte & 1) != 0, static_cast<int8_t>((byte >> 1) & 3), (byte & 8) != 0};
  }
  uint8_t byte() const {
    return static_cast<uint8_t>((token_provider ? 1 : 0) | (code & 3) << 1 | (malformed ? 8 : 0));
  }
};

}  // namespace velmora::fuzz
