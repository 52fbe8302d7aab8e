// velmora-gateway-emulator: the local gateway for tests, demos and
// development. See docs/emulator.md.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "emulator/gateway.h"
#include "emulator/http_server.h"
#include "emulator/options.h"

namespace velmora::emulator {
namespace {

// Returns the given status so callers can return it as the exit code: 2 for bad options, 1 when
// the server cannot start.
int fail(const std::string& message, int status) {
  std::cerr << "velmora-gateway-emulator: " << message << '\n';
  return status;
}

// Waits for SIGINT or SIGTERM (blocked in every thread, so they queue here),
// or for the optional deadline.
void wait_for_stop(const sigset_t& stop_signals, std::optional<std::chrono::seconds> exit_after) {
  if (!exit_after) {
    int signal_number = 0;
    // sigwait returns nonzero on error, so the loop retries until it has taken a signal.
    while (sigwait(&stop_signals, &signal_number) != 0) {
    }
    return;
  }
  // steady_clock keeps wall-clock changes from moving the deadline.
  const auto deadline = std::chrono::steady_clock::now() + *exit_after;
  while (true) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{.tv_sec = seconds.count(),
                           .tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count()};
    // sigtimedwait returns -1 on timeout or interruption, so the loop recomputes what is left;
    // interrupted at 3.2 s of 5 s, it waits 1.8 s more.
    if (sigtimedwait(&stop_signals, nullptr, &timeout) > 0) return;
  }
}

int run(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) return fail(options.error() + " (see --help)", 2);
  if (options->help) {
    std::cout << usage();
    return 0;
  }
  // Before any thread starts, so that every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // With SIGPIPE ignored, such a write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);  // a peer that hangs up mid-write must not end the process
  if (options->exit_with_parent) {
    // The kernel sends SIGTERM when the parent exits; being blocked, it is taken by wait_for_stop
    // like any other stop signal.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) return 0;  // the parent is already gone
  }

  GatewaySettings settings{
      .config = {.api_group = options->api_group,
                 .client_id = options->client_id,
                 .client_secret = options->client_secret,
                 .token_lifetime = options->token_lifetime,
                 .operator_settings = {.api_group = options->api_group, .sandbox_ready_delay = options->sandbox_ready}},
      .operator_interval = options->operator_interval,
      .log_requests = options->log_requests};
  Gateway gateway(std::move(settings));
  // Command-line faults are added before the server starts, so even the first request can meet
  // them.
  for (Fault& fault : options->faults) gateway.add_fault(std::move(fault));

  ServerSettings server_settings{.port = options->port,
                                 .max_body_bytes = options->max_body_bytes,
                                 .keep_alive = options->keep_alive};
  if (options->tls_cert) server_settings.tls = TlsFiles{*options->tls_cert, *options->tls_key};
  // server is declared after gateway, so it is destroyed first and no handler runs against a
  // destroyed gateway.
  auto server = HttpServer::start(
      server_settings, [&gateway](const httplib::Request& request, httplib::Response& response) {
        gateway.handle(request, response);
      },
      [&gateway] { gateway.counters().connection_accepted(); });
  if (!server) return fail(server.error(), 1);

  const std::string origin = std::string((*server)->tls() ? "https" : "http") + "://127.0.0.1:" +
                             std::to_string((*server)->port()) + "/";
  // The URLs are known only now, since the port may have been chosen by the kernel.
  gateway.set_urls(origin, origin + "oauth/token");
  gateway.start_operator();
  const Json ready{{"base_url", origin},
                   {"token_url", origin + "oauth/token"},
                   {"admin_url", origin + "_emulator/"},
                   {"port", (*server)->port()},
                   {"pid", getpid()},
                   {"tls", (*server)->tls()},
                   {"api_group", options->api_group},
                   {"client_id", options->client_id},
                   {"client_secret", options->client_secret}};
  // std::endl flushes, so a parent reading stdout sees the ready line at once.
  std::cout << dump_json(ready) << std::endl;

  wait_for_stop(stop_signals, options->exit_after);
  // The gateway stops first, which ends injected delays waiting in pause(), so the workers holding
  // them can return before the server joins them.
  gateway.stop();
  (*server)->stop();
  return 0;
}

}  // namespace
}  // namespace velmora::emulator

int main(int argc, char** argv) { return velmora::emulator::run(argc, argv); }
