// Random adjective-noun names ("brave", "otter") for resources whose callers
// give no name of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmora::names {

struct AdjectiveNoun {
  std::string_view adjective;
  std::string_view noun;
};

// Hands out every pair of an adjective and a noun in an order shuffled by its
// seed: no pair comes twice until all of them have come once, so names drawn
// in one process do not collide while fewer than adjectives × nouns are
// drawn. Safe to share between threads; never blocks. The words are viewed,
// not copied: the lists must outlive the generator.
class NameGenerator {
 public:
  NameGenerator(std::span<const std::string_view> adjectives, std::span<const std::string_view> nouns,
                uint64_t seed) noexcept;

  // Nothing when either list is empty.
  std::optional<AdjectiveNoun> next() noexcept;

 private:
  // A bijection of [0, pairs_) chosen by the seed.
  uint64_t shuffle(uint64_t index) const noexcept;

  std::span<const std::string_view> adjectives_;
  std::span<const std::string_view> nouns_;
  uint64_t pairs_;
  uint64_t mask_;        // 2^bits - 1, the smallest such mask covering every index
  unsigned half_bits_;   // the shift of the mixing rounds
  uint64_t keys_[6];     // a multiplier (odd) and an addend per round
  std::atomic<uint64_t> drawn_;
};

// A pair from the built-in word lists (platform/names/words.h), drawn from the
// process's generator, seeded once from std::random_device.
std::optional<AdjectiveNoun> random_adjective_noun() noexcept;

}  // namespace velmora::names
