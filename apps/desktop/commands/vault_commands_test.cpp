/*
 * Calls the vault commands by name through the dispatcher on a temporary folder and checks
 * answers, failure texts, log lines and the state they leave behind. One fixture covers opening,
 * listing and closing, the other the settings; both inherit the harness, shell and folder of
 * VaultCommandTest. A test usually writes files with put, then calls open, which queues the index
 * refresh in refreshes instead of running it. The queue is emptied by run_refreshes, so the state
 * before and after the refresh can be checked apart. The settings tests also carry the base of one
 * answer into the next save, which is refused once that base is stale.
 */
#include "apps/desktop/commands/vault_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "apps/desktop/commands/vault_test_fixture.h"
#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/fault_fs.h"
#include "core/storage/recovery.h"
#include "core/workspace/identity.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;  // answers keep their key order, so expectations do too
using testing::log_lines_with;

// Once written to .mirefolio/vault.json, this id replaces the folder's path as the key of the
// session, the index and the recovery records.
constexpr std::string_view kVaultId = "01HZX3Q6W8K2M4N6P8R0T2V4X6";

class VaultCommands : public testing::VaultCommandTest {
 protected:
  // Builds the row a listing should hold for one note, from the file's metadata at the time of the
  // call. Call it after the last write to that file, or the times will differ. A time the storage
  // does not report is expected as null, not left out.
  json entry(std::string_view path) {
    auto stat = check_vault_folder(vault.path()).value().vault_file_metadata(parse_vault_path(path).value()).value();
    return json{{"path", path},
                {"modifiedMs", stat.modified_ms ? json(*stat.modified_ms) : json(nullptr)},
                {"createdMs", stat.created_ms ? json(*stat.created_ms) : json(nullptr)}};
  }
};

TEST_F(VaultCommands, OnlyTheVaultWindowOpensOrClosesAVault) {
  put("a.md", "a");
  // The window name must match exactly: a different case ("Main") or a trailing space ("main ") is
  // refused like any other window.
  for (std::string window : {"file-1", "Main", "main ", "other", ""}) {
    SCOPED_TRACE(window);
    EXPECT_EQ(failure("open_vault", {{"root", vault.path()}}, window), "서재는 서재 창에서만 연다");
    EXPECT_EQ(failure("close_vault", json::object(), window), "서재는 서재 창에서만 닫는다");
  }
  // The refusal comes before anything is built, so no session, watcher or queued refresh is left
  // behind.
  EXPECT_FALSE(has_main_session());
  EXPECT_EQ(index_key(), "");
  EXPECT_FALSE(app.state->has_watcher());
  EXPECT_TRUE(refreshes.empty());
}

TEST_F(VaultCommands, OpenVaultAnswersTheFirstListingAndSetsUpTheVault) {
  put("b.md", "b\nline\n");
  put("A.md", "a");
  put("sub/c.md", "c");
  // A picture shows up in no list of the answer, while the PDF is an attachment. The session
  // counts pictures in image_keys instead, as ASaveProceedsWhileAListingWalksTheVault checks.
  put("pic.png", "p");
  put("doc.pdf", "d");
  put(".c.md.mirefolio-tmp", "left over");
  setenv("COMPUTERNAME", "LAPTOP", 1);
  auto answer = open();
  // The variable belongs to the whole process, so it is removed before the first ASSERT, which
  // would leave the test early and let the name reach later tests.
  unsetenv("COMPUTERNAME");
  ASSERT_TRUE(answer) << answer.error();
  const json expected = {{"files", {entry("A.md"), entry("b.md"), entry("sub/c.md")}},
                         {"folders", {"sub"}},
                         {"attachments", {"doc.pdf"}},
                         {"favorites", json::array()},
                         {"orphaned", {".c.md.mirefolio-tmp"}},
                         {"conflictCopies", json::array()}};
  EXPECT_EQ(*answer, expected);

  with_main([&](WindowSession& session) {
    EXPECT_EQ(session.vault_key, vault.path());
    EXPECT_EQ(session.device_name, "LAPTOP");
    EXPECT_FALSE(session.listing_cache);  // used by the first listing
    EXPECT_EQ(session.vault_eol, kVaultEolNotComputed);
  });
  EXPECT_EQ(index_key(), vault.path());
  EXPECT_TRUE(app.state->has_watcher());
  // The newest matching line is the one from this open. Its key field names the kind of key
  // chosen, path or id, not the key itself.
  EXPECT_EQ(log_lines_with("root=" + vault.path() + " key=").back(),
            "INFO\tvault_open\troot=" + vault.path() + " key=path");

  // The refresh indexes the notes and gives the session the vault's line ending.
  ASSERT_EQ(refreshes.size(), 1u);
  // Only b.md has line breaks, both of them \n, so the vault's line ending becomes Lf. Until this
  // call the session held kVaultEolNotComputed.
  run_refreshes();
  with_main([](WindowSession& session) { EXPECT_EQ(session.vault_eol, static_cast<std::uint8_t>(LineEnding::Lf)); });
  // The three notes are A.md, b.md and sub/c.md; the picture, the PDF and the left-over temporary
  // file are not indexed.
  auto notes = app.state->current_index().value()->state.with([](IndexState& index) { return index.notes.size(); });
  EXPECT_EQ(notes, 3u);
}

