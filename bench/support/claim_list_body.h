// The body of a list of 10,000 claims (about 11 MB, status and conditions
// filled in, plus the bookkeeping members a cluster adds), as the gateway
// answers list_claims; made once per process.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace velmora::bench {

// Builds claim number i. Every part that varies (name, uid suffix, resourceVersion, sandbox and
// node names, time) comes from i alone, so the same i always yields the same object.
inline nlohmann::json claim(int i) {
  using nlohmann::json;
  const std::string name = "claim-brisk-otter-" + std::to_string(i);
  // 1 + i % 9 runs from 1 to 9, so the prefix's trailing 0 always makes a two-digit day; i = 10
  // gives digit 2.
  const std::string time = "2026-03-0" + std::to_string(1 + i % 9) + "T12:34:56Z";
  json condition = {{"type", "Ready"},
                    {"status", "True"},
                    {"reason", "SandboxBound"},
                    {"message", "sandbox sb-" + std::to_string(i) + " is bound and ready to serve requests"},
                    {"lastTransitionTime", time},
                    {"observedGeneration", 2}};
  // Copied from condition so the Scheduled entry keeps its status, time and observedGeneration;
  // only type, reason and message are overwritten below.
  json scheduled = condition;
  scheduled["type"] = "Scheduled";
  scheduled["reason"] = "NodeAssigned";
  // i % 17 spreads the claims over seventeen node names, worker-0 to worker-16.
  scheduled["message"] = "assigned to node worker-" + std::to_string(i % 17);
  return {
      {"apiVersion", "kavri.velmora.dev/v1alpha1"},
      {"kind", "KavriSandboxClaim"},
      {"metadata",
       {{"namespace", "team-research"},
        {"name", name},
        {"uid", "6f1c2a9e-4b7d-4e21-9c3a-" + std::to_string(100000000000 + i)},
        {"resourceVersion", std::to_string(9000000 + i)},
        {"generation", 2},
        {"creationTimestamp", time},
        {"labels", {{"app.kubernetes.io/managed-by", "velmora"}, {"velmora.dev/pool", "pool-a"}}},
        {"finalizers", {"kavri.velmora.dev/claim-protection"}}}},
      {"spec",
       {{"sandboxTemplateRef", {{"name", "ubuntu-24-04"}}},
        {"warmpool", "pool-a"},
        {"bindDeadline", 900},
        {"lifecycle", {{"shutdownTime", time}, {"shutdownPolicy", "Delete"}, {"autoRenew", false}}},
        {"ttlSecondsAfterCreated", 3600}}},
      {"status",
       {{"phase", "Bound"},
        {"conditions", {scheduled, condition}},
        {"sandbox", {{"name", "sb-" + std::to_string(i)}, {"service", "sb-" + std::to_string(i) + "-svc"}}},
        {"observedGeneration", 2}}},
  };
}

inline const std::string& claim_list_body() {
  // The lambda runs once, on the first call, under C++'s thread-safe initialisation of
  // function-local statics; every later call returns a reference to the same string.
  static const std::string body = [] {
    using nlohmann::json;
    json items = json::array();
    // Indices 0 to 9999 give 10,000 distinct claims, in index order.
    for (int i = 0; i < 10000; ++i) items.push_back(claim(i));
    // dump() with no indent argument produces compact text with no added whitespace.
    return json{{"kind", "KavriSandboxClaimList"}, {"metadata", {{"resourceVersion", "9999999"}}}, {"items", items}}
        .dump();
  }();
  return body;
}

}  // namespace velmora::bench
