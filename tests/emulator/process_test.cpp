// The program as a process: its ready line, --help, refused options, clean
// stops on SIGTERM and SIGINT or after --exit-after-seconds, and TLS.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/emulator/emulator_process.h"
#include "tests/emulator/gateway_session.h"
#include "tests/emulator/test_certificate.h"

namespace velmora::emulator::testing {
namespace {

TEST(EmulatorProcess, PrintsOneReadyLineWithItsUrls) {
  EmulatorProcess emulator({"--api-group", "sandboxes.example.org", "--client-id", "me"});
  // The options given here show up in the ready line: the API group and client id.
  const Json& ready = emulator.ready();
  // Every URL shares one origin built from the chosen port.
  const std::string origin = "http://127.0.0.1:" + std::to_string(emulator.port()) + "/";
  EXPECT_GT(emulator.port(), 0);
  EXPECT_EQ(ready["base_url"], origin);
  EXPECT_EQ(ready["token_url"], origin + "oauth/token");
  EXPECT_EQ(ready["admin_url"], origin + "_emulator/");
  EXPECT_EQ(ready["pid"], emulator.pid());
  EXPECT_EQ(ready["tls"], false);
  EXPECT_EQ(ready["api_group"], "sandboxes.example.org");
  EXPECT_EQ(ready["client_id"], "me");
  EXPECT_EQ(ready["client_secret"], "velmora-emulator-secret");
}

TEST(EmulatorProcess, StopsCleanlyOnSigtermAndSigint) {
  // Each signal gets a fresh emulator, and stop() must report exit status 0.
  for (int signal_number : {SIGTERM, SIGINT}) {
    EmulatorProcess emulator;
    // An open keep-alive connection must not hold the stop up.
    httplib::Client client = emulator.client();
    // One completed request leaves a keep-alive connection open during the stop.
    ASSERT_TRUE(client.Get("/_emulator/counters"));
    EXPECT_EQ(emulator.stop(signal_number), 0) << strsignal(signal_number);
  }
}

TEST(EmulatorProcess, ExitsByItselfAfterTheGivenTime) {
  EmulatorProcess emulator({"--exit-after-seconds", "1"});
  // The process must leave by itself with status 0 within the wait.
  EXPECT_EQ(emulator.wait_for_exit(5000), 0);
}

// Whether the process has ended: gone, or a zombie nobody reaps yet.
bool has_ended(pid_t pid) {
  // Without a stat file there is no such process, which counts as ended.
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return true;
  char state = '?';
  // The pid and the parenthesised command name are skipped to reach the one-letter state.
  const int read = std::fscanf(stat, "%*d (%*[^)]) %c", &state);
  std::fclose(stat);
  // A state that cannot be read counts as still running. Z (zombie) and X (dead) count as ended,
  // because no one may reap the orphan.
  return read == 1 && (state == 'Z' || state == 'X');
}

TEST(EmulatorProcess, EndsWithItsParentWhenAsked) {
  // A shell starts the emulator and ends; the emulator must follow it.
  const std::string command = std::string("sh -c '\"$0\" --exit-with-parent & sleep 0.3' ") + VELMORA_EMULATOR_PATH;
  std::FILE* shell = popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  char line[1024] = {};
  ASSERT_NE(std::fgets(line, sizeof line, shell), nullptr);
  // The first line read is the emulator's ready JSON, which carries its pid.
  const pid_t emulator = Json::parse(line)["pid"].get<pid_t>();
  pclose(shell);
  // Polls for up to 5 s. The final SIGKILL keeps a process that stayed alive from outliving the
  // test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!has_ended(emulator) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(has_ended(emulator));
  if (!has_ended(emulator)) kill(emulator, SIGKILL);
}

TEST(EmulatorProcess, HelpAndRefusedOptions) {
  const Finished help = run_to_end({"--help"});
  EXPECT_EQ(help.status, 0);
  // --help exits with 0 and lists the options.
  EXPECT_NE(help.output.find("--token-lifetime-seconds"), std::string::npos);
  const std::vector<std::vector<std::string>> refused = {
      {"--no-such-option"}, {"--port"}, {"--port", "70000"}, {"--token-lifetime-seconds", "0"},
      {"--fault", "claims:explode"}, {"--tls-cert", "/tmp/only-half"}, {"--help=yes"}, {"stray"},
      {"--api-group", "Group/With/Slashes"}, {"--client-id", "id:with-colon"},
      {"--tls-cert", "/nonexistent/cert.pem", "--tls-key", "/nonexistent/key.pem"},
  };
  // Each refused argument list must give a non-zero status and no captured output, so nothing
  // waiting for a ready line sees one.
  for (const auto& arguments : refused) {
    const Finished finished = run_to_end(arguments);
    EXPECT_NE(finished.status, 0) << arguments[0];
    EXPECT_EQ(finished.output, "") << arguments[0];
  }
}

TEST(EmulatorProcess, ServesHttpsWithTheGivenCertificate) {
  TestCertificate certificate;
  // The ready line and base_url both report TLS.
  EmulatorProcess emulator({"--tls-cert", certificate.certificate_path(), "--tls-key", certificate.key_path()});
  EXPECT_EQ(emulator.ready()["tls"], true);
  EXPECT_EQ(emulator.base_url(), "https://127.0.0.1:" + std::to_string(emulator.port()) + "/");

  // Trusting the test certificate with verification on makes the handshake check the served
  // certificate.
  httplib::SSLClient tls("127.0.0.1", emulator.port());
  tls.set_ca_cert_path(certificate.certificate_path().c_str());
  tls.enable_server_certificate_verification(true);
  tls.set_basic_auth("velmora-emulator", "velmora-emulator-secret");
  const auto token = tls.Post("/oauth/token", "grant_type=client_credentials", "application/x-www-form-urlencoded");
  ASSERT_TRUE(token) << httplib::to_string(token.error());
  ASSERT_EQ(token->status, 200);
  // A separate client carries only the bearer token, apart from the basic auth used for the token.
  httplib::SSLClient bearer("127.0.0.1", emulator.port());
  bearer.set_ca_cert_path(certificate.certificate_path().c_str());
  bearer.enable_server_certificate_verification(true);
  bearer.set_bearer_token_auth(body_json(token)["access_token"].get<std::string>());
  const auto created = bearer.Post("/api/namespaces", R"({"name":"secure"})", "application/json");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201);