TEST_F(VaultCommands, TheVaultIdIsTheKeyAndTheRootsRecordsFollowIt) {
  put(".mirefolio/vault.json", vault_identity_text(kVaultId));
  put("a.md", "a");
  const VaultPath doc = parse_vault_path("a.md").value();
  auto store = open_recovery_store((harness.local_data / "recovery").string()).value();
  // Saved under the folder's path, the key a vault has while it has no id.
  ASSERT_TRUE(save_recovery_record(store, vault.path(), doc, RecoveryKind::RecoveryPoint, "old"));

  ASSERT_TRUE(open());
  with_main([&](WindowSession& session) { EXPECT_EQ(session.vault_key, kVaultId); });
  EXPECT_EQ(index_key(), kVaultId);
  EXPECT_EQ(log_lines_with("root=" + vault.path() + " key=").back(),
            "INFO\tvault_open\troot=" + vault.path() + " key=id");
  // The record is moved, not copied: one under the id and none under the path.
  EXPECT_EQ(list_document_records(store, kVaultId, doc).value().size(), 1u);
  EXPECT_TRUE(list_document_records(store, vault.path(), doc).value().empty());
}

// A plain file occupies the place of the id's recovery folder, so the records cannot be moved
// there. Opening goes on with the id as key, and the failure is only logged.
TEST_F(VaultCommands, RecordsThatCannotFollowTheIdAreLoggedAndTheVaultOpens) {
  put(".mirefolio/vault.json", vault_identity_text(kVaultId));
  put("a.md", "a");
  const VaultPath doc = parse_vault_path("a.md").value();
  auto store = open_recovery_store((harness.local_data / "recovery").string()).value();
  ASSERT_TRUE(save_recovery_record(store, vault.path(), doc, RecoveryKind::RecoveryPoint, "old"));
  // A file where the id's folder would go.
  std::ofstream(recovery_folder_for_key(store.root, kVaultId)) << "in the way";

  ASSERT_TRUE(open());
  EXPECT_FALSE(log_lines_with("ERROR\trecovery_adopt_failed\t복구 저장소 오류: ").empty());
  with_main([&](WindowSession& session) { EXPECT_EQ(session.vault_key, kVaultId); });
  // The failed move loses nothing: the old record can still be read under the path.
  EXPECT_EQ(list_document_records(store, vault.path(), doc).value().size(), 1u);
}

