/*
 * Opens vault and file sessions on real temporary folders, with file ages set against a manual
 * clock so that the sweep's verdicts can be checked to the millisecond. The tests lay out files,
 * open a session, then compare its sweep report and listing with what is left on disk and with the
 * conflict copies in the recovery store. FaultFs makes chosen directory reads fail, which shows
 * how much of an opening survives a broken listing. Vault and recovery store sit in separate
 * temporary folders, so the store's own files do not turn up in the walk. The last tests cover a
 * file window's opening and the lookup of link targets through the image keys gathered by the
 * opening walk.
 */
#include "core/session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/log/log.h"
#include "core/log/testing/log_lines.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/temp_dir.h"
#include "core/session/listing.h"
#include "core/session/session_test_support.h"
#include "core/vault/name.h"
#include "core/workspace/settings.h"

namespace mf {
namespace {

// Milliseconds. The fixture's clock starts here and file ages are counted back from it, so results
// do not depend on when the tests run.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kMinute = 60'000;

VaultPath vp(std::string_view text) { return parse_vault_path(text).value(); }

std::vector<std::string> texts(const std::vector<VaultPath>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.str());
  return out;
}

// storage() and store() open anew on each call over the same two folders, so copies_of, called
// after a session was opened, reads what that session's sweep wrote.
class SessionTest : public ::testing::Test {
 protected:
  void put(std::string_view relative, std::string_view bytes) { testing::put_file(dir, relative, bytes); }
  // Writes the file and sets its modification time to `age_ms` before kNow.
  void write_aged(std::string_view relative, std::int64_t age_ms, std::string_view bytes = "x") {
    put(relative, bytes);
    // Set after the write, because writing stamps the file with the real current time. A negative
    // age gives a modification time later than kNow.
    testing::set_mtime_ms(dir, relative, kNow - age_ms);
  }
  // The storage works through `fs`, so a fault set on a FaultFs after this call still takes
  // effect.
  VaultStorage storage(Fs& fs = default_fs()) { return check_vault_folder(dir.path(), fs, bin).value(); }
  RecoveryStore store() { return open_recovery_store(store_dir.at("recovery")).value(); }
  OpenedVaultSession open(Fs& fs = default_fs()) {
    return open_vault_session(storage(fs), store(), clock.now(), "key", clock);
  }
  // The bodies of the conflict copies kept for a file under `key`.
  std::vector<std::string> copies_of(std::string_view file, std::string_view key = "key") {
    std::vector<std::string> out;
    // The key must be the one the session was opened with: records are listed per key and file, so
    // another key would not show the session's copies.
    const auto records = list_document_records(store(), key, vp(file)).value();
    for (const auto& r : records)
      if (r.kind == RecoveryKind::ConflictCopy) out.push_back(read_recovery_body(store(), r.id).value());
    return out;
  }

