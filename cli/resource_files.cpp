/*
 * Reads a resource file from disk or stdin and turns it into a JSON value tree. Text whose first
 * non-blank character is a brace or bracket is parsed as JSON; anything else goes through yaml-cpp
 * and is converted node by node. A plain scalar's type is inferred from its text only when
 * yaml-cpp left its tag as "?". Every failure surfaces as a usage_error that carries the path.
 */
#include "cli/resource_files.h"

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "cli/exit_status.h"

namespace velmora::cli {
namespace {

nlohmann::json scalar(const YAML::Node& node) {
  const std::string& text = node.Scalar();
  if (node.Tag() != "?") return text;  // quoted, or explicitly tagged: a string
  // The empty alternative makes an empty plain scalar, such as "key:" with no value, a null.
  static const std::regex kNull("~|null|Null|NULL|");
  static const std::regex kTrue("true|True|TRUE");
  static const std::regex kFalse("false|False|FALSE");
  static const std::regex kInteger("[-+]?[0-9]+");
  static const std::regex kFloat(R"([-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?)");
  if (std::regex_match(text, kNull)) return nullptr;
  if (std::regex_match(text, kTrue)) return true;
  if (std::regex_match(text, kFalse)) return false;
  try {
    if (std::regex_match(text, kInteger)) {
      // Negative integers go to stoll and all others to stoull, so "18446744073709551615" is kept
      // as an unsigned number and "-5" as a signed one. A value past either range throws
      // out_of_range and falls back to the text.
      if (text.front() == '-') return std::stoll(text);
      return std::stoull(text);
    }
    // Also accepts forms such as "1.", ".5" and "1e3"; words like "inf" or "nan" fail every
    // pattern and stay strings.
    if (std::regex_match(text, kFloat)) return std::stod(text);
  } catch (const std::out_of_range&) {
    // Out of range: kept as the text it was.
  }
  return text;
}

nlohmann::json convert(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Map: {
      nlohmann::json object = nlohmann::json::object();
      // Keys are read as strings, and a repeated key overwrites the earlier value.
      for (const auto& member : node) object[member.first.as<std::string>()] = convert(member.second);
      return object;
    }
    case YAML::NodeType::Sequence: {
      nlohmann::json array = nlohmann::json::array();
      for (const auto& element : node) array.push_back(convert(element));
      return array;
    }
    case YAML::NodeType::Scalar:
      return scalar(node);
    default:
      // Null and undefined nodes, such as the one an empty document loads as, become JSON null.
      return nullptr;
  }
}

}  // namespace

std::string read_file_or_stdin(const std::string& path) {
  std::stringstream text;
  if (path == "-") {
    // Reads stdin until end of file.
    text << std::cin.rdbuf();
    return text.str();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw usage_error(path + ": cannot be read");
  text << in.rdbuf();
  return text.str();
}

nlohmann::json yaml_to_json(const std::string& text) { return convert(YAML::Load(text)); }

nlohmann::json read_resource_file(const std::string& path) {
  const std::string text = read_file_or_stdin(path);
  const auto first = text.find_first_not_of(" \t\r\n");
  // A blank or empty text skips JSON and goes to the YAML path.
  if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
    auto tree = nlohmann::json::parse(text, nullptr, false);
    if (tree.is_discarded()) throw usage_error(path + ": not valid JSON");
    return tree;
  }
  try {
    return yaml_to_json(text);
  } catch (const YAML::Exception& e) {
    // yaml-cpp marks count lines from zero, so one is added to report the line number an editor
    // shows.
    throw usage_error(path + ": not valid YAML: " + e.msg + " at line " + std::to_string(e.mark.line + 1));
  }
}

}  // namespace velmora::cli
