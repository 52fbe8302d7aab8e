// What the namespace, template and pool tests share: scripts that answer by
// route or by arrival, the requests as "METHOD url" lines, and the table
// runners that check what each operation sends and what it makes of answers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "platform/json/json.h"

namespace velmora::testing {

inline constexpr std::string_view kApiVersion = VELMORA_API_GROUP "/v1alpha1";
// The headers of every namespace, template and pool request, after the bearer.
inline const std::vector<sdk::HttpHeader> kJsonHeaders = {
    {"accept", "application/json"}, {"content-type", "application/json"}, {"authorization", "Bearer tok"}};
inline const std::vector<sdk::HttpHeader> kMergePatchHeaders = {
    {"accept", "application/json"}, {"content-type", "application/merge-patch+json"}, {"authorization", "Bearer tok"}};
// An error body past the bound, and what an error keeps of it.
inline const std::string kLongBody(10000, 'x');
inline const std::string kBoundedBody(sdk::kBoundedBodyBytes, 'x');

inline std::string gateway(std::string_view path) { return std::string(kBaseUrl) + std::string(path); }
inline std::string resource_url(std::string_view path) { return std::string(kApiPrefix) + std::string(path); }

template <class T>
std::string json_text(const T& value) {
  return json::write_json(value).value();
}

// The outcome as error_text shows it, except that a Body error is just
// "Body": the reader's messages are the JSON layer's business.
template <class T>
std::string shown(const std::expected<T, sdk::SdkError>& outcome) {
  if (!outcome && std::holds_alternative<sdk::sdk_error::Body>(outcome.error())) return "Body";
  return error_text(outcome);
}

// Operations by a short name, each run to its end and shown().
using Operations = std::map<std::string, std::function<std::string()>>;

struct ExpectedRequest {
  std::string method, url;
  std::vector<sdk::HttpHeader> headers;
  std::string body;  // "<none>" without one
};
// The requests one operation sends, in order.
struct RequestCase {
  std::string operation;
  std::vector<ExpectedRequest> requests;
};
// What one operation makes of an answer given to all its requests.
struct AnswerCase {
  std::string operation;
  Answer answer;
  std::string outcome;
};
// What update sends for one record.
template <class Resource>
struct PatchCase {
  std::string name;
  Resource value;
  std::string patch;
};

// What reconcile does when the read is answered with read and every write succeeds.
struct ReconcileCase {
  std::string name;
  Answer read;
  std::vector<std::string> sent;
  std::string outcome;
};

// Answers "METHOD url" from answers; every other request gets 500 "unscripted".
inline ScriptedHttpClient::Script routes(std::map<std::string, Answer> answers) {
  return [answers = std::move(answers)](const sdk::HttpRequest& r, std::size_t) -> Answer {
    auto found = answers.find(r.method + " " + r.url);
    return found != answers.end() ? found->second : Answer(respond(500, "unscripted"));
  };
}

struct ResourceFixture : ClientFixture {
  void answer_routes(std::map<std::string, Answer> answers) { script = routes(std::move(answers)); }
  // Answers the requests in the order they arrive; those beyond the list get 500 "unscripted".
  void answer_in_order(std::vector<Answer> answers) {
    script = [answers = std::move(answers)](const sdk::HttpRequest&, std::size_t i) -> Answer {
      return i < answers.size() ? answers[i] : Answer(respond(500, "unscripted"));
    };
  }
  // A new client over a new scripted HttpClient, so that sent() starts empty.
  void restart(ScriptedHttpClient::Script answers) {
    http = ffi::make_ref<ScriptedHttpClient>(std::move(answers));
    client = make_client();
  }
  // "METHOD url" of every request so far, in order.
  std::vector<std::string> sent() const {
    std::vector<std::string> lines;
    for (const auto& r : http->requests()) lines.push_back(r.method + " " + r.url);
    return lines;
  }
  std::string last_body() const { return body_text(http->requests().back().body); }

  void expect_requests(const Operations& operations, const std::vector<RequestCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.operation);
      const std::size_t before = http->count();
      operations.at(c.operation)();
      const auto requests = http->requests();
      ASSERT_EQ(requests.size(), before + c.requests.size());
      for (std::size_t i = 0; i < c.requests.size(); ++i) {
        const sdk::HttpRequest& request = requests[before + i];
        const ExpectedRequest& expected = c.requests[i];
        EXPECT_EQ(request.method, expected.method);
        EXPECT_EQ(request.url, expected.url);
        EXPECT_EQ(request.headers, expected.headers);
        EXPECT_EQ(body_text(request.body), expected.body);
        EXPECT_FALSE(request.timeout_secs);
        EXPECT_FALSE(request.max_response_bytes);
      }
    }
  }
  void expect_outcomes(const Operations& operations, const std::vector<AnswerCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.operation + " answered " + (c.answer ? std::to_string(c.answer->status) : "with a failure"));
      script = [&](const sdk::HttpRequest&, std::size_t) { return c.answer; };
      EXPECT_EQ(operations.at(c.operation)(), c.outcome);
    }
  }
  // reconcile: starts the client's reconcile; written: the answer of every
  // write (200 to a PATCH, 201 to a POST), and the outcome on success.
  template <class Resource, class Reconcile>
  void expect_reconciles(Reconcile reconcile, const Resource& written, const std::vector<ReconcileCase>& cases) {
    const std::string answer = json_text(written);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      restart([&](const sdk::HttpRequest& r, std::size_t) -> Answer {
        if (r.method == "GET") return c.read;
        return respond(r.method == "PATCH" ? 200 : 201, answer);
      });
      auto outcome = run(reconcile());
      EXPECT_EQ(shown(outcome), c.outcome);
      EXPECT_EQ(sent(), c.sent);
      if (outcome) {
        EXPECT_EQ(*outcome, written);
      }
    }
  }
  // update: the client's update operation for Resource.
  template <class Resource, class Update>
  void expect_patches(Update update, const std::vector<PatchCase<Resource>>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      auto updated = run(((*client).*update)(c.value));
      ASSERT_TRUE(updated) << error_text(updated);
      EXPECT_EQ(last_body(), c.patch);
    }
  }
};

}  // namespace velmora::testing
