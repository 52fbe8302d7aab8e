// The command tree: one function per noun adds its verbs to the application.
#pragma once

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/resource_views.h"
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

// The list verb of a namespaced resource: -n NAMESPACE, else every namespace
// with one request each (operation names them), all items in one listing.
template <class T>
void add_namespaced_list(CLI::App& noun, Session& session, const std::string& description,
                         std::string_view operation,
                         sdk::Outcome<std::vector<T>> (sdk::VelmoraClient::*list)(std::string) const) {
  auto namespace_ = std::make_shared<std::optional<std::string>>();
  auto* command = noun.add_subcommand("list", description);
  command->add_option("-n,--namespace", *namespace_, "Only this namespace (default: every namespace)");
  command->callback([&session, namespace_, operation, list] {
    std::vector<T> all;
    for (const auto& ns : namespaces_to_list(session, *namespace_)) {
      auto some = session.run(operation, (session.client().*list)(ns));
      all.insert(all.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    session.out().list(headers_of<T>(), items_of(all));
  });
}

}  // namespace velmora::cli
