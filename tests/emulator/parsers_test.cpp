// The emulator's parsers, checked directly: JSON merge patch, the fault
// grammar of --fault and the admin endpoint, and RFC 3339 times.
#include <gtest/gtest.h>

#include "emulator/clock.h"
#include "emulator/faults.h"
#include "emulator/merge_patch.h"

namespace velmora::emulator {
namespace {

TEST(MergePatch, FollowsTheRfcExamples) {
  struct Case {
    const char* target;
    const char* patch;
    const char* result;
  };
  // The examples of RFC 7386, appendix A.
  const Case cases[] = {
      {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
      {R"({"a":"b"})", R"({"a":null})", R"({})"},
      {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
      {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
      {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
      {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
      {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
      {R"({"a":"foo"})", "null", "null"},
      {R"({"a":"foo"})", R"("bar")", R"("bar")"},
      {R"({"e":null})", R"({"a":1})", R"({"e":null,"a":1})"},
      {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
      {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
  };
  for (const Case& c : cases) {
    // The result is compared as parsed JSON, so key order in the expected text does not matter. A
    // null member deletes a key, and a patch that is not an object replaces the whole target.
    // Nulls in the patch are dropped even where the target lacks the key, while a null already in
    // the target is kept.
    EXPECT_EQ(merge_patch(Json::parse(c.target), Json::parse(c.patch)), Json::parse(c.result))
        << c.target << " + " << c.patch;
  }
}

TEST(MergePatch, NullsInsideArraysAreKept) {
  // Only null object members mean deletion. Nulls inside arrays are copied as they are, even
  // inside objects held by the array.
  EXPECT_EQ(merge_patch(Json::object(), Json::parse(R"({"a":[null,{"b":null}]})")),
            Json::parse(R"({"a":[null,{"b":null}]})"));
}

TEST(JsonBody, RefusesDocumentsNestedTooDeep) {
  // The depth limit is checked at its boundary. For a limit of 3, "[[[]]]" parses and "[[[[]]]]"
  // does not.
  const std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  const std::string allowed = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_FALSE(parse_json(deep).has_value());
  EXPECT_TRUE(parse_json(allowed).has_value());
  // Text after a complete document is refused.
  EXPECT_FALSE(parse_json("{\"a\":1} trailing").has_value());
}

TEST(FaultSpec, ReadsEveryPartOfTheTextForm) {
  // The text form is group/method@count:kind=argument:body. Everything after the second colon is
  // the body, so ':' and '@' inside it are kept. The method is upper-cased.
  const auto status = parse_fault("claims/get@2:status=418:{\"why\":\"a:b@c\"}");
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(status->group, RouteGroup::claims);
  EXPECT_EQ(status->method, "GET");
  EXPECT_EQ(status->remaining, 2u);
  EXPECT_EQ(status->kind, FaultKind::status);
  EXPECT_EQ(status->status, 418);
  EXPECT_EQ(status->body, "{\"why\":\"a:b@c\"}");

  // "any" leaves both group and method empty, so the fault matches every route, and "*" makes the
  // count unlimited.
  const auto latency = parse_fault("any@*:latency=250");
  ASSERT_TRUE(latency.has_value()) << latency.error();
  EXPECT_FALSE(latency->group.has_value());
  EXPECT_FALSE(latency->method.has_value());
  EXPECT_EQ(latency->remaining, kUnlimited);
  EXPECT_EQ(latency->latency, std::chrono::milliseconds(250));

  // With no "@count", a fault applies once. The group "signed" is the signed-URL fetch route.
  const auto oversized = parse_fault("signed:oversized=1048576");
  ASSERT_TRUE(oversized.has_value()) << oversized.error();
  EXPECT_EQ(oversized->group, RouteGroup::signed_url_fetch);
  EXPECT_EQ(oversized->bytes, 1048576u);
  EXPECT_EQ(oversized->remaining, 1u);
}

TEST(FaultSpec, TextAndJsonFormsAgree) {
  const auto text = parse_fault("user-keys/DELETE@3:status=503");
  // The JSON form takes a lower-case method and a numeric count. Both forms are compared through
  // fault_to_json.
  const auto json = fault_from_json(
      Json{{"route", "user-keys"}, {"method", "delete"}, {"count", 3}, {"kind", "status"}, {"status", 503}});
  ASSERT_TRUE(text.has_value());
  ASSERT_TRUE(json.has_value()) << json.error();
  EXPECT_EQ(fault_to_json(*text), fault_to_json(*json));
}

TEST(FaultSpec, RefusesWhatItCannotDo) {
  // The cases put the bounds at latency 1 to 600000 ms, oversized at least 1 with an upper limit,
  // a positive count and status codes from 100 up.
  const char* const refused[] = {
      "claims",                     // no kind
      "nowhere:status=500",         // unknown group
      "admin:status=500",           // the admin endpoint is never faulted
      "claims:explode",             // unknown kind
      "claims:status",              // missing code
      "claims:status=99",           // not an answer status
      "claims:status=abc",          //
      "claims:latency=0",           // nothing to wait
      "claims:latency=600001",      // beyond ten minutes
      "claims:oversized=0",         //
      "claims:oversized=1073741825",
      "claims:bad-header=1",        // takes no argument
      "claims@0:bad-header",        // a count of zero
      "claims@x:bad-header",        //
      "claims/:bad-header",         // empty method
  };
  for (const char* spec : refused) EXPECT_FALSE(parse_fault(spec).has_value()) << spec;
  // The JSON form is just as strict: latency needs a duration, a count of zero is refused, and a
  // non-object is refused.
  EXPECT_FALSE(fault_from_json(Json{{"route", "claims"}, {"kind", "latency"}}).has_value());
  EXPECT_FALSE(fault_from_json(Json{{"route", "claims"}, {"kind", "status"}, {"status", 200}, {"count", 0}}).has_value());
  EXPECT_FALSE(fault_from_json(Json::array()).has_value());
}

TEST(FaultTable, SpendsOneUseOfTheFirstMatchingFault) {
  FaultTable table;
  table.add(*parse_fault("claims/GET@2:status=500"));
  table.add(*parse_fault("any:bad-header"));
  // Even the "any" fault never applies to the admin group.
  EXPECT_EQ(table.take(RouteGroup::admin, "GET"), std::nullopt);
  const auto first = table.take(RouteGroup::claims, "GET");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->kind, FaultKind::status);
  // A POST does not match the GET fault, so the catch-all one is spent.
  EXPECT_EQ(table.take(RouteGroup::claims, "POST")->kind, FaultKind::bad_header);
  // This spends the second and last use of the GET fault, so the next GET finds nothing.
  EXPECT_EQ(table.take(RouteGroup::claims, "GET")->kind, FaultKind::status);
  EXPECT_EQ(table.take(RouteGroup::claims, "GET"), std::nullopt);
  // Spent faults are dropped from the table, including the one-use catch-all.
  EXPECT_EQ(table.list(), Json::array());
}

TEST(Rfc3339, ReadsDateTimesWithOffsetsAndFractions) {
  const auto base = parse_rfc3339("2024-05-01T10:00:00Z");
  ASSERT_TRUE(base.has_value());
  // Formatting prints UTC with a Z suffix.
  EXPECT_EQ(rfc3339(*base), "2024-05-01T10:00:00Z");
  EXPECT_EQ(parse_rfc3339("2024-05-01t10:00:00z"), base);
  // Offsets are folded into UTC: 12:00+02:00 and 09:30-00:30 are both 10:00Z. Lower-case t and z
  // are accepted.
  EXPECT_EQ(parse_rfc3339("2024-05-01T12:00:00+02:00"), base);
  EXPECT_EQ(parse_rfc3339("2024-05-01T09:30:00-00:30"), base);
  EXPECT_EQ(parse_rfc3339("2024-05-01T10:00:00.250Z"), *base + std::chrono::milliseconds(250));
  // Refused: date only, no offset, a space separator, month 13, February 30, hour 24, an offset
  // without a colon, an empty fraction, trailing space and a two-digit year.
  const char* const refused[] = {
      "", "2024-05-01", "2024-05-01T10:00:00", "2024-05-01 10:00:00Z", "2024-13-01T10:00:00Z",
      "2024-02-30T10:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:00:00+0200", "2024-05-01T10:00:00.Z",
      "2024-05-01T10:00:00Z ", "24-05-01T10:00:00Z",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_rfc3339(text).has_value()) << text;
}

}  // namespace
}  // namespace velmora::emulator
