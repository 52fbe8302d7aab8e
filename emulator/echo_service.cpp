/*
 * Builds the echo answer from a request's recorded head and body. head_fields splits the raw head
 * into ordered name and value pairs, and echo puts them into JSON beside the target and a base64
 * copy of the body. path_after_segments yields the part of the raw path after the routing
 * segments. Working from the raw head rather than httplib's header map keeps the original order,
 * case and repeats.
 */
#include "emulator/echo_service.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velmora::emulator {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string base64(std::string_view bytes) {
  // The buffer holds four characters for each started three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. So 5 bytes reserve 9, and the resize to the returned length drops the
  // NUL.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

std::vector<std::pair<std::string, std::string>> head_fields(std::string_view raw_head) {
  std::vector<std::pair<std::string, std::string>> fields;
  // The first line is the request line, and a head with no newline has no fields.
  const auto first_line_end = raw_head.find('\n');
  if (first_line_end == std::string_view::npos) return fields;
  std::string_view rest = raw_head.substr(first_line_end + 1);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // Both CRLF and bare LF line ends are accepted, and an empty line ends the head.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
      // An obsolete folded line continues the previous value.
      fields.back().second += " " + std::string(trim(line));
      continue;
    }
    const auto colon = line.find(':');
    // A line with no colon is skipped; the name is kept exactly as received and only the value is
    // trimmed.
    if (colon == std::string_view::npos) continue;
    fields.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return fields;
}

std::string path_after_segments(std::string_view raw_path, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Searching from at + 1 skips the leading slash: "/api/k8s/x" with count 2 finds slashes at 4
    // and 8 and returns "/x".
    at = raw_path.find('/', at + 1);
    if (at == std::string_view::npos) return "";
  }
  return std::string(raw_path.substr(at));
}

Reply echo(const Call& call, const EchoTarget& target, std::string path) {
  Json headers = Json::array();
  int status = 200;
  for (const auto& [name, value] : head_fields(call.raw_head)) {
    headers.push_back(Json{{"name", name}, {"value", value}});
    int requested = 0;
    // Each valid x-echo-status overrides the previous one, so the last valid one wins. Values that
    // are out of range or not numeric leave the status unchanged and are still listed in headers.
    if (equals_ignoring_case(name, "x-echo-status")) {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), requested);
      if (error == std::errc{} && end == value.data() + value.size() && requested >= 200 && requested <= 599)
        status = requested;
    }
  }
  const std::string& body = call.request.body;
  Reply reply = json_reply(status, Json{{"namespace", target.namespace_name},
                                        {"sandbox", target.sandbox},
                                        {"service", target.service},
                                        {"logicalService", target.logical_service},
                                        {"method", call.method()},
                                        {"path", path.empty() ? "/" : path},
                                        {"query", call.raw_query ? Json(*call.raw_query) : Json()},
                                        {"headers", std::move(headers)},
                                        {"body", body},
                                        {"bodyBase64", base64(body)}});
  reply.headers.emplace_back("X-Echo-Service", target.service);
  return reply;
}

}  // namespace velmora::emulator
