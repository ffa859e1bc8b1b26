/*
 * Pins down the favorite event format from both directions. It compares format_rank and the
 * written file text character by character, reads written events back for equality, and then feeds
 * the reader texts made by with_member, which swaps or drops one member of a valid event. Those
 * variants separate the members whose absence or wrong type rejects the event from those that fall
 * back to a default. The last tests cover the nesting limit and a failed read.
 */
#include "core/favorites/favorite_event.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <functional>

namespace mf {
namespace {

TEST(FormatRank, ShortestDigitsInBothForms) {
  struct Case {
    double value;
    std::string text;
  };
  // The pairs 1e15 and 1e16, and 1e-5 and 1e-6, lie on either side of the switch between plain and
  // exponent form. Some literals are not representable: 9007199254740993 is 2^53 + 1 and rounds to
  // the even neighbour ending in 992, which is what must be printed.
  const std::vector<Case> cases = {
    {1.0, "1.0"},
    {-1.0, "-1.0"},
    {0.5, "0.5"},
    {3.0, "3.0"},
    {1.5, "1.5"},
    {0.1, "0.1"},
    {0.1 + 0.2, "0.30000000000000004"},
    {123.456, "123.456"},
    {-2.75, "-2.75"},
    {1e15, "1000000000000000.0"},
    {1234567890123456.0, "1234567890123456.0"},
    {9007199254740993.0, "9007199254740992.0"},
    {1e16, "1e+16"},
    {12345678901234567.0, "1.2345678901234568e+16"},
    {1e21, "1e+21"},
    {1e-5, "0.00001"},
    {1.25e-5, "0.0000125"},
    {0.000123, "0.000123"},
    {1e-6, "1e-6"},
    {1.5e-7, "1.5e-7"},
    {-1.25e-6, "-1.25e-6"},
    {5e-324, "5e-324"},
    {DBL_MAX, "1.7976931348623157e+308"},
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {INFINITY, "null"},
    {NAN, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rank(c.value), c.text) << c.text;
    // "null" is not a number that from_chars could read, so only finite values are read back.
    if (std::isfinite(c.value)) {
      double back = 0;
      std::from_chars(c.text.data(), c.text.data() + c.text.size(), back);
      // The two zeros compare equal here, so the sign of -0.0 is guarded by the text comparison
      // above alone.
      EXPECT_EQ(back, c.value) << c.text;
    }
  }
}

// Holds characters that need escaping (quote, backslash, tab) next to Korean letters and a space
// that must pass unchanged. based_on is not empty and removed is false, so the event word comes
// out as "changed".
FavoriteEvent sample() {
  FavoriteEvent e;
  e.event_id = "01J00000000000000000000002";
  e.favorite_id = "01J00000000000000000000001";
  e.based_on = {"01J00000000000000000000001", "a\"b\\c"};
  e.device = "desktop";
  e.path = "노트/a b\t/c.md";
  e.created_at = 1718000000123;
  e.rank = 1.5;
  e.kind = FavoriteKind::Folder;
  return e;
}

TEST(FavoriteEventJson, GoldenBytes) {
  // The whole text is compared, so a change in member order, indentation or the final line feed
  // fails here.
  EXPECT_EQ(favorite_event_to_json(sample()),
            "{\n"
            "  \"basedOn\": [\n"
            "    \"01J00000000000000000000001\",\n"
            "    \"a\\\"b\\\\c\"\n"
            "  ],\n"
            "  \"createdAt\": 1718000000123,\n"
            "  \"device\": \"desktop\",\n"
            "  \"event\": \"changed\",\n"
            "  \"eventId\": \"01J00000000000000000000002\",\n"
            "  \"favoriteId\": \"01J00000000000000000000001\",\n"
            "  \"kind\": \"folder\",\n"
            "  \"path\": \"노트/a b\\t/c.md\",\n"
            "  \"rank\": 1.5,\n"
            "  \"schemaVersion\": 1\n"
            "}\n");

  FavoriteEvent added = sample();
  added.based_on.clear();
  added.kind = FavoriteKind::Note;
  added.created_at = -5;
  added.rank = 1e-5;
  added.path = std::string("x\x01\b\f\n\r\x7f/y.md");
  added.device = "";
  EXPECT_EQ(favorite_event_to_json(added),
            "{\n"
            "  \"basedOn\": [],\n"
            "  \"createdAt\": -5,\n"
            "  \"device\": \"\",\n"
            "  \"event\": \"added\",\n"
            "  \"eventId\": \"01J00000000000000000000002\",\n"
            "  \"favoriteId\": \"01J00000000000000000000001\",\n"
            "  \"kind\": \"note\",\n"
            "  \"path\": \"x\\u0001\\b\\f\\n\\r\x7f/y.md\",\n"
            "  \"rank\": 0.00001,\n"
            "  \"schemaVersion\": 1\n"
            "}\n");

  FavoriteEvent removed = sample();
  removed.removed = true;
  removed.based_on = {"h"};
  removed.rank = 1e16;
  std::string text = favorite_event_to_json(removed);
  EXPECT_NE(text.find("  \"event\": \"removed\",\n"), std::string::npos);
  EXPECT_NE(text.find("  \"basedOn\": [\n    \"h\"\n  ],\n"), std::string::npos);
  EXPECT_NE(text.find("  \"rank\": 1e+16,\n"), std::string::npos);

  // Equality covers every field, so this also shows that the removed flag is recovered from the
  // event word.
  for (const FavoriteEvent& e : {sample(), added, removed}) {
    EXPECT_EQ(parse_favorite_event(favorite_event_to_json(e)), e);
  }
  EXPECT_EQ(favorite_event_file_name("01J0"), "01J0.favorite.json");
}

// A valid event text with one member replaced ("" removes it).
std::string with_member(std::string_view key, std::string_view value) {
  // The search below relies on this text having no space before or after a colon and no nested
  // object. The key must be one of those listed here, since a failed search is not handled.
  std::string body = R"("basedOn":["p"],"createdAt":7,"device":"phone","event":"changed","eventId":"e",)"
                     R"("favoriteId":"f","kind":"note","path":"a.md","rank":2.5,"schemaVersion":1)";
  // The closing quote is part of the search, so "event" does not match the start of "eventId".
  std::string quoted = "\"" + std::string(key) + "\":";
  std::size_t at = body.find(quoted);
  std::size_t end = at + quoted.size();
  int depth = 0;
  // Finds the comma that ends the value, or the end of the text for the last member. For basedOn
  // the bracket raises the depth to 1, the string is jumped over, the closing bracket brings it
  // back to 0, and the next comma stops the loop.
  for (; end < body.size(); ++end) {
    char c = body[end];
    if (c == '[') ++depth;
    if (c == ']') --depth;
    // Jumps to the closing quote and the loop step then passes it, so commas or brackets inside a
    // string would not count.
    if (c == '"') end = body.find('"', end + 1);
    if (c == ',' && depth == 0) break;
  }
  if (value.empty()) {
    // The comma after the member goes with it. schemaVersion is last and has none, so the comma
    // before it is left at the end and removed next.
    body.erase(at, end - at + (end < body.size() ? 1 : 0));
    if (body.ends_with(',')) body.pop_back();
  } else {
    body.replace(at + quoted.size(), end - at - quoted.size(), value);
  }
  return "{" + body + "}";
}

TEST(FavoriteEventReader, RequiredMembersAndTheirTypes) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Version 1.0 and 1e0 equal one but are not integer tokens, so they are refused. The 1e400 rows
  // parse as JSON and must fail on the member's type or finiteness instead. A form feed is not
  // JSON white space, unlike the space, tab, carriage return and line feed in the accepted row.
  // The repeated rank row cuts off the opening brace with substr(1) to splice its own members in
  // front.
  const std::vector<Case> cases = {
    {with_member("rank", "2.5"), true},
    {with_member("schemaVersion", "1.0"), false},
    {with_member("schemaVersion", "1e0"), false},
    {with_member("schemaVersion", "\"1\""), false},
    {with_member("schemaVersion", "2"), false},
    {with_member("schemaVersion", ""), false},
    {with_member("rank", ""), false},
    {with_member("rank", "\"1\""), false},
    {with_member("rank", "null"), false},
    {with_member("rank", "1e400"), false},
    {with_member("rank", "-1e400"), false},
    {with_member("schemaVersion", "1e400"), false},
    {with_member("eventId", "1e400"), false},
    {with_member("eventId", ""), false},
    {with_member("eventId", "5"), false},
    {with_member("favoriteId", ""), false},
    {with_member("path", "null"), false},
    {with_member("kind", "\"Note\""), false},
    {with_member("kind", "\"file\""), false},
    {with_member("kind", ""), false},
    {with_member("event", ""), false},
    {with_member("event", "true"), false},
    {with_member("device", ""), true},
    {with_member("basedOn", ""), true},
    {with_member("createdAt", ""), true},
    {"\xEF\xBB\xBF" + with_member("rank", "2.5"), false},
    {with_member("rank", "2.5") + " x", false},
    {with_member("rank", "2.5") + " \t\r\n", true},
    {with_member("rank", "2.5") + "\f", false},
    {R"({"rank":1,"rank":2,)" + with_member("rank", "").substr(1), false},
    {"[" + with_member("rank", "2.5") + "]", false},
    {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_favorite_event(c.text).has_value(), c.accepted) << c.text;
  }
}

TEST(FavoriteEventReader, LenientMembers) {
  struct Case {
    std::string key, value;
    std::function<void(const FavoriteEvent&)> check;
  };
  // The rows for createdAt include both ends of the signed 64-bit range and the value one step
  // beyond each, which reads as 0. A number with a point or exponent also reads as 0, even when it
  // is whole. For rank, the check on -0 accepts either zero, while the one on -0.0 insists on the
  // sign.
  const std::vector<Case> cases = {
    {"rank", "3", [](const FavoriteEvent& e) {
       EXPECT_EQ(e.rank, 3.0);
       // An integer rank is accepted but becomes a double, so it is written back with a decimal
       // point.
       EXPECT_NE(favorite_event_to_json(e).find("\"rank\": 3.0,"), std::string::npos);
     }},
    {"rank", "10000000000000000", [](const FavoriteEvent& e) {
       // The integer is 1e16, the first power of ten past the plain form, so the rewritten text
       // differs from the one read.
       EXPECT_NE(favorite_event_to_json(e).find("\"rank\": 1e+16,"), std::string::npos);
     }},
    {"rank", "-0", [](const FavoriteEvent& e) { EXPECT_EQ(e.rank, 0.0); }},
    {"rank", "-0.0", [](const FavoriteEvent& e) { EXPECT_TRUE(std::signbit(e.rank)); }},
    {"createdAt", "12.0", [](const FavoriteEvent& e) { EXPECT_EQ(e.created_at, 0); }},
    {"createdAt", "12e0", [](const FavoriteEvent& e) { EXPECT_EQ(e.created_at, 0); }},
    {"createdAt", "\"12\"", [](const FavoriteEvent& e) { EXPECT_EQ(e.created_at, 0); }},
    {"createdAt", "-9223372036854775808", [](const FavoriteEvent& e) { EXPECT_EQ(e.created_at, INT64_MIN); }},
    {"createdAt", "9223372036854775807", [](const FavoriteEvent& e) { EXPECT_EQ(e.created_at, INT64_MAX); }},
    {"createdAt", "9223372036854775808", [](const FavoriteEvent& e) { EXPECT_EQ(e.created_at, 0); }},
    {"createdAt", "-9223372036854775809", [](const FavoriteEvent& e) { EXPECT_EQ(e.created_at, 0); }},
    {"basedOn", R"(["a",1,null,"b",{"c":"d"}])", [](const FavoriteEvent& e) {
       EXPECT_EQ(e.based_on, (std::vector<std::string>{"a", "b"}));
     }},
    {"basedOn", R"("a")", [](const FavoriteEvent& e) { EXPECT_TRUE(e.based_on.empty()); }},
    {"device", "3", [](const FavoriteEvent& e) { EXPECT_EQ(e.device, ""); }},
    {"event", R"("removed")", [](const FavoriteEvent& e) { EXPECT_TRUE(e.removed); }},
    {"event", R"("Removed")", [](const FavoriteEvent& e) { EXPECT_FALSE(e.removed); }},
    // An unknown event word does not remove; written again it becomes "changed" or "added".
    {"event", R"("renamed")", [](const FavoriteEvent& e) {
       EXPECT_FALSE(e.removed);
       EXPECT_NE(favorite_event_to_json(e).find("\"event\": \"changed\","), std::string::npos);
       FavoriteEvent first = e;
       first.based_on.clear();
       EXPECT_NE(favorite_event_to_json(first).find("\"event\": \"added\","), std::string::npos);
     }},
    // Numbers too large for a double: createdAt reads as 0, other members are ignored.
    {"createdAt", "1e400", [](const FavoriteEvent& e) {
       EXPECT_EQ(e.created_at, 0);
       EXPECT_EQ(e.path, "a.md");
     }},
    {"createdAt", "-" + std::string(400, '9'), [](const FavoriteEvent& e) { EXPECT_EQ(e.created_at, 0); }},
    {"basedOn", R"(["a",1e400,"b"])", [](const FavoriteEvent& e) {
       EXPECT_EQ(e.based_on, (std::vector<std::string>{"a", "b"}));
     }},
    {"device", "1e400", [](const FavoriteEvent& e) { EXPECT_EQ(e.device, ""); }},
    {"extra", R"([[1]])", [](const FavoriteEvent& e) { EXPECT_EQ(e.path, "a.md"); }},
    {"extra", R"({"at":1e999,"list":[null,-1e999]})", [](const FavoriteEvent& e) {
       // The ignored member mixes a genuine null with two huge numbers; the members after it must
       // keep their own values once the infinities are put back.
       EXPECT_EQ(e.path, "a.md");
       EXPECT_EQ(e.rank, 2.5);
       EXPECT_EQ(e.created_at, 7);
     }},
  };
  for (const auto& c : cases) {
    // The key "extra" is a marker, not a member name: its value is inserted under "zz" just after
    // the opening brace, since with_member can replace only members that already exist. Other keys
    // go straight to with_member.
    std::string text = c.key == "extra" ? with_member("rank", "2.5").insert(1, "\"zz\":" + c.value + ",") : with_member(c.key, c.value);
    auto event = parse_favorite_event(text);
    // ASSERT rather than EXPECT, because the check below dereferences the event. The first refused
    // text therefore ends the whole test.
    ASSERT_TRUE(event) << text;
    c.check(*event);
  }
}

TEST(FavoriteEventReader, NestingLimit) {
  auto nested = [](int levels) {
    // The event object itself is the first level.
    std::string inner = std::string(static_cast<std::size_t>(levels - 1), '[') +
                        std::string(static_cast<std::size_t>(levels - 1), ']');
    // Position 1 is just inside the opening brace, so the arrays sit directly in the event object:
    // nested(128) adds 127 of them.
    return with_member("rank", "2.5").insert(1, "\"deep\":" + inner + ",");
  };
  // The two calls straddle the limit: 128 levels are still read, and one more rejects the whole
  // event even though nothing uses the deep member.
  EXPECT_TRUE(parse_favorite_event(nested(128)));
  EXPECT_FALSE(parse_favorite_event(nested(129)));
}

TEST(FavoriteEventReader, FailedReadGivesNothing) {
  EXPECT_FALSE(read_favorite_event_file(std::unexpected(StorageError::not_found("x"))));
  // The plain string converts to a successful read result, whose bytes are then parsed as usual.
  EXPECT_TRUE(read_favorite_event_file(with_member("rank", "1")));
}

}  // namespace
}  // namespace mf
