// A gateway emulator for one test, and a client of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gateway_client.h"
#include "tests/emulator/emulator_process.h"

namespace velmora::e2e {

using emulator::testing::EmulatorProcess;
using emulator::testing::Json;

struct EmulatorFixture : ::testing::Test {
  // Sandboxes are ready quickly unless a test asks otherwise.
  void start(std::vector<std::string> arguments = {"--sandbox-ready-ms", "100"}) {
    emulator = std::make_unique<EmulatorProcess>(std::move(arguments));
  }
  ClientSettings settings(uint64_t claim_poll_interval_ms = 50, uint32_t claim_poll_limit = 200) const {
    const Json& ready = emulator->ready();
    return {ready.at("base_url"), ready.at("token_url"), ready.at("client_id"), ready.at("client_secret"),
            claim_poll_interval_ms, claim_poll_limit};
  }
  // POSTs body to an admin route; the answer's status must be 2xx.
  void admin(const std::string& path, const std::string& body, const char* type = "text/plain") {
    auto answer = emulator->client().Post(("/_emulator/" + path).c_str(), body, type);
    ASSERT_TRUE(answer) << path;
    ASSERT_LT(answer->status, 300) << path << ": " << answer->body;
  }
  void inject(const std::string& fault) { admin("faults", fault); }
  Json counters() {
    auto answer = emulator->client().Get("/_emulator/counters");
    return answer ? Json::parse(answer->body) : Json();
  }
  int tokens_issued() { return counters().value("tokens_issued", -1); }

  std::unique_ptr<EmulatorProcess> emulator;
};

// A namespace with a two-service template and a warm pool, and a claim on it
// that is bound: what most tests need before they can start.
struct Lease {
  Bytes pool;
  Bytes claim;
  Bytes sandbox;
};
inline Lease lease(const GatewayClient& client, const std::string& ns) {
  Lease out;
  EXPECT_TRUE(client.create_namespace(ns).ok());
  Result made = client.create_template(ns, "tpl", {"web", "ssh"});
  EXPECT_TRUE(made.ok()) << made.error;
  Result pool = client.create_pool(ns, 2, "tpl");
  EXPECT_TRUE(pool.ok()) << pool.error;
  out.pool = pool.value;
  Result claim = client.create_claim(out.pool);
  EXPECT_TRUE(claim.ok()) << claim.error;
  out.claim = claim.value;
  Result sandbox = client.wait_claim(out.claim);
  EXPECT_TRUE(sandbox.ok()) << sandbox.error;
  out.sandbox = sandbox.value;
  return out;
}

}  // namespace velmora::e2e