TEST_F(VaultCommands, AFolderThatCannotBeAVaultIsRefusedWithItsStorageText) {
  put("file.md", "x");
  EXPECT_EQ(failure("open_vault", {{"root", vault.at("missing")}}), "파일이 없다: ");
  EXPECT_EQ(failure("open_vault", {{"root", vault.at("file.md")}}), "잘못된 경로: 폴더가 아니다: " + vault.at("file.md"));
  // A missing argument is refused with the text of the argument reader, not with one from the
  // storage.
  EXPECT_EQ(failure("open_vault", json::object()),
            "invalid args `root` for command `open_vault`: command open_vault missing required key root");
  EXPECT_FALSE(has_main_session());
  EXPECT_EQ(index_key(), "");
}

TEST_F(VaultCommands, AnIndexThatCannotBeOpenedLeavesTheVaultUsable) {
  put("a.md", "a");
  // A file in place of the index folder makes the stored index impossible to open. Nothing shows
  // until the refresh runs, since open_vault itself does not read it.
  std::ofstream(harness.local_data / "index") << "a file where the index folder should be";
  ASSERT_TRUE(open());
  EXPECT_TRUE(has_main_session());
  EXPECT_EQ(index_key(), vault.path());
  run_refreshes();  // the stored index is read by the refresh
  EXPECT_FALSE(log_lines_with("ERROR\tindex_open_failed\t색인 파일: ").empty());
  auto stored = app.state->current_index().value()->state.with([](IndexState& index) {
    return std::pair{index.notes.size(), index.store != nullptr};
  });
  // One note is indexed in memory although no store stands behind it, so index features work
  // without being kept on disk.
  EXPECT_EQ(stored.value(), (std::pair<std::size_t, bool>{1, false}));
}

TEST_F(VaultCommands, AFailureAfterTheListingKeepsWhatWasAlreadyReplaced) {
  put("a.md", "a");
  // Poisoning the watcher's slot makes open_vault fail midway, after the listing and the new index
  // but before a session is registered or a refresh queued. There is no rollback: the new index
  // stays.
  app.state->watcher_slot().poison();
  EXPECT_EQ(failure("open_vault", {{"root", vault.path()}}), "poisoned lock: another task failed inside");
  EXPECT_EQ(index_key(), vault.path());  // the index was replaced before the watcher's lock
  EXPECT_FALSE(has_main_session());
  EXPECT_TRUE(refreshes.empty());
}

TEST_F(VaultCommands, TheWatcherReportsChangesToTheVaultWindow) {
  put("a.md", "a");
  ASSERT_TRUE(open());
  // Written after the open, so the first listing cannot account for it and only the watcher can
  // report it.
  put("new.md", "n");
  // Searches all events so far, since others may arrive before or after the expected one. A match
  // needs the event name, the target window and the path relative to the vault.
  auto reported = [&] {
    for (const auto& event : shell.events()) {
      if (event.name == "vault-changed" && event.target == "main" && event.payload == json{"new.md"}) return true;
    }
    return false;
  };
  // The report comes at a time the test does not control, so it polls every 50 ms. The 20 seconds
  // are used up only when the report never comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!reported() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(reported());
}

TEST_F(VaultCommands, CloseVaultTakesEverythingDownAndMayRunTwice) {
  put("a.md", "a");
  ASSERT_TRUE(open());
  // Counted first, so that the check below sees only the lines of the two closes in this test.
  const std::size_t closes = log_lines_with("vault_close").size();
  for (int i = 0; i < 2; ++i) {
    // The second round finds no session under "main" and still answers null and logs its line, so
    // closing needs no check beforehand.
    auto closed = call("close_vault");
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(*closed, json(nullptr));
  }
  EXPECT_EQ(log_lines_with("vault_close").size(), closes + 2);
  EXPECT_EQ(log_lines_with("vault_close").back(), "INFO\tvault_close\tfolder missing");
  EXPECT_FALSE(has_main_session());
  EXPECT_FALSE(app.state->has_watcher());
  EXPECT_EQ(index_key(), "");
  EXPECT_EQ(failure("list_files"), "열린 서재가 없다");

  // A refresh still holding the closed vault's index leaves the new state alone.
  run_refreshes();
  // The late refresh must neither bring the session back nor put its own index in place of the
  // empty one.
  EXPECT_FALSE(has_main_session());
  EXPECT_EQ(index_key(), "");
}

