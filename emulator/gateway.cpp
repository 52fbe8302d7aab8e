/*
 * Serves every request through handle(): it parses the call, counts it, applies at most one
 * injected fault from the fault table, answers through admin() or answer(), then lets a kept fault
 * alter the finished response. answer() holds mutex_ while a route handler reads or changes
 * state_, and run_operator() takes the same mutex for each reconcile pass, so handlers and the
 * operator never interleave. stop() sets stopping_ under stop_mutex_ and wakes stop_signal_, which
 * ends both the operator loop and any injected delay waiting in pause().
 */
#include "emulator/gateway.h"

#include <cstdio>

#include "emulator/connection.h"
#include "emulator/pool_operator.h"

namespace velmora::emulator {

namespace {

// Copies a Reply onto httplib's response; a 204, or a reply with an empty content type, leaves the
// body unset, so only the status and headers go out.
void write_reply(const Reply& reply, httplib::Response& response) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  if (reply.status != 204 && !reply.content_type.empty()) response.set_content(reply.body, reply.content_type);
}

}  // namespace

// paths_ is built from settings_.config, which works because settings_ is declared before paths_
// and so is initialized first.
Gateway::Gateway(GatewaySettings settings)
    : settings_(std::move(settings)),
      paths_{.api_group = settings_.config.api_group, .token_segments = {"oauth", "token"}} {
  // state_ keeps its own copy of the config so set_urls can fill in the URLs later while settings_
  // stays const.
  state_.config = settings_.config;
}

Gateway::~Gateway() { stop(); }

void Gateway::set_urls(std::string base_url, std::string token_url) {
  std::lock_guard lock(mutex_);
  state_.config.base_url = std::move(base_url);
  state_.config.token_url = std::move(token_url);
}

void Gateway::start_operator() { operator_ = std::thread([this] { run_operator(); }); }

void Gateway::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  if (operator_.joinable()) operator_.join();
}

bool Gateway::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(stop_mutex_);
  // The predicate absorbs spurious wakeups; wait_for returns true once stopping_ is set, so pause
  // returns false on stop and true after the full duration.
  return !stop_signal_.wait_for(lock, duration, [this] { return stopping_; });
}

void Gateway::run_operator() {
  // do/while runs one reconcile pass at once, then one after each operator_interval, until stop()
  // wakes pause().
  do {
    const TimePoint now = clock_.now();
    std::lock_guard lock(mutex_);
    reconcile(state_.world, now, state_.config.operator_settings);
  } while (pause(settings_.operator_interval));
}

void Gateway::handle(const httplib::Request& request, httplib::Response& response) {
  Connection* connection = Connection::current();
  auto call = parse_call(request, connection ? connection->raw_head() : std::string_view{}, paths_);
  // Counting happens before the parse result is checked, so a request that does not parse is still
  // counted, under RouteGroup::other.
  const RouteGroup group = call ? call->group : RouteGroup::other;
  if (connection && connection->take_first_request()) counters_.first_request_on_connection(group);
  counters_.request(group);
  if (!call) {
    write_reply(bad_request(call.error()), response);
    return;
  }
  std::optional<Fault> alteration;
  // take spends one use of the first matching fault, so at most one fault acts on each request.
  if (auto fault = faults_.take(group, request.method)) {
    counters_.fault_fired();
    if (fault->kind == FaultKind::latency) {
      // If the gateway stops during the delay, the connection is aborted instead of answered;
      // without a connection the request goes on to its normal answer.
      if (!pause(fault->latency) && connection) {
        connection->abort();
        return;
      }
    } else if (fault->kind == FaultKind::close_before_head && connection) {
      connection->abort();
      return;
    } else if (replaces_answer(fault->kind)) {
      write_replacement(*fault, response);
      return;
    } else {
      alteration = std::move(fault);
    }
  }
  write_reply(group == RouteGroup::admin ? admin(*call) : answer(*call), response);
  if (alteration) alter_answer(*alteration, response);
  if (settings_.log_requests)
    std::fprintf(stderr, "%s %s -> %d\n", request.method.c_str(), request.target.c_str(), response.status);
}

Reply Gateway::answer(const Call& call) {
  const TimePoint now = clock_.now();
  std::lock_guard lock(mutex_);
  switch (call.group) {
    case RouteGroup::token: {
      TokenAnswer answer = handle_token(state_, call, now);
      answer.issued ? counters_.token_issued() : counters_.token_refused();
      return std::move(answer.reply);
    }
    case RouteGroup::signed_url_fetch:
      return handle_signed_fetch(state_, call, now);
    case RouteGroup::other:
    case RouteGroup::admin:
      return not_found("no such route");
    default:
      break;
  }
  // Only the token and signed-URL fetch routes skip this; every other route answers 401 here when
  // check_bearer refuses the token.
  if (auto refused = check_bearer(state_, call, now)) return std::move(*refused);
  switch (call.group) {
    case RouteGroup::namespaces:
      return handle_namespaces(state_, call, now);
    case RouteGroup::templates:
      return handle_resources(state_, call, ResourceKind::sandbox_template, now);
    case RouteGroup::pools:
      return handle_resources(state_, call, ResourceKind::warm_pool, now);
    case RouteGroup::claims:
      return handle_resources(state_, call, ResourceKind::claim, now);
    case RouteGroup::svc:
      return handle_service_proxy(state_, call, now);
    case RouteGroup::signed_service_urls:
      return handle_signed_service_urls(state_, call, now);
    case RouteGroup::user_keys:
      return handle_user_keys(state_, call, now);
    default:
      return not_found("no such route");
  }
}

// The config, including the URLs from set_urls, is kept; faults, counters and the clock are reset
// after mutex_ is released.
void Gateway::reset() {
  {
    std::lock_guard lock(mutex_);
    state_.world = World{};
    state_.tokens.clear();
    state_.user_keys.clear();
  }
  faults_.clear();
  counters_.reset();
  clock_.reset();
}

}  // namespace velmora::emulator
