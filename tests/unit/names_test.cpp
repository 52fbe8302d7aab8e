// The adjective-noun name generator: every pair once per round, whatever the
// seed and the list sizes; nothing from empty lists; distinct names across
// threads.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/names/names.h"
#include "platform/names/words.h"

namespace velmora::testing {
namespace {

// Thirty-one distinct words, none containing a hyphen; each test takes a prefix of this array for
// both lists, so the adjective and noun lists share words and any size up to 31 is possible.
constexpr std::string_view kWords[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
                                       "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "aa", "ab", "ac", "ad", "ae"};

// Because no word holds a hyphen, two different pairs always give two different strings, so
// counting distinct strings counts distinct pairs.
std::string joined(const names::AdjectiveNoun& pair) {
  return std::string(pair.adjective) + "-" + std::string(pair.noun);
}

TEST(NameGenerator, HandsOutEveryPairOncePerRoundInTheSameOrder) {
  const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {1, 7}, {3, 5}, {17, 31}, {31, 2}};
  for (const auto& [adjectives, nouns] : sizes) {
    for (uint64_t seed : {0ULL, 1ULL, 42ULL, ~0ULL}) {
      SCOPED_TRACE(std::to_string(adjectives) + "x" + std::to_string(nouns) + " seed " + std::to_string(seed));
      names::NameGenerator generator(std::span(kWords, adjectives), std::span(kWords, nouns), seed);
      // For 17x31 that is 527 draws: the first round must give 527 distinct names, and draws 528
      // to 1054 must repeat them in the same order.
      const std::size_t pairs = adjectives * nouns;
      std::vector<std::string> round;
      std::set<std::string> distinct;
      for (std::size_t i = 0; i < pairs; ++i) {
        round.push_back(joined(generator.next().value()));
        distinct.insert(round.back());
      }
      EXPECT_EQ(distinct.size(), pairs);
      for (std::size_t i = 0; i < pairs; ++i) EXPECT_EQ(joined(generator.next().value()), round[i]);
    }
  }
}

TEST(NameGenerator, GivesNothingWhenAListIsEmpty) {
  // With either list empty no pair exists, so the very first draw must already come back empty.
  EXPECT_FALSE(names::NameGenerator({}, std::span(kWords), 1).next());
  EXPECT_FALSE(names::NameGenerator(std::span(kWords), {}, 1).next());
}

TEST(NameGenerator, ThreadsDrawingAtOnceGetDistinctNames) {
  names::NameGenerator generator(names::kAdjectives, names::kNouns, 7);
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own vector, so the generator is the only state the threads
    // share; any duplicate within or across threads shrinks the set below 2000.
    threads.emplace_back([&generator, &mine = drawn[t]] {
      for (int i = 0; i < kEach; ++i) mine.push_back(joined(generator.next().value()));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& mine : drawn) all.insert(mine.begin(), mine.end());
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
}

}  // namespace
}  // namespace velmora::testing
