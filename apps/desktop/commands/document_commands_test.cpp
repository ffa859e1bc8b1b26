// The document commands through the dispatcher, over temporary vaults whose sessions work through
// a fault-injecting Fs: every SaveOutcome and ExternalCheck the page can receive, the JSON and
// the Korean texts exactly, and the save log line.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>

#include "apps/desktop/app.h"
#include "apps/desktop/assets.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/dispatcher.h"
#include "apps/desktop/hosting.h"
#include "apps/desktop/testing/fake_shell.h"
#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"
#include "core/save/document.h"

namespace mf {
namespace {

// Answers keep their declared key order, and the comparisons check it.
using json = nlohmann::ordered_json;
using Args = nlohmann::json;

// Runs each task on the calling thread before `spawn` returns, so `call` finds its answer as soon
// as the dispatcher comes back.
class RunInPlace final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { task(); }
};

// Sends commands through the real table and dispatcher, while sessions are put into the registry
// by hand so that their storage uses `fs` and `bin`. A test first calls `open_vault` or
// `open_file_window`, then sends commands with `call`, `ok` or `failure`, and looks at files,
// records and log lines afterwards.
class DocumentCommandTest : public ::testing::Test {
 protected:
  DocumentCommandTest() : folder("t" + std::to_string(next_folder++)) {
    testing::ensure_test_log();
    app.local_data = data.path();
    // Recovery records and the index live under `data`, apart from the vault, so checks on vault
    // files do not meet them.
    app.state = std::make_shared<AppState>(data.at("recovery"), data.at("index"), clock);
    vault.mkdir(folder);
  }

  // The vault window's session, as open_vault leaves it, over the fault-injecting Fs.
  void open_vault() {
    auto storage = check_vault_folder(vault.path(), fs, bin).value();
    auto store = open_recovery_store(data.at("recovery"), fs, clock).value();
    // The commands take this same lock, so the guard must be gone before a test sends one; here it
    // ends with the method.
    auto guard = app.state->lock_registry();
    ASSERT_TRUE(guard);
    (*guard)->vault_sessions.insert_or_assign("main", WindowSession(storage, store, vault.path(), clock.now(), clock));
  }
  // A file window whose one tab is `rel`, its storage restricted to the file's folder.
  void open_file_window(std::string_view rel) {
    auto storage = check_vault_folder(vault.path(), fs, bin).value();
    storage.set_whole_vault(false);
    // For "t0/f.md" the allowed folder is "t0"; a file directly in the vault gives the empty path.
    storage.set_allowed_folder(vault_path_parent(vp(rel)).value_or(VaultPath()).str());
    auto store = open_recovery_store(data.at("recovery"), fs, clock).value();
    WindowSession session(storage, store, vault.path(), clock.now(), clock);
    // Set before the session is moved into its tab, since the local object is not used after that.
    session.file = vp(rel);
    auto guard = app.state->lock_registry();
    ASSERT_TRUE(guard);
    (*guard)->tab_lists["file-1"].push_back(FileTab{std::move(session), vault.at(rel)});
    (*guard)->active_tabs["file-1"] = 0;
  }

  // The two bracketed texts separate a command missing from the table from a handler that did not
  // reply, and neither looks like a real error text.
  Answer call(std::string name, Args args = Args::object(), std::string window = "main") {
    std::optional<Answer> answer;
    if (!dispatcher.invoke_handler(Call{std::move(name), std::move(args), std::move(window)},
                                   [&](Answer a) { answer = std::move(a); }))
      return std::unexpected(std::string("<not handled>"));
    if (!answer) return std::unexpected(std::string("<no answer>"));
    return *answer;
  }
  json ok(std::string name, Args args = Args::object(), std::string window = "main") {
    // The name is passed as a copy because the message on the next line still needs it.
    auto answer = call(name, std::move(args), std::move(window));
    EXPECT_TRUE(answer) << name << ": " << (answer ? "" : answer.error());
    // A failure is recorded and the test goes on with a placeholder, so a later comparison fails
    // too instead of stopping the program.
    return answer.value_or(json("<failed>"));
  }
  std::string failure(std::string name, Args args = Args::object(), std::string window = "main") {
    auto answer = call(name, std::move(args), std::move(window));
    // An unexpected success becomes a text holding its answer, so the failed comparison shows what
    // came back.
    return answer ? "<succeeded: " + answer->dump() + ">" : answer.error();
  }
  json save(std::string_view text, bool explicit_save = false, std::string window = "main") {
    return ok("save", {{"text", text}, {"explicit", explicit_save}}, std::move(window));
  }

