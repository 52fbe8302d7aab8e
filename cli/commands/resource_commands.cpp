// namespace, template and pool: read, apply (reconcile) and delete.
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/resource_files.h"
#include "cli/resource_views.h"
#include "platform/json/json.h"
#include "sdk/src/status.h"

namespace velmora::cli {
namespace {

// A resource file as the library's record T, its namespace filled in from -n
// when the file names none; kind must be the resource's.
template <class T>
T read_resource(nlohmann::json tree, const std::string& path, const std::optional<std::string>& namespace_,
                std::string_view kind) {
  // Checked first so that the string-key lookups below only ever run on an object.
  if (!tree.is_object()) throw usage_error(path + ": not a resource object");
  // A missing kind is inserted as null, which never equals the expected string, so it fails this
  // check.
  if (tree["kind"] != std::string(kind)) throw usage_error(path + ": kind must be " + std::string(kind));
  // A reference into tree, so a namespace filled in here is part of what gets dumped and parsed
  // below.
  auto& metadata = tree["metadata"];
  if (!metadata.is_object() || !metadata["name"].is_string()) throw usage_error(path + ": metadata.name missing");
  // A namespace that is missing or null in the file takes -n. When both are given they must agree:
  // a file saying "team-a" with -n team-b is rejected.
  if (!metadata.contains("namespace") || metadata["namespace"].is_null()) {
    if (namespace_) metadata["namespace"] = *namespace_;
  } else if (namespace_ && metadata["namespace"] != *namespace_) {
    throw usage_error(path + ": metadata.namespace is not " + *namespace_);
  }
  // Catches both cases: no namespace from either source (still null), and a namespace of the wrong
  // JSON type such as a number.
  if (!metadata["namespace"].is_string()) throw usage_error(path + ": no namespace: give metadata.namespace or -n");
  // The tree goes back to text and is parsed into T. Any parse error is reported as a usage error
  // that names the file.
  auto record = json::read_json<T>(tree.dump());
  if (!record) throw usage_error(path + ": " + record.error().message);
  return std::move(*record);
}

// Maps a display kind to a fixed name for JSON output. Unknown, and any value outside the listed
// enumerators, falls through to "Unknown".
const char* kind_name(sdk::PoolDisplayStatusKind kind) {
  switch (kind) {
    case sdk::PoolDisplayStatusKind::Healthy:
      return "Healthy";
    case sdk::PoolDisplayStatusKind::ScaledToZero:
      return "ScaledToZero";
    case sdk::PoolDisplayStatusKind::Removed:
      return "Removed";
    case sdk::PoolDisplayStatusKind::Terminating:
      return "Terminating";
    case sdk::PoolDisplayStatusKind::Unknown:
      break;
  }
  return "Unknown";
}

}  // namespace

// Splits at the first slash, so "a/b/c" gives namespace "a" and name "b/c". Text without a slash
// needs -n. With both, they must match: "a/x" with -n b is rejected.
ResourceRef parse_ref(const std::string& text, const std::optional<std::string>& namespace_, const char* what) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) {
    if (!namespace_)
      throw usage_error(std::string(what) + " \"" + text + "\" needs a namespace: NAMESPACE/NAME or -n NAMESPACE");
    return {*namespace_, text};
  }
  ResourceRef ref{text.substr(0, slash), text.substr(slash + 1)};
  if (namespace_ && *namespace_ != ref.namespace_)
    throw usage_error(std::string(what) + " \"" + text + "\" is not in namespace " + *namespace_);
  return ref;
}

std::vector<std::string> namespaces_to_list(Session& session, const std::optional<std::string>& namespace_) {
  // With -n the result is that one namespace and the server is not asked. Otherwise every
  // namespace comes from a single list call.
  if (namespace_) return {*namespace_};
  std::vector<std::string> names;
  for (const auto& ns : session.run("list namespaces", session.client().list_namespaces())) names.push_back(ns.name);
  return names;
}