  TempDir dir;
  TempDir store_dir;
  FakeRecycleBin bin;
  // Does not advance by itself, so a sibling's age at the sweep is exactly the age the test gave
  // it.
  ManualClock clock{kNow};
};

TEST_F(SessionTest, SweepOfTemporarySiblingsWhileOpening) {
  struct Case {
    std::string temp;       // the temporary sibling
    std::string file;       // its file, "" when it does not exist
    std::int64_t age_ms;    // age of the temporary sibling at kNow
    std::string expected;   // deleted, kept or orphaned
    std::string bytes = "x";  // the sibling's bytes; the files hold "note"
  };
  // The limit is strict: with kStaleTempAgeMs at 599'999, an age of 600'000 is stale and 599'999
  // is still young. A modification time after kNow gives a negative age, which counts as young.
  // Rows without a file are orphaned however old they are.
  const Case cases[] = {
      {".a.md.mirefolio-tmp", "a.md", 11 * kMinute, "deleted"},
      {".s.md.mirefolio-tmp", "s.md", 11 * kMinute, "deleted", "note"},
      {".b.md.mirefolio-tmp", "b.md", 5 * kMinute, "kept"},
      {".c.md.mirefolio-tmp", "", 11 * kMinute, "orphaned"},
      {".d.md.mirefolio-tmp", "d.md", 600'000, "deleted"},
      {".e.md.mirefolio-tmp", "e.md", 599'999, "kept"},
      {".f.md.mirefolio-tmp", "f.md", -kMinute, "kept"},  // written "in the future"
      {"sub/.g.png.mirefolio-tmp", "sub/g.png", 60 * kMinute, "deleted"},
      {"sub/.h.md.mirefolio-tmp", "", 60 * kMinute, "orphaned"},
      {".trash/.x.md.mirefolio-tmp", "", 60 * kMinute, "orphaned"},
      {".trash/.y.md.mirefolio-tmp", ".trash/y.md", 60 * kMinute, "deleted"},
  };
  for (const Case& c : cases) {
    // The file gets bytes other than the sibling's default "x", so a deleted sibling normally has
    // something to keep. Only the s.md row gives its sibling the same bytes.
    if (!c.file.empty()) put(c.file, "note");
    write_aged(c.temp, c.age_ms, c.bytes);
  }
  // Never entered, so never swept, even when stale.
  put(".mirefolio/settings.json", "{}");
  write_aged(".mirefolio/.settings.json.mirefolio-tmp", 60 * kMinute);
  put(".obsidian/app.json", "{}");
  write_aged(".obsidian/.app.json.mirefolio-tmp", 60 * kMinute);

  auto opened = open();
  const TempSweepReport& report = opened.report;
  EXPECT_TRUE(report.errors.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temp);
    auto in = [&](const std::vector<VaultPath>& list) {
      return std::find(list.begin(), list.end(), vp(c.temp)) != list.end();
    };
    // All three lists are checked for each row, so a sibling entered in two lists fails just as
    // one in the wrong list does.
    EXPECT_EQ(in(report.deleted), c.expected == "deleted");
    EXPECT_EQ(in(report.kept), c.expected == "kept");
    EXPECT_EQ(in(report.orphaned), c.expected == "orphaned");
    EXPECT_EQ(dir.exists(c.temp), c.expected != "deleted");
    if (!c.file.empty()) {
      EXPECT_TRUE(dir.exists(c.file));
      // A save cut short before its swap left its text only in the sibling: removed, it is kept
      // in the file's history unless the file holds the same bytes.
      const bool kept = c.expected == "deleted" && c.bytes != "note";
      // For a.md the sibling held "x" against "note", so one copy "x" is expected. For s.md both
      // held "note", and for b.md the sibling stayed, so neither has a copy.
      EXPECT_EQ(copies_of(c.file), kept ? std::vector<std::string>{c.bytes} : std::vector<std::string>{});
    }
  }
  // The loop above looks only for the table's siblings; the total also shows that nothing else was
  // reported, such as the stale ones under .mirefolio and .obsidian.
  EXPECT_EQ(report.deleted.size() + report.kept.size() + report.orphaned.size(), std::size(cases));
  EXPECT_TRUE(dir.exists(".mirefolio/.settings.json.mirefolio-tmp"));
  EXPECT_TRUE(dir.exists(".obsidian/.app.json.mirefolio-tmp"));
}

TEST_F(SessionTest, TheSweepPairsTheShortSiblingOfALongNameWithItsNote) {
  // Notes of 84 syllables: their siblings take the short form, which names them only by digest.
  auto syllables = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // A syllable takes three bytes in UTF-8, so the first two names are 84 * 3 + 3 = 255 bytes, the
  // usual limit for a file name on Linux. The usual sibling form adds 15 bytes and could not be
  // created.
  const std::string stale = syllables("가", 84) + ".md", young = syllables("가", 83) + "나.md",
                    gone = syllables("가", 82) + "다.md";
  // Guards the premise: if this name got the ordinary form, the rest would pass without touching
  // the digest pairing.
  ASSERT_TRUE(is_short_temp_name(temp_name_for(stale)));
  put("n/" + stale, "note");
  write_aged("n/" + temp_name_for(stale), 11 * kMinute);
  put("n/" + young, "note");
  write_aged("n/" + temp_name_for(young), 5 * kMinute);
  write_aged("n/" + temp_name_for(gone), 60 * kMinute);  // an interrupted replace's only copy

  auto opened = open();
  EXPECT_EQ(texts(opened.report.deleted), std::vector<std::string>{"n/" + temp_name_for(stale)});
  EXPECT_EQ(texts(opened.report.kept), std::vector<std::string>{"n/" + temp_name_for(young)});
  EXPECT_EQ(texts(opened.report.orphaned), std::vector<std::string>{"n/" + temp_name_for(gone)});
  EXPECT_TRUE(opened.report.errors.empty());
  EXPECT_TRUE(dir.exists("n/" + temp_name_for(gone)));
  ASSERT_TRUE(opened.session.listing_cache);
  EXPECT_EQ(opened.session.listing_cache->notes.size(), 2u) << "siblings are not notes";

  // A file window on such a note sweeps its sibling too.
  write_aged("n/" + temp_name_for(stale), 11 * kMinute);
  // The file window's storage is rooted at the note's own folder, so the note's path is its bare
  // file name, without "n/".
  auto folder = check_vault_folder(dir.at("n"), default_fs(), bin).value();
  prepare_file_session(folder, RecoveryStore{}, clock.now(), "key", vp(stale), clock);
  EXPECT_FALSE(dir.exists("n/" + temp_name_for(stale)));
}

TEST_F(SessionTest, TheOpeningWalkClassifiesAndOrdersWhatItLists) {
  // Names in mixed case show the sort order, and hidden names appear both as a file and as
  // folders, since the two are treated differently.
  for (const char* name : {"b.md", "A.md", "c.md", ".draft.md", "a.png", "doc.pdf", "readme", "x.canvas",
                           "Zed/n.md", "alpha/n.md", "alpha/.hidden/h.md", ".trash/t.md",
                           ".mirefolio/favorites/inner.md", ".obsidian/o.md"}) {
    put(name, "x");
  }
  TempDir outside;
  outside.write("far.md", "x");
  // Both links lead out of the vault; neither the linked file nor anything below the linked folder
  // may appear in the scan.
  dir.symlink(outside.path(), "link");
  dir.symlink(outside.at("far.md"), "linked.md");

  auto opened = open();
  ASSERT_TRUE(opened.session.listing_cache);
  const VaultScan& scan = *opened.session.listing_cache;
  std::vector<std::string> notes;
  for (const auto& note : scan.notes) {
    notes.push_back(note.path.str());
    EXPECT_TRUE(note.stat) << note.path.str();
  }
  // The order ignores case: by plain bytes "Zed/n.md" would come before "alpha/n.md". The hidden
  // note .draft.md is listed, while notes inside hidden folders are not.
  EXPECT_EQ(notes, (std::vector<std::string>{".draft.md", "A.md", "alpha/n.md", "b.md", "c.md", "Zed/n.md"}));
  EXPECT_EQ(texts(scan.folders), (std::vector<std::string>{"alpha", "Zed"}));
  EXPECT_EQ(texts(scan.images), (std::vector<std::string>{"a.png"}));
  // "readme" and "x.canvas" are in none of the lists: a file of an unlisted kind is left out
  // rather than counted as an attachment.
  EXPECT_EQ(texts(scan.attachments), (std::vector<std::string>{"doc.pdf"}));
  EXPECT_EQ(opened.session.image_keys.size(), 1u);
  ASSERT_NE(lookup_name_key(opened.session.image_keys, "a.png"), nullptr);
  EXPECT_EQ(lookup_name_key(opened.session.image_keys, "b.png"), nullptr);
  EXPECT_FALSE(opened.session.file);
  EXPECT_EQ(opened.session.doc_state, DocState::NoDocument);
  EXPECT_EQ(opened.session.vault_key, "key");
}

TEST_F(SessionTest, AStaleSiblingWhoseBytesCannotBeKeptStays) {
  put("a.md", "note");
  write_aged(".a.md.mirefolio-tmp", 11 * kMinute, "newer");
  store_dir.write("blocked", "a file where the store's folders would go");
  RecoveryStore blocked = store();
  // The store is opened normally first, then pointed at a regular file, so that the failure comes
  // when the sweep tries to write the copy and not when the store is opened.
  blocked.root = store_dir.at("blocked");
  auto opened = open_vault_session(storage(), blocked, clock.now(), "key", clock);
  EXPECT_TRUE(opened.report.deleted.empty());
  ASSERT_EQ(opened.report.errors.size(), 1u);
  // The error is filed under the sibling, the path that could not be dealt with, and not under its
  // note.
  EXPECT_EQ(opened.report.errors[0].first, vp(".a.md.mirefolio-tmp"));
  EXPECT_TRUE(opened.report.errors[0].second.message.starts_with("복구 저장소 오류: "))
      << opened.report.errors[0].second.message;
  // The text exists nowhere else, so a failed copy must leave the sibling with its bytes intact.
  EXPECT_EQ(dir.read(".a.md.mirefolio-tmp"), "newer");
}

using testing::log_lines_with;

TEST_F(SessionTest, AFolderTheSystemRefusesToListIsLeftOutAndLoggedOnce) {
  (void)log_lines_with("");
  put("a.md", "x");
  put("lost+found/lost.md", "x");
  write_aged("lost+found/.lost.md.mirefolio-tmp", 11 * kMinute);
  put("sub/b.md", "x");
  FaultFs fs;
  // EACCES is a refusal by the system: the folder is left out and the scan still stands. The next
  // test uses EIO, which abandons the scan.
  fs.fail_path(FsOp::ReadDir, dir.at("lost+found"), EACCES);
  for (int open_count = 0; open_count < 2; ++open_count) {
    auto opened = open(fs);
    ASSERT_TRUE(opened.session.listing_cache) << "the vault opens with the rest";
    std::vector<std::string> notes;
    for (const auto& note : opened.session.listing_cache->notes) notes.push_back(note.path.str());
    EXPECT_EQ(notes, (std::vector<std::string>{"a.md", "sub/b.md"}));
    // The refused folder is not a sweep error, and the stale sibling inside it is not reported,
    // since it was never seen.
    EXPECT_EQ(opened.report, TempSweepReport{});
    for (int listed = 0; listed < 2; ++listed) {  // from the opening walk's scan, then scanning again
      auto listing = list_vault(opened.session, opened.report);
      ASSERT_TRUE(listing) << error_text(listing.error());
      EXPECT_EQ(listing->files.size(), 2u);
    }
  }
  EXPECT_TRUE(dir.exists("lost+found/.lost.md.mirefolio-tmp"));
  // Two openings, each followed by a listing that scans again, meet the refused folder repeatedly,
  // yet it is logged a single time.
  EXPECT_EQ(log_lines_with("folder_skipped"),
            std::vector<std::string>{"WARN\tfolder_skipped\t입출력 오류: lost+found: Permission denied (OS 오류 Some(13))"});
}

TEST_F(SessionTest, AFolderThatCannotBeListedLeavesNoScanAndTheSweepGoesOn) {
  put("a.md", "x");
  // Both siblings hold the same bytes as their files, so their removal does not depend on keeping
  // a conflict copy.
  write_aged(".a.md.mirefolio-tmp", 11 * kMinute);
  put("sub/b.md", "x");
  write_aged("sub/.b.md.mirefolio-tmp", 11 * kMinute);
  FaultFs fs;
  // Made before the faults are set, so that they are aimed at the directory reads of
  // open_vault_session alone.
  auto vault = storage(fs);
  // The opening walk fails at the root; the fallback lists the root, then fails at sub.
  fs.fail_nth(FsOp::ReadDir, 1, EIO);
  fs.fail_nth(FsOp::ReadDir, 3, EIO);
  auto opened = open_vault_session(vault, RecoveryStore{}, clock.now(), "key", clock);
  // A partial scan must not be kept, or the first listing would show a vault with files missing.
  // The image keys stay empty with it.
  EXPECT_FALSE(opened.session.listing_cache);
  EXPECT_TRUE(opened.session.image_keys.empty());
  EXPECT_EQ(texts(opened.report.deleted), std::vector<std::string>{".a.md.mirefolio-tmp"});
  ASSERT_EQ(opened.report.errors.size(), 1u);
  // Here the error names the folder, because its siblings could not even be listed.
  EXPECT_EQ(opened.report.errors[0].first, vp("sub"));
  EXPECT_EQ(opened.report.errors[0].second.kind, StorageError::Kind::Io);
  EXPECT_FALSE(dir.exists(".a.md.mirefolio-tmp"));
  EXPECT_TRUE(dir.exists("sub/.b.md.mirefolio-tmp"));
}

TEST_F(SessionTest, ARestrictedStorageIsNotWalked) {
  put("a.md", "x");
  // An hour old, so a walk would have removed it; that it survives shows that no sweep took place.
  write_aged(".a.md.mirefolio-tmp", 60 * kMinute);
  auto vault = storage();
  vault.set_whole_vault(false);
  auto opened = open_vault_session(vault, RecoveryStore{}, clock.now(), "key", clock);
  EXPECT_FALSE(opened.session.listing_cache);
  EXPECT_EQ(opened.report, TempSweepReport{});
  EXPECT_TRUE(dir.exists(".a.md.mirefolio-tmp"));
}

TEST_F(SessionTest, TheSessionTakesTheVaultsAttachmentFolder) {
  put(".mirefolio/settings.json", R"({"attachmentFolderPath": "files/"})");
  EXPECT_EQ(open().session.attachment_folder, "files/");
  // Unreadable settings do not stop the opening; the attachment folder falls back to "./" and does
  // not keep the earlier "files/".
  put(".mirefolio/settings.json", "not json");
  EXPECT_EQ(open().session.attachment_folder, "./");
}

TEST_F(SessionTest, AFileSessionSweepsOnlyItsOwnSibling) {
  put("note.md", "text");
  write_aged(".note.md.mirefolio-tmp", 11 * kMinute);
  put("other.md", "text");
  write_aged(".other.md.mirefolio-tmp", 11 * kMinute);
  put(".mirefolio/settings.json", R"({"attachmentFolderPath": "/"})");
  WindowSession session = prepare_file_session(storage(), store(), clock.now(), "k", vp("note.md"), clock);
  EXPECT_EQ(session.file, vp("note.md"));
  EXPECT_EQ(session.attachment_folder, "/");
  // A file window makes no walk of its folder, so there is no scan to keep and no image keys.
  EXPECT_FALSE(session.listing_cache);
  EXPECT_TRUE(session.image_keys.empty());
  EXPECT_FALSE(dir.exists(".note.md.mirefolio-tmp"));
  // The sibling's "x" differs from the note's "text", so it was kept before removal, under the key
  // "k" this session was given.
  EXPECT_EQ(copies_of("note.md", "k"), std::vector<std::string>{"x"});
  EXPECT_TRUE(dir.exists(".other.md.mirefolio-tmp"));

  // A young sibling stays.
  write_aged(".note.md.mirefolio-tmp", kMinute);
  prepare_file_session(storage(), store(), clock.now(), "k", vp("note.md"), clock);
  EXPECT_TRUE(dir.exists(".note.md.mirefolio-tmp"));
}

TEST_F(SessionTest, OpenFileSessionHandsTheLoadersAnswerOrError) {
  put("note.md", "text");
  auto loaded = open_file_session(storage(), RecoveryStore{}, clock.now(), "k", vp("note.md"),
                                  [](WindowSession& session, const VaultPath& path) -> std::expected<std::string, int> {
                                    // The loader changes the session before it is moved into the
                                    // result, so the change must still be there in loaded->first.
                                    session.doc_state = DocState::Loaded;
                                    return path.str();
                                  },
                                  clock);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->second, "note.md");
  EXPECT_EQ(loaded->first.doc_state, DocState::Loaded);
  EXPECT_EQ(loaded->first.file, vp("note.md"));

  auto failed = open_file_session(storage(), RecoveryStore{}, clock.now(), "k", vp("note.md"),
                                  [](WindowSession&, const VaultPath&) -> std::expected<std::string, int> {
                                    // With int as error type, this also shows that the loader's
                                    // own error comes back unconverted.
                                    return std::unexpected(7);
                                  },
                                  clock);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), 7);
}

TEST_F(SessionTest, FileTargetsResolveByCandidateThenByName) {
  put("notes/here.png", "x");
  put("root.png", "x");
  put("files/att.png", "x");
  put("deep/er/far.png", "x");
  auto opened = open();
  // References into `opened`, which has to outlive them.
  const VaultStorage& vault = opened.session.storage;
  const NameKeyGroups& keys = opened.session.image_keys;
  const VaultPath note = vp("notes/n.md");
  // Each image exists in just one place, so each line proves one step: the note's folder, the
  // vault root, the attachment folder, and last the search by name. "far.png" is in none of the
  // three candidate folders and is found only through the image keys.
  EXPECT_EQ(resolve_file_target(vault, note, "here.png", "files", keys), vp("notes/here.png"));
  EXPECT_EQ(resolve_file_target(vault, note, "root.png", "files", keys), vp("root.png"));
  EXPECT_EQ(resolve_file_target(vault, note, "att.png", "files", keys), vp("files/att.png"));
  EXPECT_EQ(resolve_file_target(vault, note, "far.png", "files", keys), vp("deep/er/far.png"));
  EXPECT_EQ(resolve_file_target(vault, note, "none.png", "files", keys), std::nullopt);
}

}  // namespace
}  // namespace mf