  // Unchecked: pass only texts that parse as vault paths.
  static VaultPath vp(std::string_view text) { return *parse_vault_path(text); }
  // The test's own folder, so that lines of the shared log belong to one test.
  std::string at(std::string_view name) const { return folder + "/" + std::string(name); }
  void put(std::string_view rel, std::string_view bytes) { vault.write(rel, bytes); }
  std::string get(std::string_view rel) { return vault.read(rel); }
  // Writes the file before opening it, so whatever was on disk at that path is replaced.
  json open_note(std::string_view rel, std::string_view bytes, std::string window = "main") {
    put(rel, bytes);
    return ok("open_document", {{"path", rel}}, std::move(window));
  }
  void with_main(const std::function<void(WindowSession&)>& look) {
    auto guard = app.state->lock_registry();
    ASSERT_TRUE(guard);
    // The callback runs with the registry locked and so must not send a command. `at` throws if no
    // vault session was opened.
    look((*guard)->vault_sessions.at("main"));
  }
  // The log lines of the `save` event for a path, without their time stamps and durations.
  std::vector<std::string> save_lines(std::string_view rel) {
    std::vector<std::string> out;
    static const std::regex duration(" [0-9]+ms ");
    // The path picks the lines and the tabs around "save" pick the event. A piece such as " 12ms "
    // becomes " Nms ", because real durations differ from run to run.
    for (auto& line : testing::log_lines_with("path=" + std::string(rel)))
      if (line.find("\tsave\t") != std::string::npos) out.push_back(std::regex_replace(line, duration, " Nms "));
    return out;
  }
  std::size_t records_of(std::string_view rel, RecoveryKind kind) {
    std::size_t n = 0;
    // Opened without the test's `fs`, so pending faults do not hit this read and the call counts
    // stay as they were.
    auto store = open_recovery_store(data.at("recovery")).value();
    const auto records = list_document_records(store, vault.path(), vp(rel)).value();
    for (const auto& r : records) n += r.kind == kind;
    return n;
  }

