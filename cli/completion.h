// Shell completion scripts, derived from the command tree itself.
#pragma once

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace velmora::cli {

// The script of shell (bash, zsh or fish) that completes app's commands and options.
std::string completion_script(const CLI::App& app, std::string_view shell);

}  // namespace velmora::cli