  // Plain HTTP to the TLS port gets no answer.
  httplib::Client plain = emulator.client();
  // The 2 s read timeout makes the plain request fail soon instead of hanging.
  plain.set_read_timeout(2);
  EXPECT_FALSE(plain.Get("/_emulator/counters"));
}

TEST(EmulatorProcess, SurvivesHostileRequests) {
  EmulatorProcess emulator({"--max-body-bytes", "2048"});
  Session session(emulator);
  // A 4096-byte body is twice the 2048-byte limit and gets 413.
  EXPECT_EQ(session.http().Post("/api/namespaces", std::string(4096, ' '), "application/json")->status, 413);
  struct Case {
    const char* what;
    std::string request;
    const char* answer_starts;  // "" when the connection must close without an answer
  };
  std::string many_headers = "GET /api/namespaces HTTP/1.1\r\nHost: x\r\n";
  // 2000 headers of about 55 bytes each make a head of over 100 KB.
  for (int i = 0; i < 2000; ++i) many_headers += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
  const Case cases[] = {
      {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400 "},
      {"a path that does not decode", "GET /api/namespaces/%zz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 400 "},
      {"a head too large", many_headers + "\r\n", "HTTP/1.1 400 "},
      {"a request line without end", "GET /" + std::string(100'000, 'a'), ""},
      {"an unknown path", "GET /elsewhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 404 "},
  };
  for (const Case& c : cases) {
    // Each case sends raw bytes and collects whatever comes back, with a wait bound of 3000.
    const std::string answer = exchange_raw(emulator.port(), c.request, 3000);
    EXPECT_TRUE(answer.starts_with(c.answer_starts)) << c.what << ": " << answer.substr(0, 80);
    // An empty prefix matches any answer, so this extra check is what requires the connection to
    // close silently.
    if (std::string_view(c.answer_starts).empty()) {
      EXPECT_EQ(answer, "") << c.what;
    }
  }
  // The earlier session still gets answers after all the hostile requests.
  EXPECT_EQ(session.get("/api/namespaces")->status, 200) << "still serving";
}

}  // namespace
}  // namespace velmora::emulator::testing
