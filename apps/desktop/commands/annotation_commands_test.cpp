/*
 * Drives the annotation commands through the dispatcher against a vault on disk and checks both
 * the answers and the event files they leave. One test follows an annotation from a phone's
 * created event through resolve and reopen, one covers refused arguments and windows, and one
 * waits for the folder watcher to report a file copied in. They share the note text and the
 * created event below, whose position must fit that text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "apps/desktop/commands/vault_test_fixture.h"
#include "core/annotations/annotations.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;  // answers keep their key order, so expectations do too

// Positions in the tests count UTF-16 units from 0. The emoji takes two of them (8 and 9), so the
// second 맑음 covers 15 up to 17, while the first covers 4 up to 6.
const std::string kText = "오늘은 맑음. 😀 내일도 맑음.";
// The name starts with the event id, ending in 0; the annotation id inside the file ends in 1,
// which keeps the two apart in expectations.
const std::string kCreatedFile = ".mirefolio/annotations/01HZZZZZZZZZZZZZZZZZZZZZZ0.annotation.json";

// A "created" event as the phone client writes it, for the note 일기.md.
std::string phone_created(std::string_view quote, std::string_view prefix, std::uint32_t position) {
  // `quote` and `prefix` are pasted in without JSON escaping, so they must not hold quotes,
  // backslashes or line breaks. `basedOn` is empty because a created event has no earlier event to
  // follow.
  return "{\n"
         "  \"anchor\": {\"position\": " + std::to_string(position) + ", \"prefix\": \"" + std::string(prefix) +
         "\", \"quote\": \"" + std::string(quote) + "\", \"suffix\": \"\"},\n"
         "  \"annotationId\": \"01HZZZZZZZZZZZZZZZZZZZZZZ1\",\n"
         "  \"author\": {\"type\": \"human\"},\n"
         "  \"basedOn\": [],\n"
         "  \"comment\": \"<img src=x onerror=alert(1)>\",\n"
         "  \"createdAt\": 1717000000000,\n"
         "  \"device\": \"mobile\",\n"
         "  \"document\": {\"contentHash\": \"" + content_hash_hex(kText) + "\", \"fileName\": \"일기.md\", "
         "\"path\": \"일기.md\"},\n"
         "  \"event\": \"created\",\n"
         "  \"eventId\": \"01HZZZZZZZZZZZZZZZZZZZZZZ0\",\n"
         "  \"schemaVersion\": 1,\n"
         "  \"suggestion\": \"흐림\",\n"
         "  \"type\": \"suggestion\"\n"
         "}\n";
}

class AnnotationCommands : public testing::VaultCommandTest {
 protected:
  // Folds success and failure into one string, so a test can compare an answer's JSON or an
  // error's text in the same way. A command that answers null shows as `null`.
  std::string shown(std::string name, nlohmann::json args = nlohmann::json::object(), std::string window = "main") {
    auto answer = call(std::move(name), std::move(args), std::move(window));
    return answer ? answer->dump() : answer.error();
  }
  json annotations(std::string_view text = kText) {
    auto answer = call("annotations", {{"path", "일기.md"}, {"text", text}});
    // The message after `<<` is evaluated only when the check fails, so `error()` is not read on a
    // successful answer.
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : json();
  }
  std::vector<std::string> event_files() const {
    std::vector<std::string> names;
    // The folder need not exist before the first event is written; that counts as no files.
    std::filesystem::path folder = vault.at(".mirefolio/annotations");
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no set order; sorting by name puts the files in event id order,
    // which the tests index into.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AnnotationCommands, ListResolveAndReopenThroughTheDispatcher) {
  put("일기.md", kText);
  put(kCreatedFile, phone_created("맑음", "내일도 ", 15));
  ASSERT_TRUE(open());

  // The comment and suggestion come as the file has them: the page shows them as text.
  json open_one = {{"id", "01HZZZZZZZZZZZZZZZZZZZZZZ1"}, {"kind", "suggestion"}, {"state", "open"},
                   {"comment", "<img src=x onerror=alert(1)>"}, {"suggestion", "흐림"}, {"quote", "맑음"},
                   {"from", 15}, {"to", 17}, {"orphaned", false}, {"createdMs", 1717000000000},
                   {"device", "mobile"}, {"heads", {"01HZZZZZZZZZZZZZZZZZZZZZZ0"}}};
  // The quote occurs twice in the text; prefix and position point to the second one, hence 15 to
  // 17.
  EXPECT_EQ(annotations(), json::array({open_one}));
  // Another note's text in which the passage is gone, and another note: orphaned, and none.
  json orphaned = open_one;
  // An orphaned annotation is still listed and still open, but has no range.
  orphaned["from"] = nullptr;
  orphaned["to"] = nullptr;
  orphaned["orphaned"] = true;
  EXPECT_EQ(annotations("전혀 다른 글"), json::array({orphaned}));
  // The text is the same one the event was made for, so it is the path that decides which
  // annotations belong to a note.
  EXPECT_EQ(shown("annotations", {{"path", "다른.md"}, {"text", kText}}), "[]");

  const auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Clock readings on both sides of the call bracket the time the event must carry.
  const std::int64_t before = now_ms();
  EXPECT_EQ(shown("change_annotation", {{"id", "01HZZZZZZZZZZZZZZZZZZZZZZ1"},
                                        {"heads", {"01HZZZZZZZZZZZZZZZZZZZZZZ0"}}, {"change", "resolve"}}),
            "null");
  const std::int64_t after = now_ms();
  std::vector<std::string> files = event_files();
  // An assertion that stops the test, because `files[0]` and `files[1]` are read next.
  ASSERT_EQ(files.size(), 2u);
  // Event ids of this time sort after the phone's.
  ASSERT_EQ(files[0], std::filesystem::path(kCreatedFile).filename());
  // An event id is 26 characters long and opens the file name.
  const std::string resolved = files[1].substr(0, 26);
  json resolved_one = open_one;
  resolved_one["state"] = "resolved";
  // A resolved annotation has no range either, yet `orphaned` stays false: only a lost passage
  // sets it.
  resolved_one["from"] = nullptr;
  resolved_one["to"] = nullptr;
  // The resolve event replaces the created one as head, so the next change must name this id.
  resolved_one["heads"] = {resolved};
  EXPECT_EQ(annotations(), json::array({resolved_one}));
  const std::string bytes = vault.read(".mirefolio/annotations/" + files[1]);
  // The key with its quotes, colon and space is 13 characters, so adding 13 lands on the first
  // digit; a present-day time in milliseconds also has 13 digits.
  const std::string created_at = bytes.substr(bytes.find("\"createdAt\": ") + 13, 13);
  EXPECT_GE(std::stoll(created_at), before);
  EXPECT_LE(std::stoll(created_at), after);
  // Compares the whole file byte for byte, which pins key order, indentation and the final line
  // break as well as the values. `basedOn` repeats the heads given in the call.
  EXPECT_EQ(bytes,
            "{\n"
            "  \"annotationId\": \"01HZZZZZZZZZZZZZZZZZZZZZZ1\",\n"
            "  \"basedOn\": [\n"
            "    \"01HZZZZZZZZZZZZZZZZZZZZZZ0\"\n"
            "  ],\n"
            "  \"createdAt\": " + created_at + ",\n"
            "  \"device\": \"desktop\",\n"
            "  \"event\": \"resolved\",\n"
            "  \"eventId\": \"" + resolved + "\",\n"
            "  \"schemaVersion\": 1\n"
            "}\n");

  // Built on the head left by the resolve, not on the phone's event.
  EXPECT_EQ(shown("change_annotation", {{"id", "01HZZZZZZZZZZZZZZZZZZZZZZ1"}, {"heads", {resolved}}, {"change", "reopen"}}),
            "null");
  json reopened = annotations();
  ASSERT_EQ(reopened.size(), 1u);
  EXPECT_EQ(reopened[0]["state"], "open");
  EXPECT_EQ(reopened[0]["from"], 15);
  // Each change adds a file: created, resolved and reopened make three.
  EXPECT_EQ(event_files().size(), 3u);
}

TEST_F(AnnotationCommands, ArgumentsAndRefusals) {
  put("일기.md", kText);
  ASSERT_TRUE(open());
  const std::string mismatch = "첨삭할 글의 위치가 맞지 않습니다. 글을 다시 골라 주세요";
  const std::string ulid = "01HZZZZZZZZZZZZZZZZZZZZZZ1";
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string answer;
  };
  // The cases cover missing keys, a path with `..`, a wrongly cased word, a string where a list is
  // expected, empty heads and an id one character short. The last two pass argument reading and
  // are turned down by the core with the mismatch text.
  const std::vector<Case> cases = {
      {"annotations", {{"path", "일기.md"}},
       "invalid args `text` for command `annotations`: command annotations missing required key text"},
      {"annotations", {{"text", ""}},
       "invalid args `path` for command `annotations`: command annotations missing required key path"},
      {"annotations", {{"path", "a/../b.md"}, {"text", ""}}, "`.`·`..` 구성요소는 쓸 수 없다: a/../b.md"},
      {"annotations", {{"path", "일기.md"}, {"text", ""}}, "[]"},
      {"change_annotation", {{"id", ulid}, {"heads", {"h"}}, {"change", "Resolve"}},
       "invalid args `change` for command `change_annotation`: unknown variant `Resolve`, expected `resolve` or `reopen`"},
      {"change_annotation", {{"id", ulid}, {"heads", "h"}, {"change", "resolve"}},
       "invalid args `heads` for command `change_annotation`: invalid type: string \"h\", expected a sequence"},
      {"change_annotation", {{"id", ulid}, {"change", "resolve"}},
       "invalid args `heads` for command `change_annotation`: command change_annotation missing required key heads"},
      {"change_annotation", {{"id", ulid}, {"heads", json::array()}, {"change", "resolve"}}, mismatch},
      {"change_annotation", {{"id", ulid.substr(1)}, {"heads", {"h"}}, {"change", "reopen"}}, mismatch},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.command, c.args), c.answer) << c.command << " " << c.args.dump();
  }
  // None of the refused calls may leave an event behind.
  EXPECT_TRUE(event_files().empty());

  // A lower-case id is taken as given.
  EXPECT_EQ(shown("change_annotation", {{"id", "01hzzzzzzzzzzzzzzzzzzzzzz1"}, {"heads", {"h"}}, {"change", "reopen"}}),
            "null");
  ASSERT_EQ(event_files().size(), 1u);
  EXPECT_NE(vault.read(".mirefolio/annotations/" + event_files()[0]).find("\"01hzzzzzzzzzzzzzzzzzzzzzz1\""),
            std::string::npos);

  // The file window is refused even with valid arguments, and with a different message from a
  // window that has no session at all.
  add_file_window("일기.md");
  EXPECT_EQ(shown("annotations", {{"path", "일기.md"}, {"text", kText}}, "file-1"), "서재 밖 파일 창에서는 할 수 없습니다");
  EXPECT_EQ(shown("change_annotation", {{"id", ulid}, {"heads", {"h"}}, {"change", "resolve"}}, "file-1"),
            "서재 밖 파일 창에서는 할 수 없습니다");
  EXPECT_EQ(shown("annotations", {{"path", "일기.md"}, {"text", kText}}, "other"), "열린 서재가 없다");
}

// An event file that another device's sync program drops into the vault is reported by the
// folder watcher and read by the next `annotations`: nothing is cached.
TEST_F(AnnotationCommands, AnEventFileCopiedInIsReportedAndRead) {
  put("일기.md", kText);
  ASSERT_TRUE(open());
  // Listing once before the copy matters: a cached empty result would show up as a failure at the
  // end.
  EXPECT_EQ(annotations(), json::array());
  // With an empty prefix the position is what tells the two occurrences apart; 4 selects the
  // first.
  put(kCreatedFile, phone_created("맑음", "", 4));
  auto reported = [&] {
    for (const auto& event : shell.events()) {
      // Braces around a single string build a one-element JSON array, so the payload expected is a
      // list holding just this path.
      if (event.name == "vault-changed" && event.target == "main" &&
          event.payload == nlohmann::json{kCreatedFile}) {
        return true;
      }
    }
    return false;
  };
  // The watcher reports at a time of its own, so the test polls every 50 ms and gives up after 20
  // seconds. The steady clock keeps the limit unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!reported() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(reported());
  json listed = annotations();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["from"], 4);
}

}  // namespace
}  // namespace mf