void add_namespace_commands(CLI::App& app, Session& session) {
  auto* noun = app.add_subcommand("namespace", "Gateway namespaces")->require_subcommand(1);
  noun->add_subcommand("list", "List namespaces")->callback([&session] {
    session.out().list(headers_of<sdk::Namespace>(),
                       items_of(session.run("list namespaces", session.client().list_namespaces())));
  });

  // One string is bound to NAME in get, create and delete. Only the subcommand that runs reads it.
  auto name = std::make_shared<std::string>();
  auto* get = noun->add_subcommand("get", "Show a namespace");
  get->add_option("NAME", *name)->required();
  get->callback([&session, name] {
    session.out().one(headers_of<sdk::Namespace>(),
                      item_of(session.run("get namespace", session.client().get_namespace(*name))));
  });
  auto* create = noun->add_subcommand("create", "Create a namespace");
  create->add_option("NAME", *name)->required();
  create->callback([&session, name] {
    session.out().one(headers_of<sdk::Namespace>(),
                      item_of(session.run("create namespace", session.client().create_namespace(*name))));
  });
  auto* remove = noun->add_subcommand("delete", "Delete a namespace and everything in it");
  remove->add_option("NAME", *name)->required();
  remove->callback([&session, name] {
    session.run("delete namespace", session.client().delete_namespace(*name));
    session.out().done("namespace", *name, "deleted");
  });
}

void add_template_commands(CLI::App& app, Session& session) {
  auto* noun = app.add_subcommand("template", "Sandbox templates")->require_subcommand(1);
  // Shared by get, apply and delete, as with the name strings elsewhere. Each callback captures
  // the shared_ptrs, which keeps them alive.
  auto namespace_ = std::make_shared<std::optional<std::string>>();
  auto name = std::make_shared<std::string>();

  add_namespaced_list(*noun, session, "List templates", "list templates", &sdk::VelmoraClient::list_templates);

  auto* get = noun->add_subcommand("get", "Show a template");
  get->add_option("TEMPLATE", *name, "NAMESPACE/NAME, or NAME with -n")->required();
  get->add_option("-n,--namespace", *namespace_, "The template's namespace");
  get->callback([&session, namespace_, name] {
    // Accepts "NS/NAME" or NAME with -n, and rejects a -n that disagrees with the prefix.
    const auto ref = parse_ref(*name, *namespace_, "template");
    session.out().one(headers_of<sdk::Template>(),
                      item_of(session.run("get template", session.client().get_template(ref.namespace_, ref.name))));
  });

  auto file = std::make_shared<std::string>();
  auto* apply = noun->add_subcommand("apply", "Create a template, or update it to match the file");
  apply->add_option("-f,--file", *file, "The template resource, JSON or YAML (- for stdin)")->required();
  apply->add_option("-n,--namespace", *namespace_, "Namespace when the file names none");
  apply->callback([&session, namespace_, file] {
    // The file must have the template kind. Here -n only fills a namespace the file lacks, or is
    // checked against one it has.
    auto t = read_resource<sdk::Template>(read_resource_file(*file), *file, *namespace_, "KavriSandboxTemplate");
    // Only namespace, name and spec go into the request. Any other field in the file is dropped.
    sdk::CreateTemplateRequest request{t.metadata.namespace_, t.metadata.name, std::move(t.spec)};
    session.out().one(headers_of<sdk::Template>(),
                      item_of(session.run("apply template", session.client().reconcile_template(std::move(request)))));
  });

  auto* remove = noun->add_subcommand("delete", "Delete a template");
  remove->add_option("TEMPLATE", *name, "NAMESPACE/NAME, or NAME with -n")->required();
  remove->add_option("-n,--namespace", *namespace_, "The template's namespace");
  remove->callback([&session, namespace_, name] {
    const auto ref = parse_ref(*name, *namespace_, "template");
    // A default-built Template with only its namespace and name set is enough to address the
    // delete.
    sdk::Template addressed;
    addressed.metadata.namespace_ = ref.namespace_;
    addressed.metadata.name = ref.name;
    session.run("delete template", session.client().delete_template(std::move(addressed)));
    session.out().done("template", ref.text(), "deleted");
  });
}

