// Everything the gateway keeps: namespaces and what lives in them. Plain
// data; the gateway's one mutex guards it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/clock.h"
#include "emulator/json_body.h"

namespace velmora::emulator {

// Capacities that keep memory bounded whatever clients send; going past one
// answers 429.
inline constexpr std::size_t kMaxNamespaces = 1000;
inline constexpr std::size_t kMaxResourcesPerNamespace = 1000;
inline constexpr std::size_t kMaxSignedUrlsPerNamespace = 1000;
inline constexpr std::uint64_t kMaxPoolReplicas = 100;

enum class ResourceKind { sandbox_template, warm_pool, claim };

struct KindInfo {
  std::string_view plural;  // the path segment
  std::string_view kind;    // the "kind" member
};
KindInfo kind_info(ResourceKind kind);

// One custom resource as the cluster API returns it, plus when it was made.
struct Resource {
  Json object;
  TimePoint created;
  std::uint64_t sequence = 0;  // creation order: claims are served first come, first served
};

// A virtual machine kept warm by a pool, or leased to a claim.
struct Sandbox {
  std::string name;
  std::string pool;
  std::string template_name;
  std::vector<std::string> services;  // the template's service names when the sandbox was made
  TimePoint ready_at;
  std::optional<std::string> claim;  // the claim it is bound to
};

struct SignedUrl {
  std::string id;
  std::string token;  // the unguessable part of the URL
  std::string claim;
  std::string sandbox;
  std::string service;  // <sandbox>-<logical service>
  std::string logical_service;
  std::optional<std::string> label;
  TimePoint created;
  TimePoint expires;
  std::optional<TimePoint> revoked;
};

struct NamespaceState {
  std::string name;
  TimePoint created;
  std::optional<Json> labels;
  std::map<std::string, Resource> templates;
  std::map<std::string, Resource> pools;
  std::map<std::string, Resource> claims;
  std::map<std::string, Sandbox> sandboxes;
  std::vector<SignedUrl> signed_urls;  // in creation order

  std::map<std::string, Resource>& resources(ResourceKind kind);
};

struct World {
  std::map<std::string, NamespaceState> namespaces;
  std::map<std::string, std::pair<std::string, std::string>> signed_url_tokens;  // token -> namespace, id
  std::uint64_t last_resource_version = 0;
  std::uint64_t last_sequence = 0;

  std::string next_resource_version() { return std::to_string(++last_resource_version); }
  NamespaceState* find_namespace(const std::string& name);
  void erase_namespace(const std::string& name);
};

}  // namespace velmora::emulator