  // Shared by all tests of the process, which gives each fixture its own folder: "t0", "t1" and so
  // on.
  static inline std::atomic<int> next_folder{0};
  std::string folder;
  TempDir data;
  TempDir vault;
  // Storages refer to this object, which is why a fault set after `open_vault` still reaches them.
  // It is declared before `app` so that it outlives the sessions held there.
  FaultFs fs;
  FakeRecycleBin bin;
  // Stands still unless a test moves it, so saves within one test happen at the same moment.
  ManualClock clock{1700000000000};
  AssetTable assets;
  HostingConfiguration config = build_hosting_configuration(assets).value();
  testing::FakeShell shell;
  App app{shell, config};
  CommandTable table = build_command_table();
  RunInPlace runner;
  // Built from the app, the table and the runner, so those members have to be declared above it.
  Dispatcher dispatcher{app, table, runner};
};

TEST_F(DocumentCommandTest, OpenAndSnapshotAnswerTheDocument) {
  open_vault();
  put(at("crlf.md"), "a\r\nb");
  EXPECT_EQ(ok("open_document", {{"path", at("crlf.md")}}), json({{"path", at("crlf.md")}, {"text", "a\nb"}, {"readOnly", nullptr}}));
  // C3 starts a two-byte sequence but "(" cannot continue it. The single byte turns into U+FFFD,
  // written EF BF BD below, and the bracket survives.
  put(at("bad.md"), "\xC3(");
  EXPECT_EQ(ok("read_document_snapshot", {{"path", at("bad.md")}}),
            json({{"path", at("bad.md")}, {"text", "\xEF\xBF\xBD("}, {"readOnly", "notUtf8"}}));
  // The snapshot left the open note alone.
  with_main([&](WindowSession& s) { EXPECT_EQ(s.document->path, vp(at("crlf.md"))); });

  // A failed open must not drop the note that was open before.
  EXPECT_EQ(failure("open_document", {{"path", at("none.md")}}), "파일이 없다: " + at("none.md"));
  with_main([&](WindowSession& s) { EXPECT_EQ(s.document->path, vp(at("crlf.md"))); });
  EXPECT_EQ(failure("open_document"),
            "invalid args `path` for command `open_document`: command open_document missing required key path");
}

// No vault is opened here. The two bad paths still get their own errors, and only the valid "a.md"
// gets as far as the missing session.
TEST_F(DocumentCommandTest, APathIsCheckedBeforeTheSessionIsLookedUp) {
  for (std::string name : {"open_document", "read_document_snapshot"}) {
    EXPECT_EQ(failure(name, {{"path", "/abs.md"}}), "절대 경로는 VaultPath가 될 수 없다: /abs.md");
    EXPECT_EQ(failure(name, {{"path", "a/../b.md"}}), error_text(parse_vault_path("a/../b.md").error()));
    EXPECT_EQ(failure(name, {{"path", "a.md"}}), "열린 서재가 없다");
  }
  EXPECT_EQ(failure("save", {{"text", "x"}, {"explicit", false}}), "열린 서재가 없다");
  EXPECT_EQ(failure("lost_edit"), "열린 서재가 없다");
  // With `explicit` left out the argument error wins over the missing vault.
  EXPECT_EQ(failure("save", {{"text", "x"}}),
            "invalid args `explicit` for command `save`: command save missing required key explicit");
}

TEST_F(DocumentCommandTest, SavedUnchangedAndTheirLogLines) {
  open_vault();
  const std::string a = at("a.md");
  open_note(a, "one");
  EXPECT_EQ(save("two").dump(), R"({"kind":"saved","point":true})");
  // With the clock standing still, a second automatic save makes no new recovery point, while the
  // explicit save further down does.
  EXPECT_EQ(save("three").dump(), R"({"kind":"saved","point":false})");
  EXPECT_EQ(save("three").dump(), R"({"kind":"unchanged"})");
  EXPECT_EQ(save("four", true).dump(), R"({"kind":"saved","point":true})");
  EXPECT_EQ(get(a), "four");
  // Four saves leave three lines, because the unchanged one is not logged.
  EXPECT_EQ(save_lines(a), (std::vector<std::string>{
                               "INFO\tsave\tsaved point auto Nms path=" + a,
                               "INFO\tsave\tsaved auto Nms path=" + a,
                               "INFO\tsave\tsaved point explicit Nms path=" + a,
                           }));
}

// A note without line breaks takes the vault's prevailing ending for its new ones. Before
// anything worked that out (the first index build still running), the save reads every note of
// the vault for it, and does so without holding the registry lock.
TEST_F(DocumentCommandTest, TheVaultsLineEndingIsWorkedOutOutsideTheRegistryLock) {
  // The two CRLF notes hold four breaks against two in the LF note, so CRLF prevails and the new
  // break in a.md must become "\r\n".
  open_vault();
  const std::string a = at("a.md");
  put(at("crlf 1.md"), "x\r\ny\r\n");
  put(at("crlf 2.md"), "x\r\ny\r\n");
  put(at("lf.md"), "x\ny\n");
  open_note(a, "one line");
  std::future<Answer> beside;
  // A start value that cannot pass for success if the hook does not run.
  std::future_status status = std::future_status::deferred;
  fs.hook(FsOp::ReadFile, [&](const FsCall& read) {
    // Acts in the middle of the save's reading of the vault, and once only: `get` is not called on
    // the future, so it stays valid and later reads return here.
    if (read.path != vault.at(at("lf.md")) || beside.valid()) return;
    beside = std::async(std::launch::async, [&] { return call("lost_edit"); });
    // `lost_edit` needs the registry lock. If the save held it while reading, this wait would run
    // out after 20 seconds and the status would be `timeout`.
    status = beside.wait_for(std::chrono::seconds(20));
  });
  EXPECT_EQ(save("one line\ntwo").dump(), R"({"kind":"saved","point":true})");
  ASSERT_TRUE(beside.valid());
  EXPECT_EQ(status, std::future_status::ready);
  EXPECT_EQ(get(a), "one line\r\ntwo");
  with_main([](WindowSession& s) { EXPECT_EQ(s.vault_eol, static_cast<std::uint8_t>(LineEnding::CrLf)); });

  // Worked out once: the next note without breaks reads no other note.
  const std::string b = at("b.md");
  open_note(b, "");
  // The count runs from the start of the test, so only the difference across the save says
  // anything.
  const std::size_t reads = fs.calls(FsOp::ReadFile);
  EXPECT_EQ(save("p\nq").dump(), R"({"kind":"saved","point":true})");
  EXPECT_EQ(get(b), "p\r\nq");
  EXPECT_LE(fs.calls(FsOp::ReadFile) - reads, 3u);  // the note itself, twice, and nothing of the others
}

TEST_F(DocumentCommandTest, ConflictsChangedAndDeleted) {
  open_vault();
  const std::string c = at("c.md"), d = at("d.md");
  open_note(c, "base");
  put(c, "theirs");
  EXPECT_EQ(save("mine").dump(), R"({"kind":"conflict","deleted":false})");
  EXPECT_EQ(save("mine again", true).dump(), R"({"kind":"conflict","deleted":false})");
  // Two refused saves with different texts leave one conflict copy, since the second meets a
  // conflict that is already pending.
  EXPECT_EQ(records_of(c, RecoveryKind::ConflictCopy), 1u);
  EXPECT_EQ(get(c), "theirs");
  EXPECT_EQ(save_lines(c), (std::vector<std::string>{"WARN\tsave\tconflict auto Nms path=" + c,
                                                     "WARN\tsave\tconflict explicit Nms path=" + c}));

  open_note(d, "base");
  ASSERT_EQ(::unlink(vault.at(d).c_str()), 0);
  // A vanished file is a conflict as well, marked as deleted, and the save does not quietly create
  // it again.
  EXPECT_EQ(save("mine").dump(), R"({"kind":"conflict","deleted":true})");
  EXPECT_EQ(save_lines(d), std::vector<std::string>{"WARN\tsave\tconflict deleted auto Nms path=" + d});
}

TEST_F(DocumentCommandTest, LockedReadOnlyAndFailed) {
  open_vault();
  const std::string a = at("a.md");
  open_note(a, "x");
  // The count starts when the fault is set, so 1 means the next read, which is the save's own look
  // at the note.
  fs.fail_nth(FsOp::ReadFile, 1, EBUSY);
  EXPECT_EQ(save("y").dump(), R"({"kind":"locked"})");

  ASSERT_EQ(::chmod(vault.at(a).c_str(), 0444), 0);
  EXPECT_EQ(save("y").dump(), R"({"kind":"readOnly","reason":"readOnlyAttribute"})");
  ASSERT_EQ(::chmod(vault.at(a).c_str(), 0644), 0);

  // The recovery store cannot keep the point: the store's own text, nothing written.
  fs.fail_always(FsOp::CreateExclusive, EROFS);
  const json failed = save("y");
  fs.clear();
  // Hides the fixture's `folder` within this test; it is the folder of this vault in the recovery
  // store.
  const std::string folder = recovery_folder_for_key(data.at("recovery"), vault.path());
  EXPECT_EQ(failed["kind"], "failed");
  // The record's file name lies between the folder and ".bin" and is not fixed here, so the
  // message is checked from both ends.
  EXPECT_TRUE(failed["message"].get<std::string>().starts_with("복구 저장소 오류: " + folder + "/"))
      << failed.dump();
  EXPECT_TRUE(failed["message"].get<std::string>().ends_with(".bin: " + errno_code(EROFS).message() + " (os error 30)"))
      << failed.dump();
  // The recovery point comes before the write, so a store that fails leaves the note untouched.
  EXPECT_EQ(get(a), "x");

  const auto lines = save_lines(a);
  // Must stop the test on a mismatch, because the lines are indexed next.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "WARN\tsave\tlocked auto Nms path=" + a);
  EXPECT_EQ(lines[1], "WARN\tsave\tread_only auto Nms path=" + a);
  EXPECT_EQ(lines[2], "ERROR\tsave\tfailed " + failed["message"].get<std::string>() + " auto Nms path=" + a);
}

TEST_F(DocumentCommandTest, EveryReadOnlyReason) {
  open_vault();
  struct Case {
    std::string name;
    std::string bytes;
    std::string reason;
  };
  // The explicit lengths keep the NUL bytes, at which a plain C string would end. The first
  // literal is split because "\xFE" directly followed by "a" would be read as one longer hex
  // escape.
  const Case cases[] = {
      {"u16.md", std::string("\xFF\xFE" "a\0", 4), "utf16"},
      {"bad.md", "\xC3(", "notUtf8"},
      {"nul.md", std::string("a\0b", 3), "containsNul"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_note(at(c.name), c.bytes)["readOnly"], c.reason);
    // The reason given on opening comes back word for word when a save is tried.
    EXPECT_EQ(save("x").dump(), R"({"kind":"readOnly","reason":")" + c.reason + R"("})");
  }
  put(at("ro.md"), "x");
  ASSERT_EQ(::chmod(vault.at(at("ro.md")).c_str(), 0444), 0);
  EXPECT_EQ(ok("open_document", {{"path", at("ro.md")}})["readOnly"], "readOnlyAttribute");
  EXPECT_EQ(save("y").dump(), R"({"kind":"readOnly","reason":"readOnlyAttribute"})");

  // A file window's storage may touch its own folder only.
  put(at("own.md"), "x");
  open_file_window(at("own.md"));
  EXPECT_EQ(open_note(at("own.md"), "x", "file-1")["readOnly"], nullptr);
  // This note sits at the top of the vault, outside the tab's folder: it can be read but not
  // changed.
  EXPECT_EQ(open_note("elsewhere.md", "x", "file-1")["readOnly"], "storageCannotModify");
  EXPECT_EQ(save("y", false, "file-1").dump(), R"({"kind":"readOnly","reason":"storageCannotModify"})");
}

TEST_F(DocumentCommandTest, ReplaceIncompleteAndNoDocument) {
  open_vault();
  EXPECT_EQ(save("x").dump(), R"({"kind":"noDocument"})");

  const std::string n = at("n.md");
  open_note(n, "old");
  // The second read of the note is the check just before the swap; the file goes right after it.
  std::size_t reads = 0;
  fs.hook(FsOp::ReadFile, [&](const FsCall& call) {
    // Reads are counted from here on, after the opening, so both belong to the save. Deleting
    // after the second one gets past the save's last comparison.
    if (call.path == vault.at(n) && ++reads == 2) ::unlink(vault.at(n).c_str());
  }, FaultFs::When::After);
  const std::string temp = at(".n.md.mirefolio-tmp");
  EXPECT_EQ(save("new").dump(), R"({"kind":"replaceIncomplete","temp":")" + temp + R"("})");
  fs.clear();
  // The user's text survives twice, in the temporary file named by the answer and in a conflict
  // copy.
  EXPECT_EQ(get(temp), "new");
  EXPECT_EQ(records_of(n, RecoveryKind::ConflictCopy), 1u);
  EXPECT_EQ(save_lines(n), std::vector<std::string>{"ERROR\tsave\treplace_incomplete temp=" + temp + " auto Nms path=" + n});
  // No conflict is pending: the next save meets the vanished file as a conflict.
  EXPECT_EQ(save("newer").dump(), R"({"kind":"conflict","deleted":true})");
}

TEST_F(DocumentCommandTest, OverwriteWithMineOutcomes) {
  open_vault();
  EXPECT_EQ(ok("overwrite_with_mine", {{"text", "x"}}).dump(), R"({"kind":"noDocument"})");

  const std::string c = at("c.md");
  open_note(c, "base");
  put(c, "theirs");
  ASSERT_EQ(save("mine")["kind"], "conflict");
  EXPECT_EQ(ok("overwrite_with_mine", {{"text", "mine"}}).dump(), R"({"kind":"saved","point":true})");
  EXPECT_EQ(get(c), "mine");
  // "unchanged" and not "skipped" shows that the overwrite also ended the pending conflict.
  EXPECT_EQ(ok("check_external", {{"text", "mine"}}).dump(), R"({"kind":"unchanged"})");
  EXPECT_EQ(ok("overwrite_with_mine", {{"text", "mine"}}).dump(), R"({"kind":"unchanged"})");

  ASSERT_EQ(::unlink(vault.at(c).c_str()), 0);
  // With no file at the path the text is written as a new one, and the outcome reports no point.
  EXPECT_EQ(ok("overwrite_with_mine", {{"text", "again"}}).dump(), R"({"kind":"saved","point":false})");
  EXPECT_EQ(get(c), "again");

  put(c, "\xC3(");
  // The overwrite judges the bytes now on disk, not those the note was opened with, so a file that
  // has become invalid UTF-8 is refused.
  EXPECT_EQ(ok("overwrite_with_mine", {{"text", "x"}}).dump(), R"({"kind":"readOnly","reason":"notUtf8"})");
  put(c, "plain");
  fs.fail_nth(FsOp::ReadFile, 1, EBUSY);
  EXPECT_EQ(ok("overwrite_with_mine", {{"text", "x"}}).dump(), R"({"kind":"locked"})");
  EXPECT_EQ(failure("overwrite_with_mine"),
            "invalid args `text` for command `overwrite_with_mine`: command overwrite_with_mine missing required key text");
}

TEST_F(DocumentCommandTest, OverwriteWithMineMeetsAFileThatAppeared) {
  open_vault();
  const std::string c = at("c.md");
  open_note(c, "base");
  ASSERT_EQ(::unlink(vault.at(c).c_str()), 0);
  // The file comes back between the fresh read and the create.
  fs.hook(FsOp::CreateExclusive, [&](const FsCall& call) {
    // Hooks run before the operation unless told otherwise, so the exclusive create finds the file
    // already there and fails.
    if (call.path == vault.at(c)) put(c, "appeared");
  });
  EXPECT_EQ(ok("overwrite_with_mine", {{"text", "mine"}}).dump(),
            R"({"kind":"failed","message":"이미 있다: )" + c + R"("})");
  fs.clear();
  // Overwriting covers the version the user was shown, not one that turned up during the command.
  EXPECT_EQ(get(c), "appeared");
}

TEST_F(DocumentCommandTest, EveryExternalCheck) {
  EXPECT_EQ(failure("check_external", {{"text", ""}}), "열린 서재가 없다");
  open_vault();
  EXPECT_EQ(ok("check_external", {{"text", ""}}).dump(), R"({"kind":"skipped"})");

  const std::string a = at("a.md");
  open_note(a, "a\nc");
  EXPECT_EQ(ok("check_external", {{"text", "a\nc"}}).dump(), R"({"kind":"unchanged"})");
  ASSERT_EQ(save("a\nb\nc")["kind"], "saved");
  put(a, "a\nc");  // another program brought back the version without b
  // `edited` compares the page with the last saved text: "c!" differs from "c", so the page has
  // unsaved typing and no loss is reported.
  EXPECT_EQ(ok("check_external", {{"text", "a\nb\nc!"}}).dump(), R"({"kind":"changed","edited":true,"lost":false})");
  // Here the page equals the last save while the disk lacks its line "b", so that saved line
  // counts as lost.
  EXPECT_EQ(ok("check_external", {{"text", "a\nb\nc"}}).dump(), R"({"kind":"changed","edited":false,"lost":true})");
  // Line indexes start at 0, so "b" in "a\nb\nc" is 1.
  EXPECT_EQ(ok("lost_edit")["missing"], json::array({1}));

  ASSERT_EQ(::unlink(vault.at(a).c_str()), 0);
  EXPECT_EQ(ok("check_external", {{"text", "a\nb\nc"}}).dump(), R"({"kind":"missing","edited":false})");
  EXPECT_EQ(ok("check_external", {{"text", "typed"}}).dump(), R"({"kind":"missing","edited":true})");

  put(a, "x");
  // EIO ends the check with an error text, whereas EBUSY during a save is reported as the kind
  // `locked`.
  fs.fail_nth(FsOp::ReadFile, 1, EIO);
  EXPECT_EQ(failure("check_external", {{"text", "typed"}}),
            error_text(StorageError::io(a, errno_code(EIO).message(), EIO)));

  put(at("b.md"), "base");
  open_note(at("b.md"), "base");
  put(at("b.md"), "theirs");
  ASSERT_EQ(save("mine")["kind"], "conflict");
  // While a conflict waits for the user's choice, the check stays out of the way even though the
  // disk differs.
  EXPECT_EQ(ok("check_external", {{"text", "mine"}}).dump(), R"({"kind":"skipped"})");
}

TEST_F(DocumentCommandTest, ReloadsAndFollowingAMovedNote) {
  open_vault();
  EXPECT_EQ(ok("reload_from_disk", {{"text", ""}}), nullptr);
  EXPECT_EQ(ok("follow_moved_document"), nullptr);

  const std::string a = at("a.md");
  open_note(a, "base");
  // Null because the disk still holds what was opened; the next null has another cause, edited
  // text that must not be replaced.
  EXPECT_EQ(ok("reload_if_untouched", {{"text", "base"}}), nullptr);
  put(a, "theirs");
  EXPECT_EQ(ok("reload_if_untouched", {{"text", "edited"}}), nullptr);
  EXPECT_EQ(ok("reload_if_untouched", {{"text", "base"}}), json({{"path", a}, {"text", "theirs"}, {"readOnly", nullptr}}));

  put(a, "again");
  EXPECT_EQ(ok("reload_from_disk", {{"text", "unsaved"}}), json({{"path", a}, {"text", "again"}, {"readOnly", nullptr}}));
  // The page's "unsaved" was on no disk, so the reload kept it as a conflict copy before answering
  // with "again".
  EXPECT_EQ(records_of(a, RecoveryKind::ConflictCopy), 1u);

  const std::string moved = at("moved.md");
  ASSERT_EQ(::rename(vault.at(a).c_str(), vault.at(moved).c_str()), 0);
  // The bytes are the same under the new name, which is how the note is recognised after the
  // rename.
  EXPECT_EQ(ok("follow_moved_document"), json({{"path", moved}, {"text", "again"}, {"readOnly", nullptr}}));

  fs.fail_nth(FsOp::ReadFile, 1, EIO);
  // The error names the new path, so the session really moved with the note.
  EXPECT_EQ(failure("reload_from_disk", {{"text", "again"}}),
            error_text(StorageError::io(moved, errno_code(EIO).message(), EIO)));

  ASSERT_EQ(::unlink(vault.at(moved).c_str()), 0);
  // Fails the listing of the vault itself, hence the empty path in the expected text.
  fs.fail_nth(FsOp::ReadDir, 1, EIO);
  EXPECT_EQ(failure("follow_moved_document"), error_text(StorageError::io("", errno_code(EIO).message(), EIO)));
  EXPECT_EQ(ok("reload_from_disk", {{"text", "again"}}), nullptr);
  // The reload that found no file also closed the note, so a save has nothing to write to.
  EXPECT_EQ(save("x").dump(), R"({"kind":"noDocument"})");
}

TEST_F(DocumentCommandTest, LostEditShownAndDismissed) {
  open_vault();
  EXPECT_EQ(ok("lost_edit"), nullptr);
  EXPECT_EQ(ok("dismiss_lost_edit"), nullptr);

  const std::string a = at("a.md");
  open_note(a, "a\nc");
  ASSERT_EQ(save("a\nb\nc")["kind"], "saved");
  put(a, "a\nc");
  // Opening the note again is what notices that the disk lost a saved line; no external check is
  // needed first.
  ok("open_document", {{"path", a}});
  const json lost = ok("lost_edit");
  EXPECT_EQ(lost["text"], "a\nb\nc");
  EXPECT_EQ(lost["missing"], json::array({1}));
  EXPECT_TRUE(lost["savedMs"].is_number_integer());
  // Exactly the three keys checked above, so a key added to the answer shows up here.
  EXPECT_EQ(lost.size(), 3u);
  EXPECT_EQ(ok("dismiss_lost_edit"), nullptr);
  EXPECT_EQ(ok("lost_edit"), nullptr);
  // A second dismissal is harmless.
  EXPECT_EQ(ok("dismiss_lost_edit"), nullptr);
}

TEST_F(DocumentCommandTest, AFileWindowWorksOnItsTab) {
  const std::string f = at("f.md");
  put(f, "one\n");
  open_file_window(f);
  EXPECT_EQ(ok("open_document", {{"path", f}}, "file-1")["text"], "one\n");
  EXPECT_EQ(save("one\ntwo\n", false, "file-1").dump(), R"({"kind":"saved","point":true})");
  EXPECT_EQ(get(f), "one\ntwo\n");
  // Saving from a file window leaves no application folder in the user's directory.
  EXPECT_FALSE(vault.exists(".mirefolio"));
  // The file is still in its place, so there is nothing to follow.
  EXPECT_EQ(ok("follow_moved_document", Args::object(), "file-1"), nullptr);
  // A file window without a tab has its own message, different from the one for a missing vault.
  EXPECT_EQ(failure("save", {{"text", "x"}, {"explicit", false}}, "file-2"), "선택된 파일 탭이 없다");
}

}  // namespace
}  // namespace mf