TEST_F(VaultCommands, ARefreshForAnotherVaultLeavesTheSessionAlone) {
  put("a.md", "a\r\nb\r\n");
  ASSERT_TRUE(open());
  // The first refresh is set aside unrun. It belongs to the index keyed by the folder's path,
  // while the second open changes the key to the id.
  auto first_refresh = std::move(refreshes);
  refreshes.clear();
  // The vault is opened again under another key before the first refresh runs.
  put(".mirefolio/vault.json", vault_identity_text(kVaultId));
  ASSERT_TRUE(open());
  for (auto& refresh : first_refresh) refresh();
  // The note uses \r\n, so a refresh that ignored the key would already have set CrLf here. Only
  // the refresh of the second open may do so.
  with_main([](WindowSession& session) { EXPECT_EQ(session.vault_eol, kVaultEolNotComputed); });
  run_refreshes();
  with_main([](WindowSession& session) { EXPECT_EQ(session.vault_eol, static_cast<std::uint8_t>(LineEnding::CrLf)); });
}

TEST_F(VaultCommands, AFailureInsideTheOpeningRefreshIsLoggedAndStaysInItsTask) {
  put("a.md", "a");
  ASSERT_TRUE(open());
  auto index = app.state->current_index().value();
  struct Case {
    std::function<void()> refresh;
    std::string logged;
  };
  // The first case throws a std::exception, whose text ends up in the log. The second throws an
  // int, which has no text, so the line stops after the general message.
  const Case cases[] = {
      {[&] {
         // A failure inside the index's lock, as running out of memory in a first build would be.
         (void)index->with_loaded([](IndexState&) -> int { throw std::bad_alloc(); });
       },
       "ERROR\tindex_refresh_failed\tindex refresh failed: std::bad_alloc"},
      {[] { throw 7; }, "ERROR\tindex_refresh_failed\tindex refresh failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    // Counted anew for each case, because the second text is also the beginning of the first one
    // and would match the line logged before.
    const std::size_t before = log_lines_with(c.logged).size();
    EXPECT_NO_THROW(run_index_refresh_guarded(c.refresh));
    EXPECT_EQ(log_lines_with(c.logged).size(), before + 1);
  }
  // The index it failed in is not trusted again; commands that need no index go on.
  EXPECT_TRUE(index->state.poisoned());
  EXPECT_TRUE(call("list_files"));
}

TEST_F(VaultCommands, VaultFolderMissingIsTrueOnlyForAFolderThatIsGone) {
  put("file.md", "x");
  vault.mkdir("here");
  struct Case {
    std::string root;
    bool missing;
  };
  // A file at the path counts as present, even though it is no folder. A path below a file, such
  // as file.md/below, cannot exist and so counts as gone, like one below a missing folder.
  const Case cases[] = {
      {"", false},
      {vault.path(), false},
      {vault.at("here"), false},
      {vault.at("file.md"), false},
      {vault.at("gone"), true},
      {vault.at("gone/deeper"), true},
      {vault.at("file.md/below"), true},
      {vault.at("here/../gone"), true},
      {"relative-folder-that-does-not-exist", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    auto answer = call("vault_folder_missing", {{"root", c.root}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json(c.missing));
  }
}

TEST_F(VaultCommands, ListFilesScansAgainWithoutOrphans) {
  put("a.md", "a");
  put(".gone.md.mirefolio-tmp", "left over");
  ASSERT_TRUE(open());
  // Added after the open, so it is listed only if list_files walks the folder again.
  put("b.md", "b");
  auto listed = call("list_files");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["files"], (json{entry("a.md"), entry("b.md")}));
  // The key stays in the answer with an empty array, so both listings have the same shape.
  EXPECT_EQ((*listed)["orphaned"], json::array());
}

// Every save needs the registry lock: a listing walks the vault and builds its answer without it.
TEST_F(VaultCommands, ASaveProceedsWhileAListingWalksTheVault) {
  put("a.md", "a");
  put("sub/b.md", "b");
  put("sub/pic.png", "p");
  ASSERT_TRUE(open());
  // The save below writes the document opened here.
  ASSERT_TRUE(call("open_document", {{"path", "a.md"}}));
  FaultFs fs;
  FakeRecycleBin bin;
  // Replaces the session's storage with one over the same folder that goes through fs, so the hook
  // below can stop the listing in the middle of its walk.
  with_main([&](WindowSession& session) { session.storage = check_vault_folder(vault.path(), fs, bin).value(); });

  std::future<Answer> save;
  // Starts as deferred, which wait_for cannot give for a task started with launch::async, so a
  // later ready proves that the save finished during the wait.
  std::future_status status = std::future_status::deferred;
  fs.hook(FsOp::ReadDir, [&](const FsCall& listed) {
    // Acts on the folder sub only, and once: after the first time save is valid.
    if (listed.path != vault.at("sub") || save.valid()) return;
    // The save runs on another thread while the listing waits inside the hook. If the listing held
    // the registry lock, the save could not finish; the wait would then end after 20 seconds and
    // the test would fail instead of hanging.
    save = std::async(std::launch::async, [&] { return call("save", {{"text", "a, saved"}, {"explicit", false}}); });
    status = save.wait_for(std::chrono::seconds(20));
  });
  auto listed = call("list_files");
  ASSERT_TRUE(listed) << listed.error();
  // Shows that the hook was reached; without it the status check would say nothing about locking.
  ASSERT_TRUE(save.valid());
  EXPECT_EQ(status, std::future_status::ready);
  auto saved = save.get();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["kind"], "saved");
  EXPECT_EQ(vault.read("a.md"), "a, saved");
  ASSERT_EQ((*listed)["files"].size(), 2u);  // a.md's times are those from before the save
  EXPECT_EQ((*listed)["files"][1], entry("sub/b.md"));
  with_main([](WindowSession& session) { EXPECT_EQ(session.image_keys.size(), 1u); });
}

TEST_F(VaultCommands, AFileWindowListsItsOneFile) {
  put("note.md", "n");
  put("other.md", "o");
  put("sub/x.md", "x");
  // No vault is opened here: the window has one tab, and its listing leaves out the other note and
  // the folder beside it.
  add_file_window("note.md");
  auto listed = call("list_files", json::object(), "file-1");
  ASSERT_TRUE(listed) << listed.error();
  const json expected = {{"files", {entry("note.md")}}, {"folders", json::array()},  {"attachments", json::array()},
                         {"favorites", json::array()},  {"orphaned", json::array()}, {"conflictCopies", json::array()}};
  EXPECT_EQ(*listed, expected);
  EXPECT_EQ(failure("list_files", json::object(), "file-2"), "선택된 파일 탭이 없다");
}

TEST(PickDeviceName, ComputerNameFirstThenTheHostName) {
  EXPECT_EQ(pick_device_name("DESK", "host"), "DESK");
  EXPECT_EQ(pick_device_name("", "host"), "host");
  // These bytes are not valid UTF-8, so the host name is taken, just as when the variable is not
  // set.
  EXPECT_EQ(pick_device_name("\xff\xfe", "host"), "host");
  EXPECT_EQ(pick_device_name(nullptr, "host"), "host");
  EXPECT_EQ(pick_device_name(nullptr, ""), std::nullopt);
  // A lead byte without its continuation byte is invalid as well, and with no other source left
  // there is no name.
  EXPECT_EQ(pick_device_name(nullptr, "\xc3"), std::nullopt);
  EXPECT_EQ(pick_device_name("노트북", "host"), "노트북");
}

// ---- settings ----

class SettingsCommands : public testing::VaultCommandTest {
 protected:
  // Reads the base that the next save must send. A null base, meaning no settings file yet, comes
  // back as an empty string. The checks are EXPECT, as ASSERT cannot be used in a function that
  // returns a value.
  std::string base() {
    auto view = call("vault_settings");
    EXPECT_TRUE(view) << view.error();
    return view && (*view)["base"].is_string() ? (*view)["base"].get<std::string>() : std::string();
  }
  // Differs from the defaults in all but templateFolder, so a save that did nothing would be
  // noticed. The null templateFolder gets no key in the saved file.
  const json settings = {{"attachmentFolder", "files"},
                         {"newNote", {{"kind", "folder"}, {"folder", "inbox"}}},
                         {"templateFolder", nullptr},
                         {"trash", "system"}};
};

TEST_F(SettingsCommands, AVaultWithoutSettingsReadsTheDefaults) {
  ASSERT_TRUE(open());
  auto view = call("vault_settings");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(*view, json::parse(R"({
    "source": "mirefolio",
    "settings": {"attachmentFolder": "./", "newNote": {"kind": "current"}, "templateFolder": null, "trash": "vault"},
    "spaces": {"slipBoxFolder": null, "inboxFolder": null, "quickMemoFolder": null},
    "savedCopy": null,
    "base": null})"));
}

TEST_F(SettingsCommands, SavesChangeTheFileAndTheSessionAndRefuseAStaleBase) {
  ASSERT_TRUE(open());
  // A null base is right only while the vault has no settings file.
  auto saved = call("save_vault_settings", {{"settings", settings}, {"base", nullptr}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, json(nullptr));
  with_main([](WindowSession& session) { EXPECT_EQ(session.attachment_folder, "files"); });

  const std::string first = base();
  ASSERT_EQ(first.size(), 64u);
  // Uses the base left by the first save. Both commands write the same file, so this one must keep
  // the settings already there, and it makes the first base stale.
  auto spaces = call("save_note_spaces",
                     {{"spaces", {{"slipBoxFolder", "zettel"}, {"inboxFolder", nullptr}, {"quickMemoFolder", "memo"}}},
                      {"base", first}});
  ASSERT_TRUE(spaces) << spaces.error();
  // Pins the file byte for byte: sorted keys, two spaces of indentation and a final line break.
  // The null inboxFolder is left out.
  EXPECT_EQ(vault.read(".mirefolio/settings.json"),
            "{\n"
            "  \"attachmentFolderPath\": \"files\",\n"
            "  \"newFileFolderPath\": \"inbox\",\n"
            "  \"newFileLocation\": \"folder\",\n"
            "  \"quickMemoFolder\": \"memo\",\n"
            "  \"slipBoxFolder\": \"zettel\",\n"
            "  \"trashOption\": \"system\"\n"
            "}\n");
  auto view = call("vault_settings");
  ASSERT_TRUE(view);
  EXPECT_EQ((*view)["spaces"], json::parse(R"({"slipBoxFolder": "zettel", "inboxFolder": null, "quickMemoFolder": "memo"})"));
  EXPECT_EQ((*view)["settings"], settings);

  const std::string changed = "다른 곳에서 설정이 바뀌었습니다. 설정을 다시 열어 확인해 주세요";
  // The first base dates from before the note spaces were saved. The null base below fails too,
  // since the file exists by now.
  EXPECT_EQ(failure("save_vault_settings", {{"settings", settings}, {"base", first}}), changed);
  EXPECT_EQ(failure("save_note_spaces", {{"spaces", json::object()}, {"base", nullptr}}), changed);
  EXPECT_EQ(failure("save_vault_settings", {{"settings", settings}}), changed);  // a missing base is null
  json dotted = settings;
  dotted["attachmentFolder"] = "./a";
  // Sends a fresh base, so the refusal can only come from the folder name: "./" is accepted as a
  // whole, "./a" is not.
  EXPECT_EQ(failure("save_vault_settings", {{"settings", dotted}, {"base", base()}}),
            "쓸 수 없는 폴더입니다 (점으로 시작하는 폴더, `..`, `\\`는 쓸 수 없습니다): ./a");
  with_main([](WindowSession& session) { EXPECT_EQ(session.attachment_folder, "files"); });
}

TEST_F(SettingsCommands, AnObsidianVaultKeepsItsSettingsButTakesNoteSpacesAndACopy) {
  put(".obsidian/app.json", R"({"attachmentFolderPath": "att", "trashOption": "local"})");
  ASSERT_TRUE(open());
  EXPECT_EQ(failure("save_vault_settings", {{"settings", settings}, {"base", nullptr}}),
            "이 서재는 Obsidian 설정을 씁니다. 설정은 Obsidian에서 바꿔 주세요");
  // The null base is accepted although .obsidian/app.json exists: the base stands for the vault's
  // own settings file, not for Obsidian's.
  ASSERT_TRUE(call("save_note_spaces", {{"spaces", {{"inboxFolder", "in"}}}, {"base", nullptr}}));
  ASSERT_TRUE(call("save_settings_copy", {{"base", base()}}));
  auto view = call("vault_settings");
  ASSERT_TRUE(view);
  EXPECT_EQ((*view)["source"], "obsidian");
  EXPECT_EQ((*view)["settings"]["attachmentFolder"], "att");
  // The copy holds the settings in effect, while source stays obsidian: saving a copy does not
  // switch the vault over.
  EXPECT_EQ((*view)["savedCopy"], (*view)["settings"]);
  EXPECT_EQ((*view)["spaces"]["inboxFolder"], "in");
  with_main([](WindowSession& session) { EXPECT_EQ(session.attachment_folder, "att"); });
}

TEST_F(SettingsCommands, ACopyNeedsAnObsidianVault) {
  ASSERT_TRUE(open());
  EXPECT_EQ(failure("save_settings_copy", {{"base", nullptr}}), "Obsidian 설정을 쓰는 서재가 아닙니다");
}

TEST_F(SettingsCommands, AFileWindowReadsItsFoldersSettingsButSavesNothing) {
  put("note.md", "n");
  put(".mirefolio/settings.json", R"({"attachmentFolderPath": "/", "inboxFolder": "in"})");
  add_file_window("note.md");
  auto view = call("vault_settings", json::object(), "file-1");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ((*view)["settings"]["attachmentFolder"], "/");
  EXPECT_EQ((*view)["spaces"]["inboxFolder"], "in");
  // The base is current, so the three refusals below are due to the window and not to a stale
  // base.
  const std::string base_text = (*view)["base"].get<std::string>();
  const std::string outside = "서재 밖 파일 창에서는 할 수 없습니다";
  EXPECT_EQ(failure("save_vault_settings", {{"settings", settings}, {"base", base_text}}, "file-1"), outside);
  EXPECT_EQ(failure("save_note_spaces", {{"spaces", json::object()}, {"base", base_text}}, "file-1"), outside);
  EXPECT_EQ(failure("save_settings_copy", {{"base", base_text}}, "file-1"), outside);
  EXPECT_EQ(vault.read(".mirefolio/settings.json"), R"({"attachmentFolderPath": "/", "inboxFolder": "in"})");
}

TEST_F(SettingsCommands, ArgumentsAreReadInOrderWithTheirOwnTexts) {
  ASSERT_TRUE(open());
  EXPECT_EQ(failure("save_vault_settings", {{"base", nullptr}}),
            "invalid args `settings` for command `save_vault_settings`: command save_vault_settings missing "
            "required key settings");
  // Both arguments are missing and only spaces is named, so it is read before base.
  EXPECT_EQ(failure("save_note_spaces", json::object()),
            "invalid args `spaces` for command `save_note_spaces`: command save_note_spaces missing required key "
            "spaces");
  EXPECT_TRUE(failure("save_vault_settings", {{"settings", {{"attachmentFolder", "a"}}}, {"base", nullptr}})
                  .starts_with("invalid args `settings` for command `save_vault_settings`: "));
  // A base may be text, null or missing; a number is refused.
  EXPECT_TRUE(failure("save_settings_copy", {{"base", 5}}).starts_with("invalid args `base` for command "
                                                                       "`save_settings_copy`: "));
  EXPECT_EQ(failure("vault_settings", json::object(), "file-9"), "선택된 파일 탭이 없다");
}

}  // namespace
}  // namespace mf
