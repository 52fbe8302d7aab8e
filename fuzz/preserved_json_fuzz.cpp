// Fuzz target of PreservedJson: any text is refused cleanly or held as an
// object whose compact text reads back to the same object and text. The
// fast reader must agree with the located reader on what it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/json/json.h"
#include "schema/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velmora::schema::PreservedJson;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto made = PreservedJson::from_json(text);
  if (!made) return 0;
  const nlohmann::json& value = (*made)->value();
  if (!value.is_object()) std::abort();
  const auto located = velmora::json::read_json_located<nlohmann::json>(text);
  if (!located || *located != value) std::abort();

  const std::string written = (*made)->to_json();
  const auto again = PreservedJson::from_json(written);
  if (!again || (*again)->value() != value || (*again)->to_json() != written) std::abort();
  return 0;
}
