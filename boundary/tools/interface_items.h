// Every item of the interface with the bytes of its description, the name of
// its data symbol and, for callables, the name and value of its checksum
// function: all derived from the declarations linked into this binary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::ffi {

struct DescribedItem {
  std::string symbol;                   // BIND_META_...
  std::vector<uint8_t> bytes;
  std::optional<std::string> checksum;  // the checksum function of a callable
};

// Sorted by symbol.
std::vector<DescribedItem> described_items();

// FNV-1a 64 over bytes, folded to 16 bits.
uint16_t checksum_of(const std::vector<uint8_t>& bytes);

}  // namespace velmora::ffi
