/*
 * Maps each resource kind to its URL plural and its kind name, and picks a namespace's map for a
 * kind. Looks up and removes namespaces by name; removing one also drops each of its signed URL
 * tokens from the world-wide token index.
 */
#include "emulator/world.h"

namespace velmora::emulator {

KindInfo kind_info(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::sandbox_template:
      return {"kavrisandboxtemplates", "KavriSandboxTemplate"};
    case ResourceKind::warm_pool:
      return {"kavrisandboxwarmpools", "KavriSandboxWarmPool"};
    case ResourceKind::claim:
      break;
  }
  // ResourceKind::claim reaches this by breaking out of the switch, as does any value outside the
  // listed cases.
  return {"kavrisandboxclaims", "KavriSandboxClaim"};
}

std::map<std::string, Resource>& NamespaceState::resources(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::sandbox_template:
      return templates;
    case ResourceKind::warm_pool:
      return pools;
    case ResourceKind::claim:
      break;
  }
  // As in kind_info, claim and any unlisted kind value both land here.
  return claims;
}

NamespaceState* World::find_namespace(const std::string& name) {
  const auto found = namespaces.find(name);
  return found == namespaces.end() ? nullptr : &found->second;
}

void World::erase_namespace(const std::string& name) {
  const auto found = namespaces.find(name);
  if (found == namespaces.end()) return;
  // The token index has one entry per signed URL token, so the tokens are erased before the
  // namespace and its URL list are gone.
  for (const SignedUrl& url : found->second.signed_urls) signed_url_tokens.erase(url.token);
  namespaces.erase(found);
}

}  // namespace velmora::emulator
