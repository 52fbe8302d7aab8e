// Fuzz target of the value codec: the first byte chooses one of the declared
// records and enums of both components, the rest is lifted as that type's
// whole-buffer argument. Lifting must fail cleanly or give a value that
// lowers and lifts again to the same value; where the type has one encoding
// per value, lowering must give back the very bytes lifted.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "boundary/lowering.h"
#include "boundary/tools/interface_items.h"
#include "fuzz/fresh_handles.h"
#include "fuzz/input_types.h"

namespace velmora::fuzz {
namespace {

template <class T>
std::string meta_symbol_of() {
  const auto& names = ffi::info_of<T>.names;
  const char* kind = ffi::RecordType<T> ? "RECORD" : ffi::EnumType<T> ? "ENUM" : "ERROR";
  std::string symbol = "BIND_META_" + std::string(names.component) + "_" + kind + "_" + std::string(names.name);
  for (char& c : symbol) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return symbol;
}

// Every record, enum and error enum the interface description names must be
// in the list, or the fuzzer would silently leave it out.
bool list_covers_the_interface() {
  std::set<std::string> listed;
  for_each_type(DeclaredTypes{}, [&]<class T>(std::type_identity<T>) { listed.insert(meta_symbol_of<T>()); });
  const std::regex value_item("BIND_META_VELMORA_SDK(_SCHEMA)?_(RECORD|ENUM|ERROR)_.*");
  bool covered = true;
  for (const auto& item : ffi::described_items()) {
    if (std::regex_match(item.symbol, value_item) && !listed.contains(item.symbol)) {
      std::fprintf(stderr, "%s has no sample in tests/unit/samples.h\n", item.symbol.c_str());
      covered = false;
    }
  }
  return covered;
}

std::vector<uint8_t> bytes_of(const ffi::ByteBuffer& buffer) {
  const auto bytes = ffi::buffer_bytes(buffer);
  return {bytes.begin(), bytes.end()};
}

template <class T>
std::optional<T> lift(const std::vector<uint8_t>& bytes) {
  auto held = ffi::Lowering<T>::hold(ffi::buffer_copy(bytes));
  try {
    return ffi::Lowering<T>::lift(held);
  } catch (const ffi::DecodeError&) {
    return std::nullopt;
  }
}

template <class T>
void check_round_trip(std::vector<uint8_t> bytes) {
  const Substituted walked = substitute_handles<T>(bytes);
  const std::optional<T> lifted = lift<T>(bytes);
  if (lifted.has_value() != walked.decodes) std::abort();
  if (!lifted) return;

  const ffi::ByteBuffer lowered = ffi::Lowering<T>::lower(*lifted);
  if (walked.unique_form && bytes_of(lowered) != bytes) std::abort();
  auto held = ffi::Lowering<T>::hold(lowered);
  if (!(ffi::Lowering<T>::lift(held) == *lifted)) std::abort();
}

}  // namespace
}  // namespace velmora::fuzz

// Checked once before fuzzing, where its text comparisons do not feed the
// fuzzer's dictionary.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!velmora::fuzz::list_covers_the_interface()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::fuzz;
  if (size == 0) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  with_type_at(DeclaredTypes{}, data[0], [&]<class T>(std::type_identity<T>) { check_round_trip<T>(bytes); });
  return 0;
}
