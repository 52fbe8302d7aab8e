// Profiles and where the gateway's settings come from: flags over environment
// variables over the chosen profile.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace velmora::cli {

// One gateway's settings; any of them may be missing.
struct Profile {
  std::optional<std::string> base_url;
  std::optional<std::string> token_url;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
  std::optional<std::string> access_token;
};

struct ConfigFile {
  std::optional<std::string> current;
  std::map<std::string, Profile> profiles;
};

// $XDG_CONFIG_HOME/velmora/config.json, else ~/.config/velmora/config.json.
std::filesystem::path config_path();
// An empty configuration when the file does not exist; usage error when it cannot be read.
ConfigFile load_config(const std::filesystem::path& path);
// Replaces the file as a whole, created with mode 0600 (its folder 0700).
void save_config(const std::filesystem::path& path, const ConfigFile& config);

// What the global flags give; empty when not given.
struct SettingFlags {
  std::optional<std::string> profile;
  std::optional<std::string> base_url;
  std::optional<std::string> token_url;
  std::optional<std::string> client_id;
};

using Environment = std::function<std::optional<std::string>(const char* name)>;
// The process's environment; an empty variable counts as unset.
std::optional<std::string> process_environment(const char* name);

// The settings a client is made from, and the profile they started from.
struct Settings {
  std::optional<std::string> profile;
  std::string base_url;
  std::string token_url;
  std::string client_id;
  std::string client_secret;
  std::optional<std::string> access_token;  // a static token, used instead of client credentials
};

// The profile named by --profile, else VELMORA_PROFILE, else the file's
// current one; a named profile that does not exist is a usage error.
std::optional<std::string> chosen_profile(const ConfigFile& config, const SettingFlags& flags, const Environment& env);
// Each setting from the flag, else its environment variable, else the profile.
// A static token wins over client credentials unless they come from a layer
// above it. Usage error when no base URL or no credentials are left.
Settings resolve_settings(const ConfigFile& config, const SettingFlags& flags, const Environment& env);

}  // namespace velmora::cli
