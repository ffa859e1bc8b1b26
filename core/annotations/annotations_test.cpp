/*
 * Checks how annotations are placed in a text, listed from event files and changed by new ones.
 * The anchor cases pass literal texts and hashes straight to the search, with no storage behind
 * them. The vault tests write event files first, then list them against a text, or append a change
 * and compare the stored bytes. They share the fixture's storage, a manual clock and a flag for
 * the file window. A session is put together anew for each call, so the flag or the clock has to
 * be set before the call it should affect.
 */
#include "core/annotations/annotations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/base/ulid.h"
#include "core/workspace/vault_test_fixture.h"

namespace mf {

// Readable failure output.
void PrintTo(const Annotation& a, std::ostream* os) { *os << annotation_to_json(a).dump(); }

namespace {

using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// Half-open and in UTF-16 units: "world" in "hello world" is 6 to 11, the end being one past the
// last unit.
Range range(std::uint64_t from, std::uint64_t to) { return std::pair{from, to}; }

// Runs one table through both ways of placing an anchor: directly at its position when the hashes
// agree, and by searching for the quote. The name of a failing case is printed, and the remaining
// cases still run.
TEST(RelocateAnchor, FindsThePassage) {
  struct Case {
    std::string name;
    std::string text;
    bool same_text;  // the text is the one the anchor was taken on
    // Filled in the order quote, prefix, suffix, position. The position counts UTF-16 units, not
    // bytes, so Korean letters count one each and the emoji two.
    AnnotationAnchor anchor;
    Range expected;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  // Three cases traced. In "ab ab ab ab" the quote starts at 0, 3, 6 and 9; position 7 is one away
  // from 6 and two from 9, so the answer is 6 to 8. In "1ab2 3ab4 1ab4" only the last "ab" has 1
  // before it and 4 after it, so 11 wins although 1 is nearer to position 0. In "aaaa" only the
  // start at 1 has an "a" on both sides; a search that jumped past each match would try 0 and 2
  // and find nothing.
  const std::vector<Case> cases = {
      {"unchanged text, the quote at its position", "hello world", true, {"world", "", "", 6}, range(6, 11)},
      {"unchanged text: no search, the prefix is not looked at", "hello world", true, {"world", "zzz", "zzz", 6},
       range(6, 11)},
      {"unchanged text, empty quote: the empty range at the position", "hello", true, {"", "", "", 2}, range(2, 2)},
      {"unchanged text, empty quote at the end", "hello", true, {"", "", "", 5}, range(5, 5)},
      {"unchanged text, position beyond the end", "hello", true, {"", "", "", 6}, std::nullopt},
      {"unchanged text, position beyond the end, no search either", "hello", true, {"he", "", "", 9}, std::nullopt},
      {"unchanged text, position inside a character of two units", emoji + "ab", true, {"ab", "", "", 1}, std::nullopt},
      {"unchanged text, the quote moved: searched", "xx hello", true, {"hello", "", "", 0}, range(3, 8)},
      {"unchanged text, the quote moved, empty quote: nothing", "xx", true, {"", "", "", 9}, std::nullopt},
      {"edited text, empty quote: nothing", "hello", false, {"", "", "", 0}, std::nullopt},
      {"edited text, the nearest occurrence", "ab ab ab ab", false, {"ab", "", "", 7}, range(6, 8)},
      {"edited text, equally near before and after: the earlier", "ab.ab.ab", false, {"ab", "", "", 4}, range(3, 5)},
      {"edited text, only with another prefix: orphaned", "x ab", false, {"ab", "y ", "", 2}, std::nullopt},
      {"edited text, prefix and suffix pick the occurrence", "1ab2 3ab4 1ab4", false, {"ab", "1", "4", 0},
       range(11, 13)},
      {"a prefix longer than the text before", "ab", false, {"ab", "xab", "", 0}, std::nullopt},
      {"overlapping occurrences count", "aaaa", false, {"aa", "a", "a", 0}, range(1, 3)},
      {"offsets count UTF-16 units", emoji + "quote", false, {"quote", "", "", 0}, range(2, 7)},
      {"a quote of two-unit characters", "가" + emoji + emoji, false, {emoji + emoji, "가", "", 0}, range(1, 5)},
      {"Korean text", "오늘은 맑음. 내일은 맑음", false, {"맑음", "내일은 ", "", 12}, range(12, 14)},
      {"not found", "hello", false, {"bye", "", "", 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The current hash is taken from the case's own text, so passing it twice means unchanged
    // text. No text in the table is "other", so that hash always stands for an edited one.
    const std::string hash = content_hash_hex(c.text);
    EXPECT_EQ(relocate_anchor(c.text, hash, c.same_text ? hash : content_hash_hex("other"), c.anchor), c.expected)
        << c.name;
  }
  // An empty current or stored hash never counts as the same text.
  EXPECT_EQ(relocate_anchor("hello", "", "", {"", "", "", 1}), std::nullopt);
  // The quote does stand at 3, so treating two empty hashes as equal would give 3 to 5. Only the
  // search looks at the prefix "zz", and it finds none.
  EXPECT_EQ(relocate_anchor("ab ab", "", "", {"ab", "zz", "", 3}), std::nullopt);
  // The well-known digest of "abc" pins the algorithm and the lower-case form. Stored hashes are
  // compared as text, so another spelling would make unchanged notes look edited.
  EXPECT_EQ(content_hash_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Builds events in memory and writes them as files, so the tests go through the same reading path
// as events that came from another device.
class AnnotationsTest : public VaultFixture {
 protected:
  // Read by session() at the time of the call; a test that sets it affects only sessions made
  // afterwards.
  bool file_window = false;
  // Stands still until a test advances it, which lets the createdAt values in written files be
  // compared exactly.
  ManualClock clock{1718000000000};

  // Holds a reference to the fixture's storage and a pointer to its clock, so a session must not
  // outlive the test object.
  AnnotationSession session() { return {s(), file_window, &clock}; }

  // The file name comes from the event id, so two events with the same id would go to the same
  // file.
  void put_event(const AnnotationEvent& e) {
    put(".mirefolio/annotations/" + annotation_event_file_name(e.event_id), annotation_event_to_json(e));
  }
  // An empty hash never counts as the same text, so an event made with the default is placed by
  // searching. The creation time differs from the fixture clock's, which keeps stored times apart
  // from those of newly written events.
  static AnnotationEvent created(std::string id, std::string annotation, std::string path, AnnotationAnchor anchor,
                                 std::string hash = "", AnnotationKind kind = AnnotationKind::Comment) {
    AnnotationEvent e;
    e.event_id = std::move(id);
    e.annotation_id = std::move(annotation);
    e.event = "created";
    e.device = "mobile";
    e.created_at = 1717000000000;
    // The markup and the Korean letter in the comment show that the text comes back from the
    // listing unescaped and unchanged.
    e.body = AnnotationBody{.path = std::move(path), .content_hash = std::move(hash), .kind = kind,
                            .anchor = std::move(anchor), .comment = "<b>말</b>", .suggestion = std::nullopt};
    return e;
  }
  // Makes any event other than "created": it has no body, and the relink anchor is set only where
  // a test passes one.
  static AnnotationEvent change(std::string id, std::string annotation, std::string word,
                                std::vector<std::string> based_on,
                                std::optional<AnnotationAnchor> relink = std::nullopt) {
    AnnotationEvent e;
    e.event_id = std::move(id);
    e.annotation_id = std::move(annotation);
    e.event = std::move(word);
    e.based_on = std::move(based_on);
    e.device = "mobile";
    e.relink_anchor = std::move(relink);
    return e;
  }
  // Names of everything directly in the annotations folder. A missing folder gives an empty list,
  // because the directory iterator would throw on it. The names are sorted since the iterator
  // promises no order and the tests pick files by index.
  std::vector<std::string> event_files() const {
    std::vector<std::string> names;
    if (!has(".mirefolio/annotations")) return names;
    for (const auto& e : std::filesystem::directory_iterator(os(".mirefolio/annotations"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Uses EXPECT, not ASSERT, because ASSERT returns without a value and this function must return
  // one. After a failure the caller gets an empty list, so tests that index into the result check
  // its size first.
  std::vector<Annotation> listed(std::string_view note, std::string_view text) {
    auto annotations = document_annotations(session(), parse_vault_path(note).value(), text);
    EXPECT_TRUE(annotations) << error_text(annotations.error());
    return annotations ? *annotations : std::vector<Annotation>{};
  }
};

// A vault without the annotations folder is an ordinary empty result, not an error, and so is an
// empty folder.
TEST_F(AnnotationsTest, NoFolderOrNoAnnotationsGiveNone) {
  EXPECT_TRUE(listed("n.md", "text").empty());
  mkdir(".mirefolio/annotations");
  EXPECT_TRUE(listed("n.md", "text").empty());
}

// One note with events of many kinds, compared as a whole list, so a missing, extra or misordered
// annotation fails the test as much as a wrong field.
TEST_F(AnnotationsTest, TheNotesAnnotationsPlacedInItsText) {
  // In UTF-16 units the second line starts at 4. "맑음" stands at 8 and again at 16, and "내일도" at
  // 12; the expected ranges below follow from this.
  const std::string text = "첫 줄\n오늘은 맑음. 내일도 맑음.\n";
  const std::string hash = content_hash_hex(text);
  // Open, in the text it was taken on.
  put_event(created("01A", "A1", "일기.md", {"맑음", "오늘은 ", ". ", 8}, hash));
  // Resolved: no range, even though its passage is gone.
  put_event(created("01B", "A2", "일기.md", {"사라진 글", "", "", 0}, hash, AnnotationKind::Question));
  put_event(change("01C", "A2", "resolved", {"01B"}));
  // Edited since: the quote is searched with its prefix.
  put_event(created("01D", "A3", "일기.md", {"맑음", "내일도 ", "", 3}, content_hash_hex("older")));
  // Open and gone: orphaned.
  put_event(created("01E", "A4", "일기.md", {"흐림", "", "", 0}, hash));
  // Applied: no range.
  put_event(created("01F", "A5", "일기.md", {"맑음", "", "", 8}, hash, AnnotationKind::Suggestion));
  put_event(change("01G", "A5", "applied", {"01F"}));
  // Relinked: the new anchor, always searched (here it would be wrong at its stored position).
  put_event(created("01H", "A6", "일기.md", {"첫", "", "", 0}, hash));
  put_event(change("01I", "A6", "relinked", {"01H"}, AnnotationAnchor{"줄", "첫 ", "", 0}));
  // A new anchor that stands at its position in the same text but without its prefix: searched, not
  // taken on trust.
  put_event(created("01Q", "A6b", "일기.md", {"첫", "", "", 0}, hash));
  put_event(change("01R", "A6b", "relinked", {"01Q"}, AnnotationAnchor{"첫", "없는 앞", "", 0}));
  // Another note's, one in another letter case, and one in NFD: only the NFD one is this note's.
  put_event(created("01J", "A7", "other.md", {"맑음", "", "", 8}, hash));
  put_event(created("01K", "A8", "일기.MD", {"맑음", "", "", 8}, hash));
  // Written as escapes because the decomposed name looks the same on screen as the composed one. A
  // comparison byte by byte would leave A9 out.
  put_event(created("01L", "A9", "\xE1\x84\x8B\xE1\x85\xB5\xE1\x86\xAF\xE1\x84\x80\xE1\x85\xB5.md", {"맑음", "", "", 8}, hash));
  // Two created events: the smaller event id gives everything.
  AnnotationEvent later = created("01N", "B1", "일기.md", {"내일도", "", "", 0}, hash, AnnotationKind::Question);
  later.device = "tablet";
  // Written before the event with the smaller id, so that the id and not the order of writing has
  // to decide.
  put_event(later);
  AnnotationEvent earlier = created("01M", "B1", "일기.md", {"첫", "", "", 0}, hash);
  // The later event has no suggestion, so finding this one in the result shows which event the
  // content was taken from.
  earlier.body->suggestion = "둘째";
  earlier.created_at = 5;
  put_event(earlier);
  // A created path that is no vault path.
  put_event(created("01O", "B2", "/일기.md", {"첫", "", "", 0}, hash));
  // Events without a created event.
  put_event(change("01P", "B3", "resolved", {"x"}));

  // Expected value for an open annotation with the texts and times that created() fills in.
  // Orphaned follows from a missing start, which is right only while the state is open; the
  // resolved and applied ones below have to set it back to false.
  auto open = [](std::string id, AnnotationKind kind, std::string quote, std::optional<std::uint64_t> from,
                 std::optional<std::uint64_t> to, std::vector<std::string> heads) {
    Annotation a;
    a.id = std::move(id);
    a.kind = kind;
    a.comment = "<b>말</b>";
    a.quote = std::move(quote);
    a.from = from;
    a.to = to;
    a.orphaned = !from;
    a.created_ms = 1717000000000;
    a.device = "mobile";
    a.heads = std::move(heads);
    return a;
  };
  const auto C = AnnotationKind::Comment, Q = AnnotationKind::Question, S = AnnotationKind::Suggestion;
  // Its passage is not in the text either, yet it is not orphaned: only open annotations are
  // searched for.
  Annotation a2 = open("A2", Q, "사라진 글", std::nullopt, std::nullopt, {"01C"});
  a2.state = AnnotationState::Resolved;
  a2.orphaned = false;
  Annotation a5 = open("A5", S, "맑음", std::nullopt, std::nullopt, {"01G"});
  a5.state = AnnotationState::Applied;
  a5.orphaned = false;
  Annotation a9 = open("A9", C, "맑음", 8, 10, {"01L"});
  // Neither created event is based on the other, so both are heads, the greater id first. The
  // content still comes from 01M, the smaller id, so the first head is not where to look for it.
  Annotation b1 = open("B1", C, "첫", 0, 1, {"01N", "01M"});
  b1.suggestion = "둘째";
  b1.created_ms = 5;
  // Sorted by id as text, so "A6" comes before "A6b". A3 is at 16 although the quote at 8 is
  // nearer to its position 3, because only the later one follows "내일도 ". A7, A8, B2 and B3 must
  // not appear.
  const std::vector<Annotation> expected = {
      open("A1", C, "맑음", 8, 10, {"01A"}), a2, open("A3", C, "맑음", 16, 18, {"01D"}),
      open("A4", C, "흐림", std::nullopt, std::nullopt, {"01E"}), a5, open("A6", C, "줄", 2, 3, {"01I"}),
      open("A6b", C, "첫", std::nullopt, std::nullopt, {"01R"}), a9,
      b1,
  };
  // The note's path in NFC; the A9 event names it in NFD.
  EXPECT_EQ(listed("일기.md", text), expected);
}

// One bad file must not hide the good ones: the listing succeeds and leaves out just what it
// cannot use.
TEST_F(AnnotationsTest, UnreadableAndForeignFilesAreSkipped) {
  const std::string text = "a quote here";
  put_event(created("01A", "A1", "n.md", {"quote", "", "", 2}, content_hash_hex(text)));
  put(".mirefolio/annotations/01B.annotation.json", "{not json");
  put(".mirefolio/annotations/01C.annotation.json", "\xEF\xBB\xBF{}");
  // Valid JSON with the right ids, but without the fields a created event needs, so A2 never
  // appears.
  put(".mirefolio/annotations/01D.annotation.json", R"({"event": "created", "eventId": "01D", "annotationId": "A2"})");
  mkdir(".mirefolio/annotations/01E.annotation.json");  // a folder with an event name
  // A complete event, but in a subfolder; only files directly in the annotations folder are read.
  put(".mirefolio/annotations/sub/01F.annotation.json",
      annotation_event_to_json(created("01F", "A3", "n.md", {"quote", "", "", 2})));
  // The content is good and only the name is wrong: ".json" without ".annotation" before it does
  // not make an event file.
  put(".mirefolio/annotations/01G.json", annotation_event_to_json(created("01G", "A4", "n.md", {"quote", "", "", 2})));
  put(".mirefolio/annotations/01H.ANNOTATION.JSON",
      annotation_event_to_json(created("01H", "A5", "n.md", {"quote", "", "", 2})));
  // A change that cannot be read leaves the annotation as the other events say.
  put(".mirefolio/annotations/01I.annotation.json", R"({"event": "resolved", "eventId": 5, "annotationId": "A1"})");
  // A file that is listed and gone when it is read.
  const std::string gone = os(".mirefolio/annotations/01J.annotation.json");
  // Were this file read, A1 would be resolved. The open state checked below is what shows that it
  // was skipped.
  put(".mirefolio/annotations/01J.annotation.json",
      annotation_event_to_json(change("01J", "A1", "resolved", {"01A"})));
  // Removes the file at the moment it is to be read, after the folder has been listed. The lambda
  // refers to the local path, so it must not run once this test has returned.
  fs.hook(FsOp::ReadFile, [&](const FsCall& call) {
    if (call.path == gone) std::filesystem::remove(gone);
  });

  std::vector<Annotation> annotations = listed("n.md", text);
  fs.clear();
  // Stops here on a wrong count, since the next lines index into the list.
  ASSERT_EQ(annotations.size(), 2u);
  EXPECT_EQ(annotations[0].id, "A1");
  // Two files speak of resolving A1, one with a number for its event id and one that vanished;
  // neither may change the state.
  EXPECT_EQ(annotations[0].state, AnnotationState::Open);
  EXPECT_EQ(annotations[0].from, 2u);
  EXPECT_EQ(annotations[1].id, "A5");  // the ending in capitals is an event file
}

// Follows one annotation through listing, resolving and reopening, with the heads from the listing
// handed back as the basis of the change.
TEST_F(AnnotationsTest, ResolveAndReopenWriteOneEventEach) {
  const std::string text = "abc";
  // Full ULIDs here, unlike the short ids in the tests above, because a change is refused for an
  // id of another form.
  put_event(created("01HZZZZZZZZZZZZZZZZZZZZZZ0", "01HZZZZZZZZZZZZZZZZZZZZZZ1", "n.md", {"b", "a", "c", 1},
                    content_hash_hex(text)));
  std::vector<Annotation> before = listed("n.md", text);
  ASSERT_EQ(before.size(), 1u);

  ASSERT_TRUE(append_annotation_change(session(), before[0].id, before[0].heads, AnnotationChange::Resolve, "desktop"));
  std::vector<std::string> files = event_files();
  // The new file is second because ULIDs sort by their leading time. The stored id's first ten
  // characters stand for 1717986918399 ms, below the clock's 1718000000000, so an id made at that
  // time or later sorts after it.
  ASSERT_EQ(files.size(), 2u);
  const std::string resolved_id = files[1].substr(0, 26);
  EXPECT_TRUE(is_ulid_text(resolved_id));
  EXPECT_EQ(files[1], resolved_id + ".annotation.json");
  // Compared byte by byte: sorted keys, two spaces of indent and a final newline. The time is the
  // manual clock's.
  EXPECT_EQ(get(".mirefolio/annotations/" + files[1]),
            "{\n"
            "  \"annotationId\": \"01HZZZZZZZZZZZZZZZZZZZZZZ1\",\n"
            "  \"basedOn\": [\n"
            "    \"01HZZZZZZZZZZZZZZZZZZZZZZ0\"\n"
            "  ],\n"
            "  \"createdAt\": 1718000000000,\n"
            "  \"device\": \"desktop\",\n"
            "  \"event\": \"resolved\",\n"
            "  \"eventId\": \"" + resolved_id + "\",\n"
            "  \"schemaVersion\": 1\n"
            "}\n");
  std::vector<Annotation> after = listed("n.md", text);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].state, AnnotationState::Resolved);
  // The new event is based on the created one and so replaces it as the only head.
  EXPECT_EQ(after[0].heads, std::vector<std::string>{resolved_id});
  // "b" still stands at 1, but a resolved annotation is not placed.
  EXPECT_EQ(after[0].from, std::nullopt);

  // Reopened on two heads given by the caller, a lower-case id kept as given.
  clock.advance_ms(1);
  // "elsewhere" is the id of no event here. Heads are written as given, without looking for their
  // files.
  const std::vector<std::string> heads = {resolved_id, "elsewhere"};
  ASSERT_TRUE(append_annotation_change(session(), "01hzzzzzzzzzzzzzzzzzzzzzz1", heads, AnnotationChange::Reopen, "desktop"));
  files = event_files();
  ASSERT_EQ(files.size(), 3u);
  std::string reopened_file;
  // Finds the new file by ruling out the two known ones, so the test does not depend on how the
  // two newest ids sort.
  for (const auto& f : files) {
    if (f != "01HZZZZZZZZZZZZZZZZZZZZZZ0.annotation.json" && f != resolved_id + ".annotation.json") reopened_file = f;
  }
  const std::string reopened_id = reopened_file.substr(0, 26);
  // createdAt is one higher than in the resolved event, from the clock's single step, and basedOn
  // keeps the caller's order.
  EXPECT_EQ(get(".mirefolio/annotations/" + reopened_file),
            "{\n"
            "  \"annotationId\": \"01hzzzzzzzzzzzzzzzzzzzzzz1\",\n"
            "  \"basedOn\": [\n"
            "    \"" + resolved_id + "\",\n"
            "    \"elsewhere\"\n"
            "  ],\n"
            "  \"createdAt\": 1718000000001,\n"
            "  \"device\": \"desktop\",\n"
            "  \"event\": \"reopened\",\n"
            "  \"eventId\": \"" + reopened_id + "\",\n"
            "  \"schemaVersion\": 1\n"
            "}\n");
}

// Covers refusals before anything is written, then failures of the storage itself. In each case no
// event file may be left behind.
TEST_F(AnnotationsTest, ChangesThatAreRefused) {
  const std::string mismatch = "첨삭할 글의 위치가 맞지 않습니다. 글을 다시 골라 주세요";
  struct Case {
    std::string id;
    std::vector<std::string> heads;
    std::string answer;
  };
  const std::string ulid = "01J00000000000000000000001";
  // The first row has a good id and no heads. The others have a head and a bad id: one character
  // short, one too many, a character outside the ULID alphabet, which has no I, L or U in either
  // letter case, or nothing at all. All give the same message.
  const std::vector<Case> cases = {
      {ulid, {}, mismatch},
      {ulid.substr(0, 25), {"h"}, mismatch},
      {ulid + "0", {"h"}, mismatch},
      {"01J0000000000000000000000I", {"h"}, mismatch},
      {"01J0000000000000000000000l", {"h"}, mismatch},
      {"01J0000000000000000000000U", {"h"}, mismatch},
      {"01J000000000000000000000-1", {"h"}, mismatch},
      {"", {"h"}, mismatch},
  };
  for (const Case& c : cases) {
    auto result = append_annotation_change(session(), c.id, c.heads, AnnotationChange::Resolve, "desktop");
    ASSERT_FALSE(result) << c.id;
    EXPECT_EQ(error_text(result.error()), c.answer) << c.id;
  }
  EXPECT_TRUE(event_files().empty());
  // Not even the folder exists, so the arguments are checked before it is created.
  EXPECT_FALSE(has(".mirefolio"));

  // The id and heads used next would be accepted in a vault window, so the flag alone causes the
  // refusal. Listing has to refuse as well, not return an empty list.
  file_window = true;
  auto outside = append_annotation_change(session(), ulid, {{"h"}}, AnnotationChange::Resolve, "desktop");
  ASSERT_FALSE(outside);
  EXPECT_EQ(error_text(outside.error()), "서재 밖 파일 창에서는 할 수 없습니다");
  auto listing = document_annotations(session(), parse_vault_path("n.md").value(), "");
  ASSERT_FALSE(listing);
  EXPECT_EQ(error_text(listing.error()), "서재 밖 파일 창에서는 할 수 없습니다");
  file_window = false;

  // A file where the folder should be: the folder's error, and nothing written.
  put(".mirefolio", "x");
  auto blocked = append_annotation_change(session(), ulid, {{"h"}}, AnnotationChange::Reopen, "desktop");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(error_text(blocked.error()), "같은 이름의 노트가 이미 있습니다: .mirefolio");

  // A failing create.
  std::filesystem::remove(os(".mirefolio"));
  // The folder can be made again now, so the failure comes from the exclusive create of the event
  // file.
  fs.fail_always(FsOp::CreateExclusive, EIO);
  auto failed = append_annotation_change(session(), ulid, {{"h"}}, AnnotationChange::Reopen, "desktop");
  fs.clear();
  ASSERT_FALSE(failed);
  // Only the start of the message is compared; what follows it is not fixed here.
  EXPECT_TRUE(error_text(failed.error()).starts_with("입출력 오류: ")) << error_text(failed.error());
  EXPECT_TRUE(event_files().empty());
}

// Compares the dumped text, not parsed JSON, because a parsed comparison would not notice a change
// in key order.
TEST(AnnotationJson, KeysInOrderTextsAsRead) {
  Annotation a;
  a.id = "01J";
  a.kind = AnnotationKind::Suggestion;
  a.comment = "<script>alert(1)</script>";
  a.quote = "\"따옴\"";
  a.from = 2;
  a.to = 4;
  a.created_ms = 17;
  a.device = "mobile";
  a.heads = {"h2", "h1"};
  // A missing suggestion is written as null, not left out, so the page finds the same keys every
  // time. Quotation marks are escaped as JSON requires, but the markup stays as it is.
  EXPECT_EQ(annotation_to_json(a).dump(),
            R"({"id":"01J","kind":"suggestion","state":"open","comment":"<script>alert(1)</script>","suggestion":null,)"
            R"("quote":"\"따옴\"","from":2,"to":4,"orphaned":false,"createdMs":17,"device":"mobile","heads":["h2","h1"]})");
  // Text that already looks escaped must not be escaped again or decoded.
  a.suggestion = "&amp;";
  a.state = AnnotationState::Resolved;
  a.from.reset();
  a.to.reset();
  a.orphaned = false;
  EXPECT_EQ(annotation_to_json(a).dump(),
            R"({"id":"01J","kind":"suggestion","state":"resolved","comment":"<script>alert(1)</script>",)"
            R"("suggestion":"&amp;","quote":"\"따옴\"","from":null,"to":null,"orphaned":false,"createdMs":17,)"
            R"("device":"mobile","heads":["h2","h1"]})");
}

}  // namespace
}  // namespace mf
