/*
 * Loads, saves and merges the gateway settings. load_config and save_config map the JSON file to
 * ConfigFile through the shared kProfileKeys table, so a key that is read is also a key that is
 * written. chosen_profile picks the profile. resolve_settings then takes each setting from the
 * highest of three layers (flag, environment, profile) and chooses between a static token and
 * client credentials. Environment is passed in as a function, so callers can supply something
 * other than process_environment.
 */
#include "cli/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/exit_status.h"

namespace velmora::cli {
namespace {

using Member = std::optional<std::string> Profile::*;
struct ProfileKey {
  const char* json;
  Member member;
};
// The JSON key name of each Profile field, used by both profile_from and save_config; a field
// added to Profile is read and written only once it is listed here.
constexpr ProfileKey kProfileKeys[] = {
    {"base_url", &Profile::base_url},         {"token_url", &Profile::token_url},
    {"client_id", &Profile::client_id},       {"client_secret", &Profile::client_secret},
    {"access_token", &Profile::access_token},
};

Profile profile_from(const nlohmann::json& object, const std::string& name, const std::filesystem::path& path) {
  if (!object.is_object()) throw usage_error(path.string() + ": profile \"" + name + "\" is not an object");
  Profile profile;
  for (const auto& key : kProfileKeys) {
    auto found = object.find(key.json);
    // A missing key and an explicit null both leave the field unset.
    if (found == object.end() || found->is_null()) continue;
    if (!found->is_string()) throw usage_error(path.string() + ": " + name + "." + key.json + " is not a string");
    profile.*key.member = found->get<std::string>();
  }
  return profile;
}

std::string system_message() { return std::strerror(errno); }

// Where a setting came from; a higher layer overrides a lower one.
enum class Layer { none, profile, environment, flag };

struct Layered {
  std::optional<std::string> value;
  Layer layer = Layer::none;
};

// Returns the first value found, flag before environment before profile, together with the layer
// it came from. When none of the three has a value it returns an empty Layered with Layer::none.
Layered pick(const std::optional<std::string>& flag, const char* variable,
             const std::optional<std::string>& from_profile, const Environment& env) {
  if (flag) return {flag, Layer::flag};
  if (auto value = env(variable)) return {value, Layer::environment};
  if (from_profile) return {from_profile, Layer::profile};
  return {};
}

}  // namespace

std::filesystem::path config_path() {
  if (auto xdg = process_environment("XDG_CONFIG_HOME")) return std::filesystem::path(*xdg) / "velmora" / "config.json";
  auto home = process_environment("HOME");
  if (!home) throw usage_error("neither XDG_CONFIG_HOME nor HOME is set: no place for the configuration");
  return std::filesystem::path(*home) / ".config" / "velmora" / "config.json";
}

ConfigFile load_config(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file is not an error: it reads as no profiles and no current one, the state before
    // the first save.
    if (errno == ENOENT) return {};
    throw usage_error(path.string() + ": " + system_message());
  }
  std::stringstream text;
  text << in.rdbuf();
  // Parses without exceptions: bad JSON becomes a discarded value and is reported as a usage error
  // naming the file.
  auto tree = nlohmann::json::parse(text.str(), nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) throw usage_error(path.string() + ": not a JSON object");
  ConfigFile config;
  // A "current" that is not a string is ignored rather than rejected.
  if (auto current = tree.find("current"); current != tree.end() && current->is_string()) {
    config.current = current->get<std::string>();
  }
  if (auto profiles = tree.find("profiles"); profiles != tree.end()) {
    if (!profiles->is_object()) throw usage_error(path.string() + ": \"profiles\" is not an object");
    for (const auto& [name, object] : profiles->items()) config.profiles[name] = profile_from(object, name, path);
  }
  return config;
}

