// Resource files given to `apply -f`: JSON or YAML, read as a JSON value tree.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace velmora::cli {

// The file's one document ("-" reads stdin). Usage error when it cannot be
// read or is neither JSON nor YAML.
nlohmann::json read_resource_file(const std::string& path);

// YAML text as a JSON value tree: plain scalars as the YAML core schema reads
// them (null, booleans, integers, floats), quoted ones as strings.
nlohmann::json yaml_to_json(const std::string& text);

// The whole content of path, or of stdin for "-"; usage error otherwise.
std::string read_file_or_stdin(const std::string& path);

}  // namespace velmora::cli
