// profile: the saved gateways and credentials. Secrets are written to the
// file (mode 0600) and never printed.
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/resource_files.h"

namespace velmora::cli {
namespace {

// Fields filled by the parser for `profile set`. An unset optional means "leave this setting as it
// is". The two stdin flags cannot both be given, because of the `excludes` below. The struct is
// held through a shared_ptr so the callback still sees the values after `add_profile_commands`
// returns.
struct SetOptions {
  std::string name;
  std::optional<std::string> base_url;
  std::optional<std::string> token_url;
  std::optional<std::string> client_id;
  bool client_secret_stdin = false;
  bool access_token_stdin = false;
};

// A secret from stdin: typed without echo after a prompt on a terminal, else
// read to the end; one trailing line break is dropped.
std::string read_secret(const char* what, bool on_terminal) {
  std::string secret;
  if (on_terminal) {
    // Echo goes off before the prompt appears: whatever is typed after it stays hidden.
    termios saved{};
    // tcgetattr fails when stdin is not a terminal. In that case quiet stays false: the prompt is
    // still printed, but whatever is typed is echoed.
    const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
      termios silent = saved;
      // Only the ECHO bit is cleared. Canonical line input stays on, so getline below still reads
      // one whole edited line.
      silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::cerr << what << ": " << std::flush;
    // getline drops the line break itself, so this branch needs none of the trimming done in the
    // piped branch.
    std::getline(std::cin, secret);
    // Echo is restored with TCSAFLUSH, which also discards any input typed but not yet read.
    if (quiet) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so a line break is written here to keep later output on its
    // own line.
    std::cerr << '\n';
  } else {
    // The "-" argument makes read_file_or_stdin read all of stdin.
    secret = read_file_or_stdin("-");
    // One "\n" and then one "\r" are dropped. For example, "abc\r\n" becomes "abc", but "abc\n\n"
    // becomes "abc\n".
    if (secret.ends_with('\n')) secret.pop_back();
    if (secret.ends_with('\r')) secret.pop_back();
  }
  // An empty secret is rejected in both branches, so an empty credential is never saved.
  if (secret.empty()) throw usage_error(std::string(what) + ": nothing was read from stdin");
  return secret;
}

// Builds an Item from the profile: its JSON text, its key (the name) and one table row whose cells
// follow kProfileHeaders. Secrets appear only as booleans that say whether they are set.
Item profile_item(const std::string& name, const Profile& profile, bool current) {
  // Unset fields become JSON null instead of being left out, so every object has the same keys.
  const auto text = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  const nlohmann::ordered_json json{{"name", name},
                                    {"current", current},
                                    {"base_url", text(profile.base_url)},
                                    {"token_url", text(profile.token_url)},
                                    {"client_id", text(profile.client_id)},
                                    {"client_secret_set", profile.client_secret.has_value()},
                                    {"access_token_set", profile.access_token.has_value()}};
  // The CREDENTIAL cell prefers the access token. A profile with both a token and a client secret
  // shows "static token". An unset URL or client id shows "-".
  return {json.dump(),
          name,
          {current ? "*" : "", name, profile.base_url.value_or("-"), profile.client_id.value_or("-"),
           profile.access_token ? "static token" : (profile.client_secret ? "client secret" : "-")}};
}

// The column order must match the cells built in profile_item.
const std::vector<std::string> kProfileHeaders{"CURRENT", "NAME", "BASE URL", "CLIENT ID", "CREDENTIAL"};

// Throws with the not_found exit status for an unknown name. Callers also use it only for that
// check and discard the result.
const Profile& existing(const ConfigFile& config, const std::string& name) {
  auto found = config.profiles.find(name);
  if (found == config.profiles.end()) throw Failure(ExitStatus::not_found, "no profile \"" + name + "\"");
  return found->second;
}

}  // namespace

void add_profile_commands(CLI::App& app, Session& session) {
  auto* noun = app.add_subcommand("profile", "Saved gateways and credentials")->require_subcommand(1);
  noun->add_subcommand("list", "List profiles")->callback([&session] {
    const auto config = load_config(config_path());
    std::vector<Item> items;
    // Rows come out in the iteration order of config.profiles.
    for (const auto& [name, profile] : config.profiles)
      items.push_back(profile_item(name, profile, config.current == name));
    session.out().list(kProfileHeaders, items);
  });

  // A single string serves show, use and delete. Only one subcommand runs per invocation, and the
  // shared_ptr keeps the string alive until the callbacks run.
  auto name = std::make_shared<std::string>();
  auto* show = noun->add_subcommand("show", "Show a profile (default: the one in use), without its secret");
  show->add_option("NAME", *name);
  show->callback([&session, name] {
    const auto config = load_config(config_path());
    std::string shown = *name;
    if (shown.empty()) {
      // With no NAME, chosen_profile picks one from the settings and the environment, and an error
      // follows if it finds none.
      auto chosen = chosen_profile(config, session.options.settings, process_environment);
      if (!chosen) throw Failure(ExitStatus::not_found, "no profile in use");
      shown = *chosen;
    }
    // CURRENT compares against the saved current profile, so a profile chosen only by the
    // environment shows as not current.
    session.out().one(kProfileHeaders, profile_item(shown, existing(config, shown), config.current == shown));
  });

  auto* use = noun->add_subcommand("use", "Use a profile from now on");
  use->add_option("NAME", *name)->required();
  use->callback([&session, name] {
    const auto path = config_path();
    auto config = load_config(path);
    // Called only for its throw, so an unknown name never reaches save_config.
    existing(config, *name);
    config.current = *name;
    save_config(path, config);
    session.out().done("profile", *name, "in use");
  });

  auto options = std::make_shared<SetOptions>();
  auto* set = noun->add_subcommand("set", "Create a profile or change some of its settings");
  set->add_option("NAME", options->name)->required();
  set->add_option("--base-url", options->base_url, "The gateway's base URL");
  set->add_option("--token-url", options->token_url, "The OAuth 2.0 token endpoint");
  set->add_option("--client-id", options->client_id, "The client id");
  auto* secret =
      set->add_flag("--client-secret-stdin", options->client_secret_stdin, "Read the client secret from stdin");
  set->add_flag("--access-token-stdin", options->access_token_stdin, "Read a static access token from stdin")
      ->excludes(secret);
  set->callback([&session, options] {
    const auto path = config_path();
    auto config = load_config(path);
    // operator[] inserts a default Profile when the name is new. This is how `set` creates a
    // profile.
    Profile& profile = config.profiles[options->name];
    if (options->base_url) profile.base_url = options->base_url;
    if (options->token_url) profile.token_url = options->token_url;
    if (options->client_id) profile.client_id = options->client_id;
    // A terminal stdin gets a hidden prompt. Anything else is read to its end.
    const bool tty = session.terminal().stdin_tty;
    if (options->client_secret_stdin) profile.client_secret = read_secret("Client secret", tty);
    // Setting one kind of secret leaves any stored secret of the other kind in place.
    if (options->access_token_stdin) profile.access_token = read_secret("Access token", tty);
    // The first profile saved when none is in use becomes the current one.
    if (!config.current) config.current = options->name;
    save_config(path, config);
    session.out().done("profile", options->name, "saved");
  });

  auto* remove = noun->add_subcommand("delete", "Delete a profile");
  remove->add_option("NAME", *name)->required();
  remove->callback([&session, name] {
    const auto path = config_path();
    auto config = load_config(path);
    existing(config, *name);
    config.profiles.erase(*name);
    // Deleting the profile in use leaves none current, and later `show` without NAME then relies
    // on chosen_profile.
    if (config.current == *name) config.current.reset();
    save_config(path, config);
    session.out().done("profile", *name, "deleted");
  });
}

}  // namespace velmora::cli
