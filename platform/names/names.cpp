#include "platform/names/names.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <random>

#include "platform/names/words.h"

namespace velmora::names {
namespace {

constexpr int kRounds = 3;

// splitmix64: turns one seed into a stream of well-spread keys.
uint64_t next_key(uint64_t& state) noexcept {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t process_seed() noexcept {
  try {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock still tells processes apart.
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
}

}  // namespace

NameGenerator::NameGenerator(std::span<const std::string_view> adjectives, std::span<const std::string_view> nouns,
                             uint64_t seed) noexcept
    : adjectives_(adjectives), nouns_(nouns), pairs_(adjectives.size() * nouns.size()) {
  const unsigned bits = std::max<int>(1, std::bit_width(pairs_ > 0 ? pairs_ - 1 : uint64_t{0}));
  mask_ = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  half_bits_ = (bits + 1) / 2;
  for (int round = 0; round < kRounds; ++round) {
    keys_[2 * round] = next_key(seed) | 1;
    keys_[2 * round + 1] = next_key(seed);
  }
  drawn_.store(next_key(seed), std::memory_order_relaxed);  // processes start at different places
}

uint64_t NameGenerator::shuffle(uint64_t index) const noexcept {
  // Each step (odd multiplier, xor with the upper half, addend, all modulo
  // 2^bits) is a bijection of [0, 2^bits); stepping again while the value
  // falls outside [0, pairs_) keeps it one on [0, pairs_).
  uint64_t x = index;
  do {
    for (int round = 0; round < kRounds; ++round) {
      x = (x * keys_[2 * round]) & mask_;
      x ^= x >> half_bits_;
      x = (x + keys_[2 * round + 1]) & mask_;
    }
  } while (x >= pairs_);
  return x;
}

std::optional<AdjectiveNoun> NameGenerator::next() noexcept {
  if (pairs_ == 0) return std::nullopt;
  const uint64_t pair = shuffle(drawn_.fetch_add(1, std::memory_order_relaxed) % pairs_);
  return AdjectiveNoun{adjectives_[pair / nouns_.size()], nouns_[pair % nouns_.size()]};
}

std::optional<AdjectiveNoun> random_adjective_noun() noexcept {
  static NameGenerator generator(kAdjectives, kNouns, process_seed());
  return generator.next();
}

}  // namespace velmora::names
