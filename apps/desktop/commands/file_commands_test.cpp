/*
 * Drives the file commands through the dispatcher against a vault folder on disk and compares what
 * the page would see, JSON text or failure text, with what the folder then holds. The two longest
 * tests are tables of steps in which one step starts from the tree the previous step left, so
 * their rows can't be reordered or dropped alone. The other tests cover calls from a file window,
 * the system trash setting, the order of argument checks, and the raw body and header of copy_in.
 * State lives in the fixture's vault and in the main window's session, which some tests reach into
 * directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/desktop/commands/vault_test_fixture.h"
#include "core/fileops/fileops_test_fixture.h"
#include "core/base/json.h"
#include "core/platform/testing/fake_recycle_bin.h"
#include "core/save/document.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;  // answers keep their key order, so expectations do too
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::kIntoItself;
using testing::kOutside;
using testing::kResolve;


// The JSON expected for an opened document. Answers are compared as dumped text, so the three keys
// must stay in this order and readOnly must be present as null, not left out.
json doc(std::string_view path, std::string_view text) {
  return json{{"path", path}, {"text", text}, {"readOnly", nullptr}};
}

// Adds to the vault fixture the three helpers the step tables rest on: the folder's listing, the
// header of a raw call, and one text form for both successes and failures.
class FileCommands : public testing::VaultCommandTest {
 protected:
  // Lists the vault as relative paths, with a trailing slash on folders. Hidden folders such as
  // .trash show up too, which is how the trash steps are checked.
  std::vector<std::string> tree() const { return testing::vault_tree(vault.path()); }

  // The header carries the arguments as percent-encoded JSON because the body of a raw call is
  // taken up by the file's bytes. For example, %7B%7D stands for {}.
  static HeaderList args_header(std::string_view encoded) { return {{"X-Miref-Args", std::string(encoded)}}; }

  // The answer as the page sees it: the JSON text, or the failure text itself.
  static std::string shown(const Answer& answer) { return answer ? answer->dump() : answer.error(); }
};

// One row of a command table: what to call, what it must answer, and the whole tree afterwards.
struct Step {
  const char* command;
  json args;  // a string value is the x-miref-args header of a raw call whose body is "RAW"
  json answer;  // a JSON answer, or the failure text as a string prefixed by "!"
  // The complete listing, not a difference. A refused step repeats the tree of the step before,
  // which proves that the refusal changed nothing on disk.
  std::vector<std::string> tree_after;
};

// Walks one vault through the operations in a single run, mixing successes with refusals. The open
// note is followed along the way: it is created as T.md, moves to New/T2.md, is carried to
// old/New/T2.md with its folder, and is closed when that folder goes to the trash.
TEST_F(FileCommands, EachOperationThroughTheDispatcher) {
  put("notes/idea.md", "idea\n");
  put("tpl/b.md", "bee");
  // The capital A and the CRLF line end both matter: note_templates must list A before b, and must
  // hand the text over as "a\nz".
  put("tpl/A.md", "a\r\nz");
  put("old/x.md", "x");
  ASSERT_TRUE(open());

  // Builds the next expected tree from an earlier one. It takes the vector by value, so the tree
  // passed in stays usable for the steps that still expect it.
  auto with = [](std::vector<std::string> t, std::initializer_list<std::string> added,
                 std::initializer_list<std::string> removed = {}) {
    // A name that isn't in the tree is ignored without complaint, so a typing slip in a removed
    // list only shows up as a mismatch in a later step.
    for (const auto& r : removed) t.erase(std::remove(t.begin(), t.end(), r), t.end());
    t.insert(t.end(), added);
    // The comparison is by position, so the additions have to be sorted in. The order is by byte:
    // ".trash/" comes before "New/", which comes before "notes/".
    std::sort(t.begin(), t.end());
    return t;
  };
  // The files put in place above plus their folders. Each tree from t1 to t9 is derived from the
  // one before it and stands for the state after one successful change.
  const std::vector<std::string> t0 = {"notes/", "notes/idea.md", "old/", "old/x.md", "tpl/", "tpl/A.md", "tpl/b.md"};
  const auto t1 = with(t0, {"notes/Plan.md"});
  const auto t2 = with(t1, {"T.md"});
  const auto t3 = with(t2, {"New/"});
  const auto t4 = with(t3, {"New/T2.md"}, {"T.md"});
  // Moving a folder replaces its own entry and those of its contents, so New/ and New/T2.md both
  // go and both reappear under old/.
  const auto t5 = with(t4, {"old/New/", "old/New/T2.md"}, {"New/", "New/T2.md"});
  const auto t6 = with(t5, {"notes/idea (2).md"});
  // Two ways of finding a free name are in play: duplicating idea.md gives "idea (2).md", while
  // copying in IDEA.md gives "IDEA 2.md", because idea.md already takes that name when case is
  // ignored.
  const auto t7 = with(t6, {"notes/IDEA 2.md"});
  const auto t8 = with(t7, {".trash/", ".trash/idea (2).md"}, {"notes/idea (2).md"});
  // The trashed folder keeps its inner layout below .trash/old/, next to the single note trashed
  // in the step before.
  const auto t9 = with(t8, {".trash/old/", ".trash/old/x.md", ".trash/old/New/", ".trash/old/New/T2.md"},
                       {"old/", "old/x.md", "old/New/", "old/New/T2.md"});

  // Some rows pin down edge cases. The name " Plan.md " is trimmed and gets no second extension. A
  // missing template folder gives an empty array, not a failure. Renaming tpl to itself succeeds,
  // with a null doc because the open note isn't inside it. The root can be neither renamed nor
  // trashed. For a missing parent, create_folder names the full target, gone/x, while copy_in
  // names just the folder, nope.
  const std::vector<Step> steps = {
      {"create_document", {{"dir", "notes"}, {"name", "IDEA"}}, "!같은 이름의 노트가 이미 있습니다: notes/IDEA.md", t0},
      {"create_document", {{"dir", "notes"}, {"name", " Plan.md "}}, doc("notes/Plan.md", ""), t1},
      {"create_document_with_content", {{"dir", ""}, {"name", "T"}, {"text", "a\nb"}}, doc("T.md", "a\nb"), t2},
      {"note_templates", {{"folder", "tpl"}},
       json::array({{{"path", "tpl/A.md"}, {"name", "A"}, {"text", "a\nz"}},
                    {{"path", "tpl/b.md"}, {"name", "b"}, {"text", "bee"}}}),
       t2},
      {"note_templates", {{"folder", "none"}}, json::array(), t2},
      {"create_folder", {{"parent", ""}, {"name", "New"}}, "New", t3},
      {"create_folder", {{"parent", ""}, {"name", "New"}}, "!같은 이름의 노트가 이미 있습니다: New", t3},
      {"create_folder", {{"parent", "gone"}, {"name", "x"}}, "!파일이나 폴더가 없습니다: gone/x", t3},
      {"rename_document", {{"from", "notes/Plan.md"}, {"toDir", "notes"}, {"name", "IDEA"}},
       "!같은 이름의 노트가 이미 있습니다: notes/IDEA.md", t3},
      {"rename_document", {{"from", "T.md"}, {"toDir", "New"}, {"name", "T2"}},
       {{"path", "New/T2.md"}, {"doc", doc("New/T2.md", "a\nb")}}, t4},
      {"rename_folder", {{"from", "New"}, {"toParent", "New"}, {"name", "New"}}, "!" + kIntoItself, t4},
      {"rename_folder", {{"from", ""}, {"toParent", ""}, {"name", "x"}}, "!" + kIntoItself, t4},
      {"rename_folder", {{"from", "New"}, {"toParent", ""}, {"name", "notes"}},
       "!같은 이름의 노트가 이미 있습니다: notes", t4},
      {"rename_folder", {{"from", "New"}, {"toParent", "old"}, {"name", "New"}},
       {{"path", "old/New"}, {"doc", doc("old/New/T2.md", "a\nb")}}, t5},
      {"rename_folder", {{"from", "tpl"}, {"toParent", ""}, {"name", "tpl"}}, {{"path", "tpl"}, {"doc", nullptr}}, t5},
      {"duplicate_document", {{"path", "notes/idea.md"}}, "notes/idea (2).md", t6},
      {"duplicate_document", {{"path", "notes/gone.md"}}, "!파일이나 폴더가 없습니다: notes/gone.md", t6},
      {"copy_in", "%7B%22dir%22%3A%22notes%22%2C%22name%22%3A%22IDEA.md%22%7D", "notes/IDEA 2.md", t7},
      {"copy_in", "%7B%22dir%22%3A%22nope%22%2C%22name%22%3A%22p.png%22%7D", "!파일이나 폴더가 없습니다: nope", t7},
      {"trash_document", {{"path", "notes/idea (2).md"}}, nullptr, t8},
      {"trash_document", {{"path", "notes/gone.md"}}, "!파일이나 폴더가 없습니다: notes/gone.md", t8},
      {"trash_folder", {{"path", ""}}, "!" + kIntoItself, t8},
      {"trash_folder", {{"path", "old"}}, nullptr, t9},
  };
  for (const Step& step : steps) {
    // Puts the command and its arguments into any failure message, since all rows share the same
    // assertions below.
    SCOPED_TRACE(std::string(step.command) + " " + step.args.dump());
    // The type of args picks the kind of call: a string is sent as the header of a raw call,
    // anything else as JSON arguments.
    const Answer answer = step.args.is_string()
                              ? call_raw(step.command, "RAW", args_header(step.args.get<std::string>()))
                              : call(step.command, step.args);
    // The leading "!" sets a failure text apart from an answer that is itself a JSON string. "New"
    // is a success; "!…: New" is a refusal.
    const bool failure = step.answer.is_string() && step.answer.get<std::string>().starts_with("!");
    // A failure is compared as bare text without its mark, a success as dumped JSON. The answer
    // "New" is therefore expected with its quotes, and a null answer as the word null.
    EXPECT_EQ(shown(answer), failure ? step.answer.get<std::string>().substr(1) : step.answer.dump());
    EXPECT_THAT(tree(), ElementsAreArray(step.tree_after));
  }
  // The tree shows names only, so the contents are checked here: the raw body was written
  // unchanged, and the trashed file still has the text of the note it was duplicated from.
  EXPECT_EQ(vault.read("notes/IDEA 2.md"), "RAW");
  EXPECT_EQ(vault.read(".trash/idea (2).md"), "idea\n");
  // The open note went to the trash with its folder.
  with_main([](WindowSession& s) { EXPECT_FALSE(s.document); });
}

// While the open note has a conflict pending, moving or trashing it is refused, whether directly
// or through its folder. Operations that leave that note in place still work.
TEST_F(FileCommands, ThePendingConflictOfTheOpenNoteRefusesMovingOrRemovingIt) {
  put("f/n.md", "n");
  put("f/other.md", "o");
  ASSERT_TRUE(open());
  // The conflict is planted straight into the session. A default-constructed one will do, because
  // the refusals expected below depend on its being there.
  with_main([](WindowSession& s) {
    ASSERT_TRUE(load_document(s, parse_vault_path("f/n.md").value()));
    s.pending_conflict = PendingConflict{};
  });
  // The tree stays like this through the five refused steps; the last two rows then change it in
  // turn.
  const std::vector<std::string> before = {"f/", "f/n.md", "f/other.md"};

  // The second row renames the note to the name it already has. It is refused too, so a rename
  // that would change nothing is no way past a pending conflict.
  const std::vector<Step> steps = {
      {"rename_document", {{"from", "f/n.md"}, {"toDir", "f"}, {"name", "m"}}, "!" + kResolve, before},
      {"rename_document", {{"from", "f/n.md"}, {"toDir", "f"}, {"name", "n"}}, "!" + kResolve, before},
      {"rename_folder", {{"from", "f"}, {"toParent", ""}, {"name", "g"}}, "!" + kResolve, before},
      {"trash_document", {{"path", "f/n.md"}}, "!" + kResolve, before},
      {"trash_folder", {{"path", "f"}}, "!" + kResolve, before},
      // What leaves the open note where it is goes on.
      {"duplicate_document", {{"path", "f/n.md"}}, "f/n (2).md", {"f/", "f/n (2).md", "f/n.md", "f/other.md"}},
      {"trash_document", {{"path", "f/other.md"}}, nullptr, {".trash/", ".trash/other.md", "f/", "f/n (2).md", "f/n.md"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " " + step.args.dump());
    const bool failure = step.answer.is_string() && step.answer.get<std::string>().starts_with("!");
    EXPECT_EQ(shown(call(step.command, step.args)), failure ? step.answer.get<std::string>().substr(1) : step.answer.dump());
    EXPECT_THAT(tree(), ElementsAreArray(step.tree_after));
  }
  // The refusals must leave the session alone as well as the disk: the conflict is still pending
  // and the same note is still open under its old path.
  with_main([](WindowSession& s) {
    EXPECT_TRUE(s.pending_conflict);
    ASSERT_TRUE(s.document);
    EXPECT_EQ(s.document->path.str(), "f/n.md");
  });
}

// A window that shows single files has no vault to work in, so the file commands answer it with
// one and the same text.
TEST_F(FileCommands, AFileWindowRefusesEveryFileOperation) {
  put("single.md", "s");
  put("sub/x.md", "x");
  add_file_window("single.md");
  // The arguments are well formed and name files that exist, so the window is the only thing left
  // to refuse.
  const std::vector<std::pair<std::string, json>> calls = {
      {"create_document", {{"dir", ""}, {"name", "n"}}},
      {"create_document_with_content", {{"dir", ""}, {"name", "n"}, {"text", "t"}}},
      {"note_templates", {{"folder", ""}}},
      {"create_folder", {{"parent", ""}, {"name", "f"}}},
      {"rename_document", {{"from", "single.md"}, {"toDir", ""}, {"name", "other"}}},
      {"rename_folder", {{"from", "sub"}, {"toParent", ""}, {"name", "sub2"}}},
      {"duplicate_document", {{"path", "single.md"}}},
      {"trash_document", {{"path", "single.md"}}},
      {"trash_folder", {{"path", "sub"}}},
  };
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(shown(call(command, args, "file-1")), kOutside) << command;
  }
  // copy_in needs its own call because it takes a raw body. The header leaves out dir, which
  // stands for the root.
  EXPECT_EQ(shown(call_raw("copy_in", "RAW", args_header("%7B%22name%22%3A%22p.png%22%7D"), "file-1")), kOutside);
  EXPECT_THAT(tree(), ElementsAre("single.md", "sub/", "sub/x.md"));
}

// With trashOption set to "system", trashing hands the item to the recycle bin and not to the
// vault's own .trash folder.
TEST_F(FileCommands, TheSystemTrashSettingHandsItemsToTheRecycleBin) {
  put("n.md", "n");
  put("f/x.md", "x");
  // Written before the vault is opened, so that the setting is in place by the time the session
  // starts.
  put(".mirefolio/settings.json", R"({"trashOption": "system"})");
  ASSERT_TRUE(open());
  FakeRecycleBin bin;  // records, leaves the items where they are
  // Replaces the session's storage with one built around the fake bin, so the calls below reach it
  // and not the desktop's recycle bin. The bin must outlive those calls.
  with_main([&](WindowSession& s) { s.storage = check_vault_folder(vault.path(), default_fs(), bin).value(); });

  EXPECT_EQ(shown(call("trash_document", {{"path", "n.md"}})), "null");
  EXPECT_EQ(shown(call("trash_folder", {{"path", "f"}})), "null");
  // From here on the bin refuses. The same note can be trashed again because the fake left it in
  // place the first time.
  bin.fail_with("no trash on this mount");
  EXPECT_EQ(shown(call("trash_document", {{"path", "n.md"}})), "입출력 오류: n.md: no trash on this mount (OS 오류 None)");
  std::vector<std::string> originals;
  for (const auto& item : bin.items()) originals.push_back(item.original);
  // The bin was given absolute paths, and the failed third call added no record.
  EXPECT_THAT(originals, ElementsAre(vault.at("n.md"), vault.at("f")));
  // Even after the bin's failure there is no fallback to the vault's own trash folder.
  EXPECT_FALSE(vault.exists(".trash"));
}

// Fixes the order of checks: arguments are read first, then paths are parsed, and only then is the
// session looked up.
TEST_F(FileCommands, ArgumentsAreReadAndPathsCheckedBeforeTheSession) {
  // No vault is open: only what fails before the session lookup differs from the lookup's text.
  const std::string no_vault = "열린 서재가 없다";
  // Paired by index with the expected texts below, so a row added here needs one at the same
  // position there. The calls with valid arguments, such as create_folder, get as far as the
  // lookup and so answer that no vault is open.
  const std::vector<std::pair<std::string, json>> cases = {
      {"rename_document", {{"from", "a.md"}, {"name", "x"}}},
      {"rename_folder", {{"from", "a"}, {"toParent", "/abs"}, {"name", "x"}}},
      {"rename_document", {{"from", "a/../b.md"}, {"toDir", ""}, {"name", "x"}}},
      {"create_document", {{"dir", 5}, {"name", "x"}}},
      {"create_document", {{"dir", "x\\y"}, {"name", "x"}}},
      {"create_folder", {{"parent", ""}, {"name", "x"}}},
      {"trash_document", {{"path", ""}}},
      {"note_templates", json::object()},
  };
  // Path and type errors are taken from the parsers themselves, so the test checks which check
  // answers and not how its message is worded.
  const std::vector<std::string> expected = {
      "invalid args `toDir` for command `rename_document`: command rename_document missing required key toDir",
      error_text(parse_vault_path("/abs").error()),
      error_text(parse_vault_path("a/../b.md").error()),
      "invalid args `dir` for command `create_document`: " + json_to<std::string>(json(5)).error(),
      error_text(parse_vault_path("x\\y").error()),
      no_vault,
      no_vault,
      "invalid args `folder` for command `note_templates`: command note_templates missing required key folder",
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(shown(call(cases[i].first, cases[i].second)), expected[i]) << cases[i].first;
  }
  // A command that wants JSON arguments doesn't read them from the header of a raw call. Its error
  // says that the payload was bytes, not that the key is missing.
  EXPECT_EQ(shown(call_raw("trash_document", "RAW", args_header("%7B%7D"))),
            "invalid args `path` for command `trash_document`: command trash_document expected a value for key path "
            "but the IPC call used a bytes payload");
}

// Goes through copy_in's inputs in turn: no body, no header, an unusable header, bad JSON, a bad
// folder, a bad name, and then real copies.
TEST_F(FileCommands, CopyInReadsItsBodyAndHeader) {
  put("in/keep.txt", "k");
  ASSERT_TRUE(open());
  EXPECT_EQ(shown(call("copy_in", {{"dir", "in"}, {"name", "p.png"}})), "파일 내용을 받지 못했습니다");
  EXPECT_EQ(shown(call_raw("copy_in", "RAW", {})), "파일 정보를 받지 못했습니다");
  // The control byte makes the whole header unusable, so the answer is the same as for a missing
  // header and the JSON parser isn't reached.
  EXPECT_EQ(shown(call_raw("copy_in", "RAW", args_header("{\"name\":\"\x01\"}"))), "파일 정보를 받지 못했습니다");
  // This header decodes to {bad, so the JSON parser's own message comes through.
  EXPECT_EQ(shown(call_raw("copy_in", "RAW", args_header("%7Bbad"))), parse_json_strict("{bad").error());
  EXPECT_EQ(shown(call_raw("copy_in", "RAW", args_header("%7B%22dir%22%3A%22%2Fabs%22%7D"))),
            error_text(parse_vault_path("/abs").error()));
  // A missing or non-string member is the empty text: the root, and a name that is refused.
  EXPECT_EQ(shown(call_raw("copy_in", "RAW", args_header("%7B%22dir%22%3A1%7D"))),
            "잘못된 경로: 이 이름의 파일은 넣지 않습니다: ");
  // The decoded name is C:\tmp\photo.png. Only the part after the last backslash is kept, and with
  // no dir given the file lands in the root.
  EXPECT_EQ(shown(call_raw("copy_in", "RAW", args_header("%7B%22name%22%3A%22C%3A%5C%5Ctmp%5C%5Cphoto.png%22%7D"))),
            "\"photo.png\"");
  // The length is given because the body starts with a zero byte, which would otherwise end the
  // string at once. The five bytes are the zero, b, i, n and 0xFF.
  EXPECT_EQ(shown(call_raw("copy_in", std::string("\0bin\xff", 5),
                           args_header("%7B%22dir%22%3A%22in%22%2C%22name%22%3A%22photo.png%22%7D"))),
            "\"in/photo.png\"");
  // The name is taken now, so the second copy gets a number before its extension.
  EXPECT_EQ(shown(call_raw("copy_in", "again", args_header("%7B%22dir%22%3A%22in%22%2C%22name%22%3A%22photo.png%22%7D"))),
            "\"in/photo 2.png\"");
  EXPECT_EQ(shown(call_raw("copy_in", "x", args_header("%7B%22dir%22%3A%22in%2F.cache%22%2C%22name%22%3A%22a.png%22%7D"))),
            "잘못된 경로: 점으로 시작하는 폴더에는 넣지 않습니다: in/.cache");
  // The second copy didn't overwrite the first, and the bytes that aren't text came through
  // intact.
  EXPECT_EQ(vault.read("in/photo.png"), std::string("\0bin\xff", 5));
  // The refused calls left nothing behind, not even the in/.cache folder that one of them named.
  EXPECT_THAT(tree(), ElementsAre("in/", "in/keep.txt", "in/photo 2.png", "in/photo.png", "photo.png"));
}

// Checks the registration itself: each listed command must be in the table and run as a task.
TEST_F(FileCommands, TheCommandTableHoldsTheFileOperations) {
  for (const char* name : {"create_document", "create_document_with_content", "note_templates", "create_folder",
                           "rename_document", "rename_folder", "duplicate_document", "copy_in", "trash_document",
                           "trash_folder"}) {
    const CommandRow* row = harness.table.find(name);
    // Has to be an ASSERT, because the next line reads through the pointer.
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->mode, RunMode::Task) << name;
  }
}

}  // namespace
}  // namespace mf
