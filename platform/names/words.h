// The word lists of the adjective-noun name generator: plain English words of
// lowercase ASCII letters, each list in strictly ascending order so that no
// word repeats (checked at compile time below).
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

namespace velmora::names {

// Adjectives.
inline constexpr std::string_view kAdjectives[] = {
    "able", "absolute", "active", "adept", "agile", "airy", "alert", "amber", "ample", "ancient", "apt", "arctic",
    "ardent", "astute", "atomic", "autumn", "awake", "balmy", "bashful", "beaming", "bold", "bouncy", "brave",
    "breezy", "brief", "bright", "brilliant", "brisk", "broad", "bronze", "bubbly", "busy", "calm", "candid",
    "capable", "careful", "casual", "cheerful", "chilly", "civic", "classic", "clean", "clear", "clever", "cloudy",
    "coastal", "cobalt", "cold", "cosmic", "cozy", "crafty", "crimson", "crisp", "curious", "dainty", "dapper",
    "daring", "dashing", "dazzling", "decent", "deep", "deft", "delicate", "devoted", "dewy", "diligent", "direct",
    "distant", "dreamy", "dusty", "dynamic", "eager", "early", "earnest", "easy", "electric", "elegant", "emerald",
    "endless", "epic", "equal", "even", "exact", "fabled", "faint", "fair", "faithful", "famous", "fancy", "fast",
    "fearless", "feisty", "fervent", "festive", "fierce", "fine", "firm", "fleet", "flexible", "fluent", "fluffy",
    "flying", "focused", "fond", "frank", "free", "fresh", "friendly", "frosty", "frugal", "funny", "fuzzy",
    "gallant", "gentle", "genuine", "giant", "gifted", "gilded", "glad", "gleaming", "glossy", "golden", "graceful",
    "grand", "grateful", "great", "green", "grounded", "guiding", "handy", "happy", "hardy", "harmonic", "hasty",
    "hearty", "helpful", "heroic", "hidden", "honest", "hopeful", "humble", "icy", "ideal", "idle", "immense",
    "indigo", "inner", "intent", "ivory", "jade", "jaunty", "jolly", "jovial", "joyful", "keen", "kind", "lasting",
    "lavish", "leafy", "level", "light", "limber", "lively", "lofty", "loyal", "lucid", "lucky", "lunar", "lush",
    "magnetic", "main", "majestic", "mellow", "merry", "mighty", "mild", "misty", "modern", "modest", "molten",
    "mossy", "nautical", "neat", "nimble", "noble", "northern", "novel", "oaken", "ocean", "olive", "opal", "open",
    "optimal", "orange", "orderly", "outer", "patient", "peaceful", "pearly", "perfect", "plucky", "polar",
    "polished", "polite", "precise", "prime", "proud", "prudent", "pure", "quick", "quiet", "radiant", "rapid",
    "rare", "ready", "regal", "relaxed", "reliable", "resolute", "rich", "robust", "rosy", "royal", "ruby", "rugged",
    "rustic", "sacred", "safe", "sandy", "sapphire", "savvy", "scarlet", "serene", "sharp", "shiny", "silent",
    "silky", "silver", "simple", "sincere", "sleek", "smart", "smooth", "snowy", "soft", "solar", "solid", "sonic",
    "sparkling", "speedy", "spirited", "splendid", "spry", "stable", "stately", "steady", "stellar", "sterling",
    "stoic", "stormy", "sturdy", "subtle", "sunny", "super", "supple", "sure", "tactful", "tall", "tender", "thrifty",
    "tidal", "tidy", "timely", "tiny", "tranquil", "true", "trusty", "twilight", "unique", "upbeat", "urban",
    "valiant", "velvet", "verdant", "vital", "vivid", "warm", "wary", "wavy", "wild", "windy", "wise", "witty",
    "wooden", "worthy", "young", "zany", "zealous", "zesty",
};

// Nouns.
inline constexpr std::string_view kNouns[] = {
    "acorn", "albatross", "alder", "anchor", "antelope", "apple", "arch", "arrow", "aspen", "atlas", "aurora",
    "avalanche", "badger", "basin", "bay", "beacon", "bear", "beaver", "bee", "beetle", "birch", "bison", "bloom",
    "bluff", "boulder", "bramble", "breeze", "brook", "buffalo", "butte", "buzzard", "cactus", "camel", "canary",
    "canyon", "cape", "cardinal", "caribou", "catfish", "cedar", "chamois", "cheetah", "chestnut", "cinder", "cliff",
    "cloud", "clover", "cobra", "comet", "condor", "coral", "cormorant", "cougar", "cove", "coyote", "crane",
    "crater", "creek", "crest", "cricket", "crow", "current", "cypress", "dahlia", "daisy", "dawn", "deer", "delta",
    "desert", "dingo", "dolphin", "dove", "dragonfly", "drift", "dune", "dusk", "eagle", "egret", "elk", "elm",
    "ember", "estuary", "falcon", "fawn", "fern", "ferret", "field", "fig", "finch", "fir", "firefly", "fjord",
    "flame", "flamingo", "flint", "forest", "fox", "frost", "galaxy", "gazelle", "gecko", "geyser", "glacier",
    "glade", "glen", "gopher", "gorge", "granite", "grove", "gull", "hamster", "harbor", "hare", "hawk", "hazel",
    "hedgehog", "hemlock", "heron", "hickory", "hill", "holly", "horizon", "hornet", "husky", "ibex", "ibis",
    "iceberg", "iguana", "inlet", "island", "jackal", "jaguar", "jasper", "jay", "juniper", "kestrel", "kingfisher",
    "kite", "kiwi", "koala", "krill", "ladybug", "lagoon", "lake", "lantern", "lark", "laurel", "lemon", "lemur",
    "leopard", "lichen", "lily", "linden", "lion", "lizard", "llama", "locust", "loon", "lotus", "lynx", "magpie",
    "mallard", "mammoth", "mango", "maple", "marble", "marsh", "marten", "meadow", "meerkat", "mesa", "meteor",
    "mink", "minnow", "mole", "mongoose", "moon", "moose", "moss", "moth", "mountain", "narwhal", "nebula", "nectar",
    "newt", "nightjar", "nutmeg", "oak", "oasis", "ocelot", "octopus", "opossum", "orbit", "orca", "orchid", "oriole",
    "osprey", "otter", "owl", "paddle", "panda", "pansy", "panther", "parrot", "peak", "pebble", "pelican", "penguin",
    "pepper", "pheasant", "pika", "pine", "planet", "plateau", "plover", "plum", "pond", "poplar", "prairie",
    "puffin", "puma", "quail", "quarry", "quartz", "quokka", "rabbit", "raccoon", "rain", "rapids", "raven", "reed",
    "reef", "ridge", "river", "robin", "rock", "rook", "sage", "salmon", "sandpiper", "seal", "sequoia", "shark",
    "shell", "shore", "shrew", "sierra", "sky", "skylark", "sloth", "snow", "sparrow", "spring", "spruce", "squirrel",
    "stag", "star", "starling", "stone", "stork", "stream", "summit", "sun", "swallow", "swan", "swift", "sycamore",
    "taiga", "tapir", "teal", "tern", "thicket", "thistle", "thrush", "thunder", "tide", "tiger", "toad", "topaz",
    "tortoise", "toucan", "trail", "trout", "tulip", "tulipwood", "tundra", "turtle", "valley", "vapor", "violet",
    "viper", "vole", "wallaby", "walrus", "warbler", "wave", "weasel", "whale", "wheat", "willow", "wind", "wolf",
    "wombat", "wren", "yak", "yarrow", "zebra", "zephyr",
};

// Whether every word is made of "a" to "z" only and the list ascends strictly.
constexpr bool is_word_list(std::span<const std::string_view> words) {
  // Evaluated at compile time by the static_asserts below. An empty list passes, since the loop
  // never runs and true is returned; any other list must pass all three checks for each of its
  // words.
  for (std::size_t i = 0; i < words.size(); ++i) {
    // An empty word fails here: it has no characters for the letter loop to reject, and as the
    // smallest string it could sit first in the list without breaking the order check.
    if (words[i].empty()) return false;
    // Each character of the word is checked on its own, so one stray byte anywhere fails the whole
    // list.
    for (char c : words[i]) {
      // Only the 26 lowercase letters pass. Uppercase letters, digits, the hyphen that claims.cpp
      // puts between the two words, and every non-ASCII byte fail, whether char is signed (such
      // bytes are negative) or unsigned (they are above 'z').
      if (c < 'a' || c > 'z') return false;
    }
    // string_view's operator< compares character by character, so requiring each word to be
    // strictly greater than the one before rejects both a repeat and a word out of place: "bee"
    // then "bee" fails since neither is less, and "bee" then "bear" fails at the third letter, 'e'
    // being above 'a'.
    if (i > 0 && !(words[i - 1] < words[i])) return false;
  }
  // Reached only once every word has passed all three checks.
  return true;
}

// Bytes in the longest word, or 0 for an empty list. claims.cpp uses it in a static_assert to
// bound the length of a generated claim name.
constexpr std::size_t longest_word(std::span<const std::string_view> words) {
  std::size_t longest = 0;
  // size() counts bytes, and this equals the number of letters only because is_word_list holds
  // every word to ASCII letters.
  for (std::string_view word : words) longest = std::max(longest, word.size());
  // Ties do not matter: only the length is returned, not which word has it.
  return longest;
}

// A word added to kAdjectives that breaks any rule stops the build here, so nothing at run time
// needs to check the list again.
static_assert(is_word_list(kAdjectives), "adjectives: lowercase ASCII letters, strictly ascending");
// The two lists are checked separately, so a word may appear in both; only repeats within one list
// are refused.
static_assert(is_word_list(kNouns), "nouns: lowercase ASCII letters, strictly ascending");

}  // namespace velmora::names
