/*
 * Looks up a claim and refuses it unless claim_progress reports it bound, then asks the client for
 * its sandbox. service_urls builds the gateway's proxy URL, at path "/", for each service the
 * sandbox lists. Library errors become Failures through Session::run or operation_failure.
 */
#include "cli/sandboxes.h"

#include "sdk/src/claims.h"
#include "sdk/src/routes.h"
#include "sdk/src/services.h"

namespace velmora::cli {

sdk::Sandbox bound_sandbox(Session& session, const ResourceRef& ref) {
  // Only the namespace and name are filled in, because they are all that is needed to address the
  // claim.
  sdk::Claim addressed;
  addressed.metadata.namespace_ = ref.namespace_;
  addressed.metadata.name = ref.name;
  auto claim = session.run("get claim", session.client().get_claim(std::move(addressed)));
  if (sdk::claim_progress(claim) != sdk::ClaimProgress::bound) {
    const std::string phase = claim.status && claim.status->phase ? *claim.status->phase : "Pending";
    // For example, an unbound claim gives "claim ns/x is not bound (phase Pending)" with
    // ExitStatus::failed.
    throw Failure(ExitStatus::failed, "claim " + ref.text() + " is not bound (phase " + phase + ")");
  }
  // A bound claim is read once more and its template's services looked up.
  return session.run("get sandbox of claim " + ref.text(), session.client().wait_claim(std::move(claim)));
}

std::vector<std::pair<std::string, std::string>> service_urls(Session& session, const sdk::Sandbox& sandbox) {
  std::vector<std::pair<std::string, std::string>> urls;
  for (const auto& service : sandbox.services) {
    auto resolved = sdk::resolve_service_name(sandbox, service);
    if (!resolved) throw operation_failure("service URL", resolved.error());
    // The URL is built from the client's base URL, the sandbox's namespace and the resolved
    // service name; it is not fetched.
    auto url = sdk::service_url(session.client().base_url(), sandbox.namespace_, *resolved, "/");
    if (!url) throw operation_failure("service URL", url.error());
    urls.emplace_back(service, url->href());
  }
  return urls;
}

}  // namespace velmora::cli
