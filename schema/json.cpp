/*
 * Builds PreservedJson values and exports them to bindings through macros. from_json parses text
 * into a tree and passes it to from_tree, which refuses any value that is not an object. Both
 * failures end as the single Invalid error, and display puts a fixed prefix before its reason.
 */
#include "schema/json.h"

#include "boundary/export.h"
#include "boundary/json_forms_impl.h"

// JsonForm<nlohmann::json> is what the PreservedJson form in json.h reads through before handing
// the tree to from_tree.
VELMORA_JSON_FORMS(nlohmann::json)

namespace velmora::schema {
namespace {

constexpr std::string_view kInvalidJsonDisplay = "value must be valid JSON: ";

JsonValueError invalid(std::string reason) { return json_value_error::Invalid{std::move(reason)}; }

}  // namespace

std::string display(const JsonValueError& error) {
  // std::get holds because Invalid is the variant's only alternative.
  return std::string(kInvalidJsonDisplay) + std::get<json_value_error::Invalid>(error).reason;
}

std::expected<ffi::Ref<PreservedJson>, JsonValueError> PreservedJson::from_json(std::string value) {
  auto tree = json::read_json<nlohmann::json>(value);
  if (!tree) return std::unexpected(invalid(std::move(tree.error().message)));
  return from_tree(std::move(*tree));
}

std::expected<ffi::Ref<PreservedJson>, JsonValueError> PreservedJson::from_tree(nlohmann::json value) {
  if (!value.is_object()) return std::unexpected(invalid(std::string(kMustBeJsonObject)));
  return ffi::Ref<PreservedJson>::adopt(new PreservedJson(std::move(value)));
}

// dump() without an indent writes compact text; the keys come out sorted because nlohmann::json
// stores objects in a std::map.
std::string PreservedJson::to_json() const { return value_.dump(); }

VELMORA_EXPORT_OBJECT(velmora_sdk_schema, PreservedJson, preservedjson)
VELMORA_EXPORT_CONSTRUCTOR(velmora_sdk_schema, PreservedJson, preservedjson, from_json, &PreservedJson::from_json,
                           "Parses a JSON object; any other JSON value, or text that is not JSON, is refused.",
                           "value")
VELMORA_EXPORT_METHOD(velmora_sdk_schema, PreservedJson, preservedjson, to_json,
                      "The object as compact JSON, members in ascending key order at every level.")

}  // namespace velmora::schema
