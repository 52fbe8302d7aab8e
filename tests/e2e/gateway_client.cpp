/*
 * Wraps the generated binding calls in a blocking client for the end-to-end tests. The constructor
 * makes credentials, encodes a configuration buffer and connects a client that uses native HTTP;
 * each method then passes share()'s clone of the handle to a binding call that returns a future.
 * finish_buffer and finish_void block on that future and map its outcome to a Result: the value on
 * success, the SDK error text when the outcome is VELMORA_CALL_ERROR, or the outcome's own message
 * otherwise. Request encoders write fields with wire::Out in a fixed order, and the readers at the
 * end skip fields with wire::In in that same order.
 */
#include "gateway_client.h"

namespace velmora::e2e {

// On success the buffer's bytes become the Result value and the error stays empty.
Result finish_buffer(uint64_t future) {
  Bytes value;
  const wire::Outcome outcome = foreign::complete_buffer(future, &value);
  if (outcome.code == VELMORA_CALL_SUCCESS) return {outcome.code, std::move(value), {}};
  return {outcome.code, {}, outcome.code == VELMORA_CALL_ERROR ? foreign::sdk_error_text(outcome.error) : outcome.message()};
}

// Success gives an empty Result with no value.
Result finish_void(uint64_t future) {
  const wire::Outcome outcome = foreign::complete_void(future);
  if (outcome.code == VELMORA_CALL_SUCCESS) return {};
  return {outcome.code, {}, outcome.code == VELMORA_CALL_ERROR ? foreign::sdk_error_text(outcome.error) : outcome.message()};
}

// One status is reused for both calls, and only the code left after the connect call is checked.
GatewayClient::GatewayClient(const ClientSettings& s) {
  VelmoraCallStatus status = wire::fresh_status();
  const uint64_t credentials = bind_velmora_sdk_fn_constructor_velmoracredentials_new(
      wire::to_buffer(s.client_id), wire::to_buffer(s.client_secret), &status);
  const Bytes configuration = wire::Out()
                                  .str(s.base_url)
                                  .str(s.token_url)
                                  .u64(credentials)
                                  .u64(1000)
                                  .u32(10)
                                  .u64(s.claim_poll_interval_ms)
                                  .u32(s.claim_poll_limit)
                                  .bytes;
  handle_ = bind_velmora_sdk_fn_constructor_velmoraclient_connect_with_native_http_client(wire::to_buffer(configuration),
                                                                                          &status);
  // Throwing here means the destructor never runs, so no handle is freed for a client that was
  // never made.
  if (status.code != VELMORA_CALL_SUCCESS) throw std::runtime_error("the client could not be made");
}

GatewayClient::~GatewayClient() {
  VelmoraCallStatus status = wire::fresh_status();
  bind_velmora_sdk_fn_free_velmoraclient(handle_, &status);
}

// Methods pass this clone rather than handle_, so handle_ stays owned by this object until the
// destructor.
uint64_t GatewayClient::share() const {
  VelmoraCallStatus status = wire::fresh_status();
  return bind_velmora_sdk_fn_clone_velmoraclient(handle_, &status);
}

Result GatewayClient::create_namespace(std::string_view name) const {
  return finish_buffer(bind_velmora_sdk_fn_method_velmoraclient_create_namespace(share(), wire::to_buffer(name)));
}

Result GatewayClient::get_namespace(std::string_view name) const {
  return finish_buffer(bind_velmora_sdk_fn_method_velmoraclient_get_namespace(share(), wire::to_buffer(name)));
}

Result GatewayClient::create_template(std::string_view ns, std::string_view name,
                                      const std::vector<std::string>& services) const {
  // The fields are namespace, name and image, then twelve absent options, then a present list of
  // services; for {"web", "ssh"} web gets port 8080 and ssh gets 8081, each followed by an absent
  // option, and one absent option comes last.
  wire::Out out;
  out.str(ns).str(name).str("docker.io/library/ubuntu:24.04");
  for (int i = 0; i < 12; ++i) out.none();  // command .. probes
  out.some().u32(static_cast<uint32_t>(services.size()));
  uint16_t port = 8080;
  for (const auto& service : services) out.str(service).u16(port++).none();
  out.none();  // oidc
  return finish_buffer(bind_velmora_sdk_fn_method_velmoraclient_create_template(share(), wire::to_buffer(out.bytes)));
}

Result GatewayClient::create_pool(std::string_view ns, uint32_t replicas, std::string_view template_name) const {
  // Namespace, replica count and template name, followed by two absent options.
  const Bytes request = wire::Out().str(ns).u32(replicas).str(template_name).none().none().bytes;
  return finish_buffer(bind_velmora_sdk_fn_method_velmoraclient_create_pool(share(), wire::to_buffer(request)));
}

Result GatewayClient::create_claim(const Bytes& pool) const {
  // The pool bytes are copied in as they are, not re-encoded, then two absent options follow.
  const Bytes request = wire::Out().raw(pool).none().none().bytes;
  return finish_buffer(bind_velmora_sdk_fn_method_velmoraclient_create_claim(share(), wire::to_buffer(request)));
}

Result GatewayClient::wait_claim(const Bytes& claim) const {
  return finish_buffer(bind_velmora_sdk_fn_method_velmoraclient_wait_claim(share(), wire::to_buffer(claim)));
}

Result GatewayClient::renew_claim(const Bytes& claim, std::string_view shutdown_time) const {
  return finish_buffer(bind_velmora_sdk_fn_method_velmoraclient_renew_claim(share(), wire::to_buffer(claim),
                                                                            wire::to_buffer(shutdown_time)));
}

Result GatewayClient::delete_claim(const Bytes& claim) const {
  // Delete calls complete with no value, so finish_void is used.
  return finish_void(bind_velmora_sdk_fn_method_velmoraclient_delete_claim(share(), wire::to_buffer(claim)));
}

Result GatewayClient::delete_pool(const Bytes& pool) const {
  return finish_void(bind_velmora_sdk_fn_method_velmoraclient_delete_pool(share(), wire::to_buffer(pool)));
}

Result GatewayClient::service_request(const Bytes& sandbox, std::string_view service, std::string_view path,
                                      const foreign::Request& request) const {
  return finish_buffer(bind_velmora_sdk_fn_method_velmoraclient_service_request(
      share(), wire::to_buffer(sandbox), wire::to_buffer(service), wire::to_buffer(path),
      wire::to_buffer(foreign::encode_request(request))));
}

Result GatewayClient::create_signed_service_url(const Bytes& sandbox, std::string_view service,
                                                uint32_t expires_in_seconds) const {
  // Sandbox bytes as they are, the service name, an absent option, then the expiry in seconds.
  const Bytes request = wire::Out().raw(sandbox).str(service).none().u32(expires_in_seconds).bytes;
  return finish_buffer(
      bind_velmora_sdk_fn_method_velmoraclient_create_signed_service_url(share(), wire::to_buffer(request)));
}

Result GatewayClient::list_signed_service_urls(const Bytes& sandbox) const {
  return finish_buffer(
      bind_velmora_sdk_fn_method_velmoraclient_list_signed_service_urls(share(), wire::to_buffer(sandbox)));
}

SandboxView read_sandbox(const Bytes& sandbox) {
  wire::In in(sandbox);
  // The clauses of a braced initializer are evaluated left to right, so the three strings are read
  // in buffer order before the service count.
  SandboxView view{in.str(), in.str(), in.str(), {}};
  view.services.resize(in.u32());
  for (auto& s : view.services) s = in.str();
  return view;
}

std::string claim_name(const Bytes& claim) {
  wire::In in(claim);
  // The comma operator evaluates left to right, so the three fields are skipped in order and the
  // fourth string is returned.
  in.str(), in.str(), in.str();  // api version, kind, namespace
  return in.str();
}

std::string signed_url_of(const Bytes& signed_service_url) {
  wire::In in(signed_service_url);
  for (int i = 0; i < 5; ++i) in.str();  // id, namespace, claim, sandbox, service
  // A tag of 1 marks a present label, which is skipped; any other tag means the URL string follows
  // directly.
  if (in.u8() == 1) in.str();            // label
  return in.str();
}

}  // namespace velmora::e2e