void add_pool_commands(CLI::App& app, Session& session) {
  // A pool's namespace equals its name, so the pool commands take a bare POOL with no -n.
  auto* noun =
      app.add_subcommand("pool", "Warm pools (each alone in the namespace of its name)")->require_subcommand(1);
  auto name = std::make_shared<std::string>();

  add_namespaced_list(*noun, session, "List warm pools", "list pools", &sdk::VelmoraClient::list_pools);

  auto* get = noun->add_subcommand("get", "Show a warm pool");
  get->add_option("POOL", *name)->required();
  get->callback([&session, name] {
    session.out().one(headers_of<sdk::Pool>(), item_of(session.run("get pool", session.client().get_pool(*name))));
  });

  auto* status = noun->add_subcommand("status", "Show a warm pool's status");
  status->add_option("POOL", *name)->required();
  status->callback([&session, name] {
    const auto pool = session.run("get pool", session.client().get_pool(*name));
    const auto display = sdk::pool_display_status(pool);
    // "-" appears when the pool has no status or the status has no ready count.
    const std::string ready =
        pool.status && pool.status->ready_replicas ? std::to_string(*pool.status->ready_replicas) : "-";
    // Mirrors the table row. readyReplicas is null instead of "-", and the status kind uses
    // kind_name's fixed names.
    const nlohmann::ordered_json json{
        {"pool", pool.metadata.name},
        {"status", {{"kind", kind_name(display.kind)}, {"label", display.label}, {"indicator", display.indicator}}},
        {"replicas", pool.spec.replicas},
        {"readyReplicas", pool.status && pool.status->ready_replicas
                              ? nlohmann::ordered_json(*pool.status->ready_replicas)
                              : nlohmann::ordered_json(nullptr)}};
    // The headers are given here, and the four cells follow their order.
    session.out().one({"POOL", "STATUS", "REPLICAS", "READY"},
                      Item{json.dump(),
                           pool.metadata.name,
                           {pool.metadata.name, pool_status_cell(display), std::to_string(pool.spec.replicas), ready}});
  });

  auto file = std::make_shared<std::string>();
  auto* apply = noun->add_subcommand("apply", "Create a warm pool, or update it to match the file");
  apply->add_option("-f,--file", *file, "The warm-pool resource, JSON or YAML (- for stdin)")->required();
  apply->callback([&session, file] {
    // A pool's namespace is its name: a file without one is read as such.
    auto tree = read_resource_file(*file);
    // Set from metadata.name and passed to read_resource as if it were -n. A file namespace that
    // is missing is filled with the name. One that differs, such as name "gpu" with namespace
    // "other", is rejected.
    std::optional<std::string> pool_namespace;
    // Guards the lookups. A malformed tree is left for read_resource to reject with its own
    // messages.
    if (tree.is_object() && tree["metadata"].is_object() && tree["metadata"]["name"].is_string()) {
      pool_namespace = tree["metadata"]["name"].get<std::string>();
    }
    auto pool = read_resource<sdk::Pool>(std::move(tree), *file, pool_namespace, "KavriSandboxWarmPool");
    // Only namespace and spec are sent. The name is not needed because it equals the namespace.
    sdk::CreatePoolRequest request{pool.metadata.namespace_, std::move(pool.spec)};
    session.out().one(headers_of<sdk::Pool>(),
                      item_of(session.run("apply pool", session.client().reconcile_pool(std::move(request)))));
  });

  auto* remove = noun->add_subcommand("delete", "Delete a warm pool and its namespace");
  remove->add_option("POOL", *name)->required();
  remove->callback([&session, name] {
    sdk::Pool addressed;
    // Both fields carry the same name, which follows the pool's namespace-equals-name rule.
    addressed.metadata.namespace_ = *name;
    addressed.metadata.name = *name;
    session.run("delete pool", session.client().delete_pool(std::move(addressed)));
    session.out().done("pool", *name, "deleted");
  });
}

}  // namespace velmora::cli
