// Tokens against the emulator's token endpoint: one token for many
// concurrent first requests, and one refresh when the gateway stops taking it.
#include "emulator_fixture.h"

namespace velmora::e2e {
namespace {

struct TokensTest : EmulatorFixture {};

TEST_F(TokensTest, FiftyConcurrentOperationsOnAFreshClientShareOneToken) {
  start();
  GatewayClient setup(settings());
  ASSERT_TRUE(setup.create_namespace("shared").ok());
  GatewayClient client(settings());
  std::vector<uint64_t> futures;
  for (int i = 0; i < 50; ++i) {
    futures.push_back(bind_velmora_sdk_fn_method_velmoraclient_get_namespace(client.share(), wire::to_buffer("shared")));
    // Started at once: each runs until it waits for the token or the network.
    ffi_velmora_sdk_future_poll_buffer(futures.back(), [](uint64_t, int8_t) {}, 0);
  }
  for (uint64_t f : futures) {
    Result r = finish_buffer(f);
    EXPECT_TRUE(r.ok()) << r.error;
  }
  EXPECT_EQ(tokens_issued(), 2) << "one for the setup client, one shared by the fifty";
}

TEST_F(TokensTest, ATokenThatExpiresMidRunIsReplacedOnce) {
  start();
  GatewayClient client(settings());
  ASSERT_TRUE(client.create_namespace("clockwork").ok());
  EXPECT_EQ(tokens_issued(), 1);
  admin("clock", R"({"advance_seconds": 7200})", "application/json");  // the gateway's tokens have expired
  Result read = client.get_namespace("clockwork");
  EXPECT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(tokens_issued(), 2) << "a 401, then exactly one refresh";
  EXPECT_TRUE(client.get_namespace("clockwork").ok());
  EXPECT_EQ(tokens_issued(), 2);
}

}  // namespace
}  // namespace velmora::e2e