void save_config(const std::filesystem::path& path, const ConfigFile& config) {
  nlohmann::json tree = nlohmann::json::object();
  if (config.current) tree["current"] = *config.current;
  tree["profiles"] = nlohmann::json::object();
  for (const auto& [name, profile] : config.profiles) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& key : kProfileKeys) {
      if (profile.*key.member) object[key.json] = *(profile.*key.member);
    }
    tree["profiles"][name] = std::move(object);
  }
  const std::string text = tree.dump(2) + "\n";

  std::error_code error;
  // create_directories reports no error when the folder already exists; the folder's mode is then
  // set to 0700 on every save.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) throw Failure(ExitStatus::failed, path.parent_path().string() + ": " + error.message());
  ::chmod(path.parent_path().c_str(), 0700);
  // Written beside the file with mode 0600 from its first byte, then renamed
  // over it: the secret is never readable by others, not even for a moment.
  const std::string temporary = path.string() + ".tmp";
  ::unlink(temporary.c_str());
  // The leftover .tmp of an earlier failed save was removed just before, so O_EXCL fails only if
  // another process creates the file in between.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw Failure(ExitStatus::failed, temporary + ": " + system_message());
  // The mode given to open is reduced by the umask; fchmod sets it to exactly 0600 whatever the
  // umask is.
  bool written = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried. A write of zero bytes counts as a failure, so
    // the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  // close is called even after a failed write, so the descriptor is never left open; a failed
  // close also prevents the rename.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // errno is read before unlink, which could overwrite it.
    const std::string message = system_message();
    ::unlink(temporary.c_str());
    throw Failure(ExitStatus::failed, path.string() + ": " + message);
  }
}

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> chosen_profile(const ConfigFile& config, const SettingFlags& flags, const Environment& env) {
  std::optional<std::string> named = flags.profile;
  const char* source = "--profile";
  if (!named) {
    named = env("VELMORA_PROFILE");
    source = "VELMORA_PROFILE";
  }
  if (named) {
    if (!config.profiles.contains(*named)) throw usage_error("no profile \"" + *named + "\" (named by " + source + ")");
    return named;
  }
  // A current profile that no longer exists is ignored silently, unlike a name given by flag or
  // variable.
  if (config.current && config.profiles.contains(*config.current)) return config.current;
  return std::nullopt;
}

Settings resolve_settings(const ConfigFile& config, const SettingFlags& flags, const Environment& env) {
  Settings settings;
  settings.profile = chosen_profile(config, flags, env);
  const Profile profile = settings.profile ? config.profiles.at(*settings.profile) : Profile{};

  const Layered base_url = pick(flags.base_url, "VELMORA_BASE_URL", profile.base_url, env);
  const Layered token_url = pick(flags.token_url, "VELMORA_TOKEN_URL", profile.token_url, env);
  const Layered client_id = pick(flags.client_id, "VELMORA_CLIENT_ID", profile.client_id, env);
  // The secret and the static token have no flags: they come only from the environment or the
  // profile.
  const Layered client_secret = pick(std::nullopt, "VELMORA_CLIENT_SECRET", profile.client_secret, env);
  const Layered access_token = pick(std::nullopt, "VELMORA_ACCESS_TOKEN", profile.access_token, env);

  if (!base_url.value) {
    throw usage_error(
        "no gateway configured: set VELMORA_BASE_URL, pass --base-url, or save a profile with "
        "`velmora profile set`");
  }
  settings.base_url = *base_url.value;
  // Layer is ordered none < profile < environment < flag, so max gives the higher source of the
  // two credentials. A token in the profile plus --client-id on the command line gives profile <
  // flag, so the token is skipped. A token in VELMORA_ACCESS_TOKEN with client id and secret from
  // the profile gives environment >= profile, so the token wins. With no client id or secret at
  // all the layer is none, and any token wins.
  const Layer credentials = std::max(client_id.layer, client_secret.layer);
  if (access_token.value && access_token.layer >= credentials) {
    settings.access_token = access_token.value;
    // With a token, the token URL and client credentials stay empty.
    return settings;
  }
  if (!token_url.value || !client_id.value || !client_secret.value) {
    throw usage_error("no credentials: give a token URL, client id and client secret (or VELMORA_ACCESS_TOKEN)");
  }
  settings.token_url = *token_url.value;
  settings.client_id = *client_id.value;
  settings.client_secret = *client_secret.value;
  return settings;
}

}  // namespace velmora::cli
