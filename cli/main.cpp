// velmora: the sandbox lifecycle from a shell, over the library's operations.
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/completion.h"

namespace velmora::cli {
namespace {

// Options are bound to session.options, so their values are stored there during parse, before any
// subcommand callback runs.
void add_global_options(CLI::App& app, GlobalOptions& options) {
  app.add_option("-o,--output", options.output, "Output: table (default), json, yaml or name")
      ->check(CLI::IsMember({"table", "json", "yaml", "name"}));
  app.add_option("--profile", options.settings.profile,
                 "The profile to use (else VELMORA_PROFILE, else the current one)");
  app.add_option("--base-url", options.settings.base_url, "The gateway's base URL (else VELMORA_BASE_URL)");
  app.add_option("--token-url", options.settings.token_url, "The token endpoint (else VELMORA_TOKEN_URL)");
  app.add_option("--client-id", options.settings.client_id, "The client id (else VELMORA_CLIENT_ID)");
  app.add_flag("--no-color", options.no_color, "No colour, also on a terminal (as NO_COLOR does)");
}

// Placed before the exit status table in the help footer.
constexpr const char* kFooter =
    "Settings come from the flags, else the environment (VELMORA_PROFILE, VELMORA_BASE_URL, VELMORA_TOKEN_URL,\n"
    "VELMORA_CLIENT_ID, VELMORA_CLIENT_SECRET, VELMORA_ACCESS_TOKEN), else the profile in\n"
    "$XDG_CONFIG_HOME/velmora/config.json (or ~/.config/velmora/config.json).\n\n";

int run(int argc, char** argv) {
  // Declared before app, so it outlives the app whose callbacks hold references to it.
  Session session;
  CLI::App app("Lease and use Velmora sandboxes from a shell.", "velmora");
  app.footer(std::string(kFooter) + std::string(kExitStatusHelp));
  // Exactly one subcommand must be given; with none, parse throws a ParseError that is reported as
  // a usage error.
  app.require_subcommand(1);
  app.fallthrough();  // global options are taken after the subcommand too
  add_global_options(app, session.options);
  add_namespace_commands(app, session);
  add_template_commands(app, session);
  add_pool_commands(app, session);
  add_claim_commands(app, session);
  add_lease_command(app, session);
  add_call_command(app, session);
  add_url_commands(app, session);
  add_key_commands(app, session);
  add_profile_commands(app, session);
  add_completion_command(app);
  add_version_command(app, session);

  // Subcommand callbacks run inside parse, so a Failure thrown by a command is caught here too.
  try {
    app.parse(argc, argv);
    return static_cast<int>(ExitStatus::success);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return static_cast<int>(ExitStatus::success);
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return static_cast<int>(ExitStatus::success);
  } catch (const CLI::ParseError& e) {
    std::cerr << "velmora: " << e.what() << " (see velmora --help)\n";
    return static_cast<int>(ExitStatus::usage);
  } catch (const Failure& failure) {
    // Flushed first so that output already written to stdout comes before the error on stderr.
    std::cout.flush();
    std::cerr << "velmora: " << failure.what() << '\n';
    return static_cast<int>(failure.status());
  }
}

}  // namespace

void add_completion_command(CLI::App& app) {
  // Held in a shared pointer so the string the option writes into outlives this function and still
  // exists when the callback runs.
  auto shell = std::make_shared<std::string>();
  auto* command = app.add_subcommand("completion", "Print the shell completion script: bash, zsh or fish");
  command->add_option("SHELL", *shell)->required()->check(CLI::IsMember({"bash", "zsh", "fish"}));
  // Runs after parsing, when every command has been added, so the script covers all of them
  // whatever the order of the add_ calls.
  command->callback([&app, shell] { std::cout << completion_script(app, *shell); });
}

void add_version_command(CLI::App& app, Session& session) {
  app.add_subcommand("version", "Print velmora's version")->callback([&session] {
    // table and name print a plain line; json and yaml print an object with a version member.
    if (session.out().format() == Format::table || session.out().format() == Format::name) {
      std::cout << "velmora " << VELMORA_VERSION << '\n';
    } else {
      session.out().structured(std::string("{\"version\":\"") + VELMORA_VERSION + "\"}");
    }
  });
}

}  // namespace velmora::cli

int main(int argc, char** argv) {
  // Installed before parsing so an interrupt during any command is handled.
  velmora::cli::install_interrupt_handler();
  try {
    return velmora::cli::run(argc, argv);
  } catch (const std::exception& e) {
    // Only a fault of velmora itself gets here; the library reports its errors as values.
    std::cerr << "velmora: internal error: " << e.what() << '\n';
    return static_cast<int>(velmora::cli::ExitStatus::failed);
  }
}
