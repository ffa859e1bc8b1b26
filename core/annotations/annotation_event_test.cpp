/*
 * Pins down the file format of annotation events from both sides. The writer is compared byte for
 * byte with whole expected texts, and what it writes must read back as an equal event. The reader
 * is then run over a table of small variations of one valid "created" file, each changing a member
 * or two, which shows which faults reject a file and which only reset a field. The event builder
 * serves the writer's tests, and the text builders serve the reader's table. The tests work on
 * strings in memory and touch no storage.
 */
#include "core/annotations/annotation_event.h"

#include <gtest/gtest.h>

#include <functional>

namespace mf {

// Readable failure output.
void PrintTo(const AnnotationEvent& e, std::ostream* os) { *os << annotation_event_to_json(e); }

namespace {

// An event with every body field set. Its strings hold a double quote, a line feed, a tab, a
// backslash and Korean text, so the expected bytes show which characters are escaped and which are
// written as they are. It carries no relink anchor.
AnnotationEvent created_event() {
  AnnotationEvent e;
  e.event_id = "01J00000000000000000000002";
  e.annotation_id = "01J00000000000000000000001";
  e.event = "created";
  e.device = "mobile";
  e.created_at = 1718000000123;
  e.body = AnnotationBody{
      .path = "노트/일기.md",
      .content_hash = std::string(64, 'a'),
      .kind = AnnotationKind::Suggestion,
      .anchor = {.quote = "오늘은 \"맑음\"", .prefix = "\n", .suffix = "\t<b>", .position = 12},
      .comment = "고쳐 주세요\\",
      .suggestion = "오늘은 흐림",
  };
  return e;
}

// Compares whole texts, so a change in key order, indentation, escaping or the final line feed
// fails here. Such a change alters the files that other clients read, not just this test.
TEST(AnnotationEventJson, GoldenBytes) {
  EXPECT_EQ(annotation_event_to_json(created_event()),
            "{\n"
            "  \"anchor\": {\n"
            "    \"position\": 12,\n"
            "    \"prefix\": \"\\n\",\n"
            "    \"quote\": \"오늘은 \\\"맑음\\\"\",\n"
            "    \"suffix\": \"\\t<b>\"\n"
            "  },\n"
            "  \"annotationId\": \"01J00000000000000000000001\",\n"
            "  \"author\": {\n"
            "    \"type\": \"human\"\n"
            "  },\n"
            "  \"basedOn\": [],\n"
            "  \"comment\": \"고쳐 주세요\\\\\",\n"
            "  \"createdAt\": 1718000000123,\n"
            "  \"device\": \"mobile\",\n"
            "  \"document\": {\n"
            "    \"contentHash\": \"" + std::string(64, 'a') + "\",\n"
            "    \"fileName\": \"일기.md\",\n"
            "    \"path\": \"노트/일기.md\"\n"
            "  },\n"
            "  \"event\": \"created\",\n"
            "  \"eventId\": \"01J00000000000000000000002\",\n"
            "  \"schemaVersion\": 1,\n"
            "  \"suggestion\": \"오늘은 흐림\",\n"
            "  \"type\": \"suggestion\"\n"
            "}\n");

  // What this program writes: a change without body or anchor.
  AnnotationEvent resolved;
  resolved.event_id = "01J00000000000000000000003";
  // The lower-case "j" has to come out as it went in: the writer does not normalize ids.
  resolved.annotation_id = "01j00000000000000000000001";
  resolved.event = "resolved";
  // The list keeps its order, and the slash in "a/b" is written without a backslash.
  resolved.based_on = {"01J00000000000000000000002", "a/b"};
  resolved.device = "desktop";
  // createdAt is signed, so a time before the epoch is written as a plain negative number.
  resolved.created_at = -5;
  EXPECT_EQ(annotation_event_to_json(resolved),
            "{\n"
            "  \"annotationId\": \"01j00000000000000000000001\",\n"
            "  \"basedOn\": [\n"
            "    \"01J00000000000000000000002\",\n"
            "    \"a/b\"\n"
            "  ],\n"
            "  \"createdAt\": -5,\n"
            "  \"device\": \"desktop\",\n"
            "  \"event\": \"resolved\",\n"
            "  \"eventId\": \"01J00000000000000000000003\",\n"
            "  \"schemaVersion\": 1\n"
            "}\n");

  AnnotationEvent relinked = resolved;
  relinked.event = "relinked";
  relinked.based_on.clear();
  relinked.relink_anchor = AnnotationAnchor{.quote = std::string("x\x01", 2), .prefix = "", .suffix = "", .position = 4294967295u};
  EXPECT_EQ(annotation_event_to_json(relinked),
            "{\n"
            "  \"anchor\": {\n"
            "    \"position\": 4294967295,\n"
            "    \"prefix\": \"\",\n"
            "    \"quote\": \"x\\u0001\",\n"
            "    \"suffix\": \"\"\n"
            "  },\n"
            "  \"annotationId\": \"01j00000000000000000000001\",\n"
            "  \"basedOn\": [],\n"
            "  \"createdAt\": -5,\n"
            "  \"device\": \"desktop\",\n"
            "  \"event\": \"relinked\",\n"
            "  \"eventId\": \"01J00000000000000000000003\",\n"
            "  \"schemaVersion\": 1\n"
            "}\n");

  // Both a body and a relink anchor: one "anchor", the relink anchor.
  AnnotationEvent both = created_event();
  // The body's anchor has position 12 and this one position 1, so the text found below can only
  // come from the relink anchor.
  both.relink_anchor = AnnotationAnchor{.quote = "new", .prefix = "", .suffix = "", .position = 1};
  std::string text = annotation_event_to_json(both);
  EXPECT_NE(text.find("  \"anchor\": {\n    \"position\": 1,\n    \"prefix\": \"\",\n    \"quote\": \"new\",\n"),
            std::string::npos);

  // Written and read again, every field read stays.
  AnnotationEvent no_suggestion = created_event();
  // Without a suggestion the key must be missing altogether, not null.
  no_suggestion.body->suggestion.reset();
  // A path without a slash must be used whole as the file name.
  no_suggestion.body->path = "top.md";
  EXPECT_NE(annotation_event_to_json(no_suggestion).find("\"fileName\": \"top.md\""), std::string::npos);
  // The colon is part of the search because the text "suggestion" also occurs as the value of
  // "type".
  EXPECT_EQ(annotation_event_to_json(no_suggestion).find("\"suggestion\":"), std::string::npos);
  AnnotationEvent unknown = resolved;
  // The reader compares event words exactly, so the capital makes this an unknown word. It must be
  // kept as it is, not turned into "resolved".
  unknown.event = "Resolved";
  // The event with both anchors is left out because it cannot come back equal: read as "created",
  // it would have the relink anchor inside its body and no relink_anchor.
  for (const AnnotationEvent& e : {created_event(), no_suggestion, resolved, relinked, unknown}) {
    EXPECT_EQ(parse_annotation_event(annotation_event_to_json(e)), e) << e.event;
  }
}

TEST(AnnotationEventName, SuffixAfterTheEventId) {
  EXPECT_EQ(annotation_event_file_name("01J00000000000000000000003"), "01J00000000000000000000003.annotation.json");
}

// Matching is exact, so another letter case or an empty text gives no kind instead of falling back
// to Comment.
TEST(AnnotationKindText, ExactWords) {
  EXPECT_EQ(parse_annotation_kind("comment"), AnnotationKind::Comment);
  EXPECT_EQ(parse_annotation_kind("suggestion"), AnnotationKind::Suggestion);
  EXPECT_EQ(parse_annotation_kind("question"), AnnotationKind::Question);
  EXPECT_EQ(parse_annotation_kind("Comment"), std::nullopt);
  EXPECT_EQ(parse_annotation_kind(""), std::nullopt);
  // Ties the two switchovers together: a word changed in only one of the two functions fails here.
  // A new kind has to be added to this list by hand.
  for (AnnotationKind k : {AnnotationKind::Comment, AnnotationKind::Suggestion, AnnotationKind::Question}) {
    EXPECT_EQ(parse_annotation_kind(annotation_kind_name(k)), k);
  }
}

// A created event's file text with members replaced or added ("" removes one).
std::string created_with_all(std::vector<std::pair<std::string_view, std::string_view>> changes) {
  // The values are raw JSON text, so a string value brings its own quotes, as in "\"c\"". That
  // lets a case put in a number, null or a malformed token. The unchanged list is a valid
  // "created" event without a suggestion.
  std::vector<std::pair<std::string, std::string>> members = {
      {"annotationId", "\"A\""},
      {"anchor", R"({"position": 3, "prefix": "p", "quote": "q", "suffix": "s"})"},
      {"basedOn", "[]"},
      {"comment", "\"c\""},
      {"createdAt", "7"},
      {"device", "\"mobile\""},
      {"document", R"({"contentHash": "h", "fileName": "n.md", "path": "n.md"})"},
      {"event", "\"created\""},
      {"eventId", "\"E\""},
      {"schemaVersion", "1"},
      {"type", "\"comment\""},
  };
  // Changes are applied in turn, so a later one sees the result of those before it.
  for (const auto& [key, value] : changes) {
    bool found = false;
    for (auto it = members.begin(); it != members.end();) {
      if (it->first == key) {
        found = true;
        if (value.empty()) {
          it = members.erase(it);
          // erase has already returned the next element, so the increment below must be skipped;
          // otherwise one member would be passed over.
          continue;
        }
        it->second = std::string(value);
      }
      ++it;
    }
    // A key not in the list is added at the end, which is how "suggestion" and "extra" get in.
    // Removing a key that is not there does nothing.
    if (!found && !value.empty()) members.emplace_back(std::string(key), std::string(value));
  }
  std::string text = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Each member but the first brings its comma in front, so none trails at the end, which JSON
    // would not allow.
    text += (i ? ", \"" : "\"") + members[i].first + "\": " + members[i].second;
  }
  // The text ends in a line feed, so in the "two values" case the extra {} follows white space and
  // is a second value, not a broken first one.
  return text + "}\n";
}

std::string created_with(std::string_view key, std::string_view value) { return created_with_all({{key, value}}); }

// Each case gives a file text and either a check on the event read or `skipped`. A new rule for
// the reader needs one more row here.
TEST(ParseAnnotationEvent, ReaderRules) {
  struct Case {
    std::string label;
    std::string text;
    // Checks the event read; none: the file is skipped.
    std::optional<std::function<void(const AnnotationEvent&)>> check;
  };
  // Wraps a check so that its presence means the file must be accepted. With an empty lambda,
  // acceptance is all that is tested.
  auto read = [](auto check) { return std::optional<std::function<void(const AnnotationEvent&)>>(check); };
  const std::nullopt_t skipped = std::nullopt;
  // The expected anchor is taken by value and copied into the returned lambda, which runs only
  // later, in the loop over the cases.
  const auto anchor_is = [](AnnotationAnchor expected) {
    return [=](const AnnotationEvent& e) {
      // A fatal assertion leaves just this lambda, which is enough to keep the next line from
      // reading a body that is not there.
      ASSERT_TRUE(e.body);
      EXPECT_EQ(e.body->anchor, expected);
    };
  };
  // Several rows sit on a limit. Position 4294967295 is kept and 4294967296 becomes 0. A createdAt
  // of 9223372036854775808 is one above the signed 64-bit maximum and becomes 0, while
  // -9223372036854775808 is the minimum and is kept. 7.0 and 7e3 are whole in value but not
  // written as integers, so they give 0 too. 1e400 fits no double, yet must not cost the whole
  // file; 01e400 is refused because JSON allows no leading zero.
  const std::vector<Case> cases = {
      {"a whole created event", created_with("suggestion", "\"s2\""), read([](const AnnotationEvent& e) {
         EXPECT_EQ(e.event_id, "E");
         EXPECT_EQ(e.annotation_id, "A");
         EXPECT_EQ(e.event, "created");
         EXPECT_EQ(e.device, "mobile");
         EXPECT_EQ(e.created_at, 7);
         ASSERT_TRUE(e.body);
         EXPECT_EQ(e.body->path, "n.md");
         EXPECT_EQ(e.body->content_hash, "h");
         EXPECT_EQ(e.body->kind, AnnotationKind::Comment);
         // The order here is quote, prefix, suffix, position, unlike the key order in the file
         // text, so swapped fields would show.
         EXPECT_EQ(e.body->anchor, (AnnotationAnchor{"q", "p", "s", 3}));
         EXPECT_EQ(e.body->comment, "c");
         EXPECT_EQ(e.body->suggestion, "s2");
         // A "created" event's anchor belongs to its body alone.
         EXPECT_FALSE(e.relink_anchor);
       })},
      {"no schemaVersion", created_with("schemaVersion", ""), read([](const AnnotationEvent&) {})},
      {"schemaVersion 2", created_with("schemaVersion", "2"), read([](const AnnotationEvent&) {})},
      {"schemaVersion a string", created_with("schemaVersion", "\"1\""), read([](const AnnotationEvent&) {})},
      {"no document", created_with("document", ""), skipped},
      {"a document without a string path", created_with("document", R"({"path": 1})"), skipped},
      {"a document that is a string", created_with("document", R"("n.md")"), skipped},
      {"an unknown type", created_with("type", "\"note\""), skipped},
      {"a type in capitals", created_with("type", "\"Comment\""), skipped},
      {"no type", created_with("type", ""), skipped},
      {"an anchor whose quote is not a string", created_with("anchor", R"({"quote": 5})"), skipped},
      {"no anchor", created_with("anchor", ""), skipped},
      {"a negative position", created_with("anchor", R"({"quote": "q", "position": -1})"), read(anchor_is({"q", "", "", 0}))},
      {"a position with a fraction", created_with("anchor", R"({"quote": "q", "position": 3.0})"), read(anchor_is({"q", "", "", 0}))},
      {"a position of 2^32", created_with("anchor", R"({"quote": "q", "position": 4294967296})"), read(anchor_is({"q", "", "", 0}))},
      {"a position of 2^32 - 1", created_with("anchor", R"({"quote": "q", "position": 4294967295})"),
       read(anchor_is({"q", "", "", 4294967295u}))},
      {"a position as text", created_with("anchor", R"({"quote": "q", "position": "3"})"), read(anchor_is({"q", "", "", 0}))},
      {"a prefix that is not a string", created_with("anchor", R"({"quote": "q", "prefix": null, "suffix": 2})"),
       read(anchor_is({"q", "", "", 0}))},
      {"a contentHash that is not a string", created_with("document", R"({"path": "n.md", "contentHash": 3})"),
       read([](const AnnotationEvent& e) { EXPECT_EQ(e.body->content_hash, ""); })},
      {"a suggestion that is not a string", created_with("suggestion", "null"),
       read([](const AnnotationEvent& e) { EXPECT_EQ(e.body->suggestion, std::nullopt); })},
      {"a comment that is not a string", created_with("comment", "[]"),
       read([](const AnnotationEvent& e) { EXPECT_EQ(e.body->comment, ""); })},
      {"a createdAt with a fraction", created_with("createdAt", "7.0"), read([](const AnnotationEvent& e) { EXPECT_EQ(e.created_at, 0); })},
      {"a createdAt with an exponent", created_with("createdAt", "7e3"), read([](const AnnotationEvent& e) { EXPECT_EQ(e.created_at, 0); })},
      {"a createdAt beyond 64 bits", created_with("createdAt", "9223372036854775808"),
       read([](const AnnotationEvent& e) { EXPECT_EQ(e.created_at, 0); })},
      {"a negative createdAt", created_with("createdAt", "-9223372036854775808"),
       read([](const AnnotationEvent& e) { EXPECT_EQ(e.created_at, INT64_MIN); })},
      {"a createdAt too large for a double", created_with("createdAt", "1e400"),
       read([](const AnnotationEvent& e) { EXPECT_EQ(e.created_at, 0); })},
      {"an integer createdAt too large for a double", created_with("createdAt", std::string(400, '9')),
       read([](const AnnotationEvent& e) { EXPECT_EQ(e.created_at, 0); })},
      {"a tiny createdAt", created_with("createdAt", "-1e-400"), read([](const AnnotationEvent& e) { EXPECT_EQ(e.created_at, 0); })},
      {"a position too large for a double", created_with("anchor", R"({"quote": "q", "position": -0.5e+999})"),
       read(anchor_is({"q", "", "", 0}))},
      {"an unknown member too large for a double", created_with("extra", R"([1, {"x": 12E+9999}, "1e400"])"),
       read([](const AnnotationEvent& e) { EXPECT_EQ(e.created_at, 7); })},
      {"a quote too large for a double is no string", created_with("anchor", R"({"quote": 1e400})"), skipped},
      {"a malformed number stays malformed", created_with("createdAt", "01e400"), skipped},
      {"basedOn with other elements", created_with("basedOn", R"(["x", 1, null, "y", ["z"]])"),
       read([](const AnnotationEvent& e) { EXPECT_EQ(e.based_on, (std::vector<std::string>{"x", "y"})); })},
      {"basedOn that is not an array", created_with("basedOn", R"("x")"),
       read([](const AnnotationEvent& e) { EXPECT_TRUE(e.based_on.empty()); })},
      {"a device that is not a string", created_with("device", "1"), read([](const AnnotationEvent& e) { EXPECT_EQ(e.device, ""); })},
      {"no event", created_with("event", ""), skipped},
      {"no eventId", created_with("eventId", ""), skipped},
      {"an annotationId that is not a string", created_with("annotationId", "1"), skipped},
      {"a relinked event keeps its anchor", created_with("event", "\"relinked\""), read([](const AnnotationEvent& e) {
         // The text still has document, type and comment, but only the word "created" makes the
         // reader build a body.
         EXPECT_FALSE(e.body);
         EXPECT_EQ(e.relink_anchor, (AnnotationAnchor{"q", "p", "s", 3}));
       })},
      {"a relinked event without an anchor", created_with_all({{"event", "\"relinked\""}, {"anchor", ""}}),
       read([](const AnnotationEvent& e) { EXPECT_FALSE(e.relink_anchor); })},
      {"a relinked event with an anchor that has no quote",
       created_with_all({{"event", "\"relinked\""}, {"anchor", R"({"position": 1})"}}),
       read([](const AnnotationEvent& e) { EXPECT_FALSE(e.relink_anchor); })},
      {"a resolved event keeps no anchor or body", created_with("event", "\"resolved\""), read([](const AnnotationEvent& e) {
         // This file also holds a valid anchor and document, so both are left out because of the
         // event word, not because they are unusable.
         EXPECT_FALSE(e.body);
         EXPECT_FALSE(e.relink_anchor);
       })},
      {"a resolved event needs no body", R"({"event": "resolved", "eventId": "E", "annotationId": "A"})",
       read([](const AnnotationEvent& e) {
         // The three required strings are enough; the other fields take their empty values.
         EXPECT_EQ(e.event, "resolved");
         EXPECT_EQ(e.device, "");
         EXPECT_EQ(e.created_at, 0);
       })},
      {"an unknown word is kept", R"({"event": "archived", "eventId": "E", "annotationId": "A"})",
       read([](const AnnotationEvent& e) { EXPECT_EQ(e.event, "archived"); })},
      {"not an object", R"(["created"])", skipped},
      {"two values", created_with("event", "\"resolved\"") + "{}", skipped},
      {"white space after the value", created_with("event", "\"resolved\"") + " \t\r\n", read([](const AnnotationEvent&) {})},
      {"a byte-order mark", "\xEF\xBB\xBF" + created_with("event", "\"resolved\""), skipped},
      {"a repeated key", R"({"event": "resolved", "eventId": "E", "annotationId": "A", "eventId": "F"})", skipped},
      {"empty", "", skipped},
      {"nested too deep", created_with("extra", std::string(200, '[') + std::string(200, ']')), skipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto event = parse_annotation_event(c.text);
    // Compares acceptance first, so a file wrongly accepted or wrongly skipped is reported with
    // its text, under the label traced above.
    EXPECT_EQ(event.has_value(), c.check.has_value()) << c.text;
    // Both tests are needed: after a mismatch, one of the two is empty and must not be
    // dereferenced.
    if (event && c.check) (*c.check)(*event);
  }
  // A read that failed gives no event, just as an unusable file does.
  EXPECT_FALSE(read_annotation_event_file(std::unexpected(StorageError::not_found("x"))));
  // With no changes the base text itself must be valid; otherwise the skipped cases could pass for
  // the wrong reason.
  EXPECT_TRUE(read_annotation_event_file(created_with_all({})));
}

}  // namespace
}  // namespace mf
