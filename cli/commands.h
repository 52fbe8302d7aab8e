// The command tree: one function per noun adds its verbs to the application.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/session.h"

namespace velmora::cli {

void add_namespace_commands(CLI::App& app, Session& session);
void add_template_commands(CLI::App& app, Session& session);
void add_pool_commands(CLI::App& app, Session& session);
void add_claim_commands(CLI::App& app, Session& session);
void add_lease_command(CLI::App& app, Session& session);
void add_call_command(CLI::App& app, Session& session);
void add_url_commands(CLI::App& app, Session& session);
void add_key_commands(CLI::App& app, Session& session);
void add_profile_commands(CLI::App& app, Session& session);
void add_completion_command(CLI::App& app);
void add_version_command(CLI::App& app, Session& session);

// A namespaced resource named "NAMESPACE/NAME", or NAME with -n NAMESPACE.
struct ResourceRef {
  std::string namespace_;
  std::string name;
  std::string text() const { return namespace_ + "/" + name; }
};
ResourceRef parse_ref(const std::string& text, const std::optional<std::string>& namespace_, const char* what);

// The namespaces a list covers: the one given, else every namespace.
std::vector<std::string> namespaces_to_list(Session& session, const std::optional<std::string>& namespace_);

}  // namespace velmora::cli
