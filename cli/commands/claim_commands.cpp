// claim: read, delete and renew the leases; lease: take one out of a pool.
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/durations.h"
#include "cli/resource_views.h"
#include "cli/sandboxes.h"
#include "sdk/src/claims.h"

namespace velmora::cli {
namespace {

// Text rather than a duration, so it is parsed by parse_duration like a user's value and shows as
// given in the help.
constexpr auto kDefaultLeaseTimeout = "5m";
// Time given to deleting a claim after an interrupted or timed-out lease.
constexpr auto kReleaseTimeout = std::chrono::seconds(15);

// Only namespace and name are set; every other field keeps its default.
sdk::Claim addressed_claim(const ResourceRef& ref) {
  sdk::Claim claim;
  claim.metadata.namespace_ = ref.namespace_;
  claim.metadata.name = ref.name;
  return claim;
}

// The live line on a terminal while a lease waits; erased when it ends.
class ProgressLine {
 public:
  ProgressLine(bool shown, std::string what) : shown_(shown), what_(std::move(what)) {}
  ~ProgressLine() { clear(); }
  // Each drawn call advances one spinner frame; elapsed time is truncated to tenths, so 2345 ms
  // gives 23 tenths and shows "2.3s".
  void update(Clock::duration elapsed) {
    if (!shown_) return;
    static constexpr const char* kFrames[] = {"-", "\\", "|", "/"};
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
    // Carriage return and erase-line redraw the line in place instead of adding lines.
    std::cerr << "\r\x1b[K" << kFrames[frame_++ % 4] << ' ' << what_ << " (" << tenths / 10 << '.' << tenths % 10
              << "s)" << std::flush;
    drawn_ = true;
  }
  // Erases only when something was drawn, so on a non-terminal stderr is left untouched; the
  // destructor calls it, so an early exit also erases the line.
  void clear() {
    if (drawn_) std::cerr << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

 private:
  bool shown_;
  std::string what_;
  std::size_t frame_ = 0;
  bool drawn_ = false;
};

struct LeaseOptions {
  std::string pool;
  std::optional<std::string> name;
  std::optional<std::string> lifetime;
  bool no_wait = false;
  std::string timeout = kDefaultLeaseTimeout;
};

// Deletes a claim the lease made but will not hand over; the failure that
// ended the lease, with what became of the claim.
Failure release_after(Session& session, const ResourceRef& ref, const Failure& cause) {
  // The delete gets its own deadline from now, since the lease's deadline may already have passed;
  // the returned Failure keeps the cause's status, so the exit status still reports why the lease
  // ended.
  std::string message = std::string(cause.what());
  try {
    session.run("delete claim", session.client().delete_claim(addressed_claim(ref)),
                {Clock::now() + kReleaseTimeout, false, {}});
    message += "; claim " + ref.text() + " was deleted again";
  } catch (const Failure& failed) {
    message += "; claim " + ref.text() + " could not be deleted (" + failed.what() +
               "): delete it with `velmora claim delete " + ref.text() + "`";
  }
  return Failure(cause.status(), message);
}

void show_sandbox(Session& session, const sdk::Sandbox& sandbox) {
  const auto services = service_urls(session, sandbox);
  const std::string claim = sandbox.namespace_ + "/" + sandbox.claim;
  const Output& out = session.out();
  switch (out.format()) {
    // The name format prints only NAMESPACE/CLAIM.
    case Format::name:
      std::cout << claim << '\n';
      return;
    case Format::json:
    case Format::yaml: {
      // Services become an array of name and url objects in their order; ordered_json keeps the
      // keys in the order written.
      nlohmann::ordered_json listed = nlohmann::ordered_json::array();
      for (const auto& [name, url] : services) listed.push_back({{"name", name}, {"url", url}});
      out.structured(nlohmann::ordered_json{
          {"namespace", sandbox.namespace_}, {"claim", sandbox.claim}, {"sandbox", sandbox.name}, {"services", listed}}
                         .dump());
      return;
    }
    case Format::table: {
      // Rows: claim, sandbox, then one "service NAME" row per service.
      std::vector<std::pair<std::string, Cell>> rows{{"claim", claim}, {"sandbox", sandbox.name}};
      for (const auto& [name, url] : services) rows.emplace_back("service " + name, url);
      out.fields(rows);
      return;
    }
  }
}

void lease(Session& session, const LeaseOptions& options) {
  // One deadline covers the whole lease; the pool fetch and the wait both use it, and a bad
  // --timeout fails before any request.
  const auto timeout = parse_duration(options.timeout, "--timeout");
  const auto deadline = Clock::now() + timeout;
  const auto& client = session.client();
  auto pool = session.run("get pool", client.get_pool(options.pool), {deadline, true, {}});

  sdk::CreateClaimRequest request{std::move(pool), std::nullopt, options.name};
  // With --for, the spec takes the pool's template and a shutdown time of now plus the lifetime;
  // without it the spec stays empty.
  if (options.lifetime) {
    schema::ClaimSpec spec;
    spec.sandbox_template_ref = request.pool.spec.sandbox_template_ref;
    spec.lifecycle = schema::ClaimLifecycle{rfc3339_after(parse_duration(*options.lifetime, "--for"))};
    request.spec = std::move(spec);
  }
  // The claim's name is settled before it is sent, so that the progress line
  // and every message can name it.
  auto planned = sdk::new_claim(request);
  // Planning failed before anything was sent, so no cleanup is needed.
  if (!planned) throw operation_failure("create claim", planned.error());
  // The request sent then carries the same name that the progress line and messages use.
  request.name = planned->metadata.name;
  const ResourceRef ref{planned->metadata.namespace_, planned->metadata.name};

  // The spinner shows only on a terminal stderr and only when the lease waits.
  ProgressLine progress(session.terminal().stderr_tty && !options.no_wait,
                        "waiting for claim " + ref.text() + " to be bound");
  const auto tick = [&](Clock::duration elapsed) { progress.update(elapsed); };
  bool created = false;
  try {
    // The create runs to its answer even past Ctrl-C or the deadline (the
    // HTTP client's own timeout bounds it): a create cut short could still
    // make the claim after a delete sent behind it.
    auto claim = session.run("create claim", client.create_claim(std::move(request)), {std::nullopt, false, tick});
    // From here on a claim exists, so any failure goes through release_after.
    created = true;
    // The create ran without a deadline, so an interrupt or an expired deadline is checked now;
    // the claim just made is then deleted, not waited on.
    if (interrupt_requested()) throw Failure(ExitStatus::interrupted, "interrupted");
    if (Clock::now() >= deadline) throw Failure(ExitStatus::timeout, "timed out");
    // With --no-wait the claim is printed and kept, never deleted.
    if (options.no_wait) {
      session.out().one(headers_of<sdk::Claim>(), item_of(claim));
      return;
    }
    auto sandbox =
        session.run("wait for claim " + ref.text(), client.wait_claim(std::move(claim)), {deadline, true, tick});
    // Erased before output so the spinner does not mix with the result.
    progress.clear();
    show_sandbox(session, sandbox);
  } catch (const Failure& failure) {
    progress.clear();
    if (!created) throw;  // refused: there is nothing to delete
    // A lease that hands over no sandbox leaves no claim behind.
    std::string cause = failure.what();
    // Interrupt and timeout messages are rewritten to name the claim, such as "lease: claim ns/x
    // was not bound within 5m"; other failures keep their message.
    if (failure.status() == ExitStatus::interrupted)
      cause = "lease: interrupted before claim " + ref.text() + " was bound";
    if (failure.status() == ExitStatus::timeout)
      cause = "lease: claim " + ref.text() + " was not bound within " + options.timeout;
    throw release_after(session, ref, Failure(failure.status(), cause));
  }
}

}  // namespace

void add_claim_commands(CLI::App& app, Session& session) {
  // Exactly one claim verb must be given.
  auto* noun = app.add_subcommand("claim", "Claims: the leases of sandboxes")->require_subcommand(1);
  // Shared pointers keep the option storage alive after this function returns; the callbacks
  // capture them, and get, delete and renew share one namespace and name, which works because only
  // one verb runs.
  auto namespace_ = std::make_shared<std::optional<std::string>>();
  auto name = std::make_shared<std::string>();

  add_namespaced_list(*noun, session, "List claims", "list claims", &sdk::VelmoraClient::list_claims);

  const auto claim_argument = [&](CLI::App* command) {
    command->add_option("CLAIM", *name, "NAMESPACE/NAME, or NAME with -n")->required();
    command->add_option("-n,--namespace", *namespace_, "The claim's namespace (its pool's name)");
  };
  auto* get = noun->add_subcommand("get", "Show a claim");
  claim_argument(get);
  get->callback([&session, namespace_, name] {
    const auto ref = parse_ref(*name, *namespace_, "claim");
    session.out().one(headers_of<sdk::Claim>(),
                      item_of(session.run("get claim", session.client().get_claim(addressed_claim(ref)))));
  });

  auto* remove = noun->add_subcommand("delete", "Delete a claim, which releases its sandbox");
  claim_argument(remove);
  remove->callback([&session, namespace_, name] {
    const auto ref = parse_ref(*name, *namespace_, "claim");
    session.run("delete claim", session.client().delete_claim(addressed_claim(ref)));
    session.out().done("claim", ref.text(), "deleted");
  });

  auto until = std::make_shared<std::optional<std::string>>();
  auto lifetime = std::make_shared<std::optional<std::string>>();
  auto* renew = noun->add_subcommand("renew", "Move a claim's shutdown time");
  claim_argument(renew);
  auto* until_option = renew->add_option("--until", *until, "The new shutdown time, RFC 3339 (2030-01-01T00:00:00Z)");
  // --for excludes --until, so at most one is set; the callback refuses neither.
  renew->add_option("--for", *lifetime, "The lease lasts this long from now (such as 30m or 2h)")
      ->excludes(until_option);
  renew->callback([&session, namespace_, name, until, lifetime] {
    if (!*until && !*lifetime) throw usage_error("claim renew: give --until TIME or --for DURATION");
    const auto ref = parse_ref(*name, *namespace_, "claim");
    // --until is passed on as given; --for is turned into a time of now plus the duration.
    const std::string shutdown = *until ? **until : rfc3339_after(parse_duration(**lifetime, "--for"));
    session.out().one(
        headers_of<sdk::Claim>(),
        item_of(session.run("renew claim", session.client().renew_claim(addressed_claim(ref), shutdown))));
  });
}

void add_lease_command(CLI::App& app, Session& session) {
  // Parsed values are stored here and read only when the callback runs.
  auto options = std::make_shared<LeaseOptions>();
  auto* command = app.add_subcommand("lease", "Lease a sandbox from a warm pool and wait until it is bound");
  command->add_option("POOL", options->pool, "The warm pool")->required();
  command->add_option("--name", options->name, "The claim's name (default: a random one)");
  command->add_option("--for", options->lifetime,
                      "The lease's lifetime: its shutdown time is now plus this (such as 1h)");
  command->add_flag("--no-wait", options->no_wait, "Print the claim as soon as it is created");
  // capture_default_str shows "5m" as the default in the help.
  command
      ->add_option("--timeout", options->timeout,
                   "The longest wait for the claim to be bound (default 5m), not the lease's lifetime (--for); the "
                   "claim is deleted when it passes")
      ->capture_default_str();
  command->callback([&session, options] { lease(session, *options); });
}

}  // namespace velmora::cli
