/*
 * Checks listings made over real files in a temporary folder, both as JSON text and by the caches
 * they leave in the session. The fixture writes the files with chosen modification times, and
 * open() runs the opening walk that leaves a scan for the first listing. Most expectations go
 * through list_vault; the last test calls its three steps separately, so that it can change the
 * session between them. Files must be in place before open() to be part of the kept scan.
 */
#include "core/session/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/base/json.h"
#include "core/favorites/favorite_event.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/temp_dir.h"
#include "core/session/session_test_support.h"
#include "core/workspace/identity.h"

namespace mf {
namespace {

using nlohmann::ordered_json;

// Time stands still at this instant. Files are dated one second before it unless a test gives
// another time, so modification times can be expected exactly.
constexpr std::int64_t kNow = 1'700'000'000'000;

VaultPath vp(std::string_view text) { return parse_vault_path(text).value(); }

// A new fixture is built for each test, so no files, recycle bin contents or clock changes carry
// over.
class ListingTest : public ::testing::Test {
 protected:
  void put(std::string_view relative, std::string_view bytes, std::int64_t mtime_ms = kNow - 1000) {
    testing::put_file(dir, relative, bytes);
    testing::set_mtime_ms(dir, relative, mtime_ms);
  }
  // Each call checks the same folder again and gives a new storage over it; a test passes its own
  // Fs to inject failures.
  VaultStorage storage(Fs& fs = default_fs()) { return check_vault_folder(dir.path(), fs, bin).value(); }
  // The folder is walked here, so a file put afterwards is seen only by a listing that scans
  // again.
  OpenedVaultSession open(Fs& fs = default_fs()) {
    return open_vault_session(storage(fs), RecoveryStore{}, clock.now(), "key", clock);
  }
  // Writes the event straight into the favorites folder without going through a session, so a
  // session learns of it only by reading the folder.
  void put_favorite(std::string event_id, std::string favorite_id, std::string path, double rank) {
    FavoriteEvent event;
    event.event_id = event_id;
    event.favorite_id = std::move(favorite_id);
    event.device = "desktop";
    event.path = std::move(path);
    event.created_at = kNow;
    event.rank = rank;
    put(std::string(kFavoritesFolderPath) + "/" + favorite_event_file_name(event_id), favorite_event_to_json(event));
  }
  // {"path", "modifiedMs", "createdMs"} as the file's metadata gives them now.
  ordered_json entry(std::string_view path) {
    // The helpers set no creation time, so the expected value is read back from the file instead
    // of being written out in the test.
    auto stat = storage().vault_file_metadata(vp(path)).value();
    return file_entry_to_json(FileEntry{std::string(path), stat.modified_ms, stat.created_ms});
  }

  TempDir dir;
  FakeRecycleBin bin;
  ManualClock clock{kNow};
};

TEST_F(ListingTest, TheFirstListingAnswersTheOpeningScanInItsExactForm) {
  put("b.md", "b", kNow - 5000);
  put("A.md", "a", kNow - 4000);
  put("c.md", "c", kNow - 3000);
  put("sub/n.md", "n");
  put("pic.png", "p");
  put("doc.pdf", "d");
  // Its owner by name is gone.md, which does not exist, so the opening sweep reports it as
  // orphaned whatever its age.
  put(".gone.md.mirefolio-tmp", "orphan");
  put("notes/a.md", "x");
  put("notes/a-LAPTOP.md", "x");
  put("notes/a (폰 2).md", "x");
  put("pic-LAPTOP-2.png", "x");
  put("doc-DESK.pdf", "x");  // DESK is no device of this vault
  // Only LAPTOP gets a device record. The copy with its source in parentheses is expected all the
  // same, while doc-DESK.pdf stays an ordinary attachment.
  const auto device = write_device_record("LAPTOP");
  put(std::string(kDevicesFolderPath) + "/" + device.name, device.text);
  put_favorite("01HZZZZZZZZZZZZZZZZZZZZZZ1", "01HZZZZZZZZZZZZZZZZZZZZZZA", "b.md", 1.0);
  // The path has no file: the favorite is still listed, with exists false.
  put_favorite("01HZZZZZZZZZZZZZZZZZZZZZZ2", "01HZZZZZZZZZZZZZZZZZZZZZZB", "gone.md", 2.0);

  auto opened = open();
  auto listing = list_vault(opened.session, opened.report);
  ASSERT_TRUE(listing) << error_text(listing.error());

  ordered_json expected = ordered_json::object();
  // The files were put in another order. After "notes/a" the next characters are space, hyphen and
  // dot (0x20, 0x2D, 0x2E), which puts the three notes in this order.
  expected["files"] = ordered_json::array({entry("A.md"), entry("b.md"), entry("c.md"), entry("notes/a (폰 2).md"),
                                           entry("notes/a-LAPTOP.md"), entry("notes/a.md"), entry("sub/n.md")});
  expected["folders"] = ordered_json::array({"notes", "sub"});
  expected["attachments"] = ordered_json::array({"doc-DESK.pdf", "doc.pdf"});
  expected["favorites"] = ordered_json::parse(R"([
    {"id": "01HZZZZZZZZZZZZZZZZZZZZZZA", "path": "b.md", "kind": "note", "exists": true},
    {"id": "01HZZZZZZZZZZZZZZZZZZZZZZB", "path": "gone.md", "kind": "note", "exists": false}])");
  expected["orphaned"] = ordered_json::array({".gone.md.mirefolio-tmp"});
  expected["conflictCopies"] = ordered_json::parse(R"([
    {"path": "notes/a (폰 2).md", "original": "notes/a.md", "source": "폰"},
    {"path": "notes/a-LAPTOP.md", "original": "notes/a.md", "source": "LAPTOP"},
    {"path": "pic-LAPTOP-2.png", "original": "pic.png", "source": "LAPTOP"}])");
  EXPECT_EQ(json_pretty_ordered(vault_listing_to_json(*listing)), json_pretty_ordered(expected));
  // Checked against a literal, because entry() takes its times from the same metadata call the
  // product uses. A.md sorts first and was dated kNow - 4000.
  EXPECT_EQ(vault_listing_to_json(*listing)["files"][0]["modifiedMs"], kNow - 4000);

  // The scan was used up, and the caches were renewed from it.
  EXPECT_FALSE(opened.session.listing_cache);
  ASSERT_TRUE(opened.session.favorite_events);
  EXPECT_EQ(opened.session.favorite_events->events.size(), 2u);
  // pic.png and pic-LAPTOP-2.png differ in name, so they form two groups; a conflict copy still
  // counts as an image.
  EXPECT_EQ(opened.session.image_keys.size(), 2u);
}

TEST_F(ListingTest, LaterListingsScanAgainAndReportNoOrphans) {
  put("a.md", "a");
  put(".gone.md.mirefolio-tmp", "orphan");
  auto opened = open();
  // This listing spends the scan kept from opening, so the next one has to walk the folder and can
  // find b.md.
  ASSERT_TRUE(list_vault(opened.session, opened.report));
  put("b.md", "b");
  // Orphans come from the report alone. With an empty report none are named, though the temporary
  // file is still on disk.
  auto again = list_vault(opened.session, TempSweepReport{});
  ASSERT_TRUE(again);
  ASSERT_EQ(again->files.size(), 2u);
  EXPECT_EQ(again->files[1].path, "b.md");
  EXPECT_TRUE(again->orphaned.empty());
  // Listing does not sweep, so the file survives both calls.
  EXPECT_TRUE(dir.exists(".gone.md.mirefolio-tmp"));
}

TEST_F(ListingTest, AFileSessionListsItsOneFileAndNothingElse) {
  put("note.md", "text", kNow - 7000);
  put("other.md", "x");
  put("sub/x.md", "x");
  put("pic.png", "x");
  put("doc.pdf", "x");
  // The one file is a favorite on disk, which shows that a file session leaves favorites out even
  // when there are some.
  put_favorite("01HZZZZZZZZZZZZZZZZZZZZZZ1", "01HZZZZZZZZZZZZZZZZZZZZZZA", "note.md", 1.0);
  WindowSession session = prepare_file_session(storage(), RecoveryStore{}, clock.now(), "k", vp("note.md"), clock);
  auto listing = list_vault(session, TempSweepReport{});
  ASSERT_TRUE(listing);
  ordered_json expected = ordered_json::object();
  expected["files"] = ordered_json::array({entry("note.md")});
  // The empty parts must appear as empty arrays, not be absent or null.
  for (const char* key : {"folders", "attachments", "favorites", "orphaned", "conflictCopies"}) {
    expected[key] = ordered_json::array();
  }
  EXPECT_EQ(json_pretty_ordered(vault_listing_to_json(*listing)), json_pretty_ordered(expected));
  EXPECT_EQ(listing->files[0].modified_ms, kNow - 7000);
  EXPECT_FALSE(session.favorite_events);
  EXPECT_TRUE(session.image_keys.empty());

  // A file that vanished keeps its entry, without times.
  WindowSession gone = prepare_file_session(storage(), RecoveryStore{}, clock.now(), "k", vp("gone.md"), clock);
  auto missing = list_vault(gone, TempSweepReport{});
  ASSERT_TRUE(missing);
  EXPECT_EQ(json_pretty_ordered(vault_listing_to_json(*missing)["files"]),
            json_pretty_ordered(ordered_json::parse(R"([{"path": "gone.md", "modifiedMs": null, "createdMs": null}])")));
}

TEST_F(ListingTest, AScanFailureIsTheListingsError) {
  put("sub/a.md", "a");
  FaultFs fs;
  auto opened = open(fs);
  // Without the kept scan the listing has to read the folders itself; otherwise it would answer
  // from opening and never meet the failure.
  opened.session.listing_cache.reset();
  // Armed after open(), whose walk reads directories too.
  fs.fail_nth(FsOp::ReadDir, 2, EIO);  // the root lists, sub does not
  auto listing = list_vault(opened.session, TempSweepReport{});
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().kind, StorageError::Kind::Io);
  EXPECT_EQ(listing.error().path, "sub");
}

// A listing built outside the session hands back its caches only where nothing moved on since it
// began: another listing's newer image keys and favorites touched meanwhile stay as they are.
TEST_F(ListingTest, AListingBuiltBesideTheSessionKeepsWhatChangedMeanwhile) {
  put("a.md", "a");
  put("old.png", "p");
  put_favorite("01HZZZZZZZZZZZZZZZZZZZZZZ1", "01HZZZZZZZZZZZZZZZZZZZZZZA", "a.md", 1.0);
  auto opened = open();
  WindowSession& session = opened.session;
  ASSERT_TRUE(list_vault(session, opened.report));
  // Sorted, so that the comparison does not rest on the iteration order of the groups.
  const auto keys_of = [](const WindowSession& s) {
    std::vector<std::string> keys;
    for (const auto& [key, paths] : s.image_keys) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  ASSERT_EQ(keys_of(session), std::vector<std::string>{"old.png"});

  struct Case {
    const char* name;
    std::function<void(WindowSession&)> meanwhile;
    bool favorites_renewed;
  };
  // The two favorites cases are expected to make the version noted at the start out of date. The
  // save only drops the kept scan, which leaves the favorites as current as before.
  const std::vector<Case> cases = {
      {"nothing", [](WindowSession&) {}, true},
      {"a favorites operation", [](WindowSession& s) { (void)s.favorite_session(); s.favorite_events.reset(); }, false},
      {"a move that drops the favorites", [](WindowSession& s) { s.drop_favorite_events(); }, false},
      {"a save", [](WindowSession& s) { s.listing_cache.reset(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied first, so that a value found after finish_listing can only have been put there by
    // it.
    session.favorite_events.reset();
    ListingStart start = begin_listing(session);
    auto built = build_listing(start, TempSweepReport{});
    ASSERT_TRUE(built);
    c.meanwhile(session);
    finish_listing(session, start, *built);
    EXPECT_EQ(session.favorite_events.has_value(), c.favorites_renewed);
    // The answer itself names the favorite in each case; only the handing back of the cache
    // depends on what happened meanwhile.
    EXPECT_EQ(built->listing.favorites.size(), 1u);
  }

  // Two listings answered in the other order: the later scan's image keys stay.
  ListingStart older = begin_listing(session);
  auto older_built = build_listing(older, TempSweepReport{});
  put("new.png", "p");
  ListingStart newer = begin_listing(session);
  auto newer_built = build_listing(newer, TempSweepReport{});
  ASSERT_TRUE(older_built && newer_built);
  finish_listing(session, newer, *newer_built);
  finish_listing(session, older, *older_built);
  EXPECT_EQ(keys_of(session), (std::vector<std::string>{"new.png", "old.png"}));

  // A session that replaced the one the listing began on is left alone.
  ListingStart stale = begin_listing(session);
  auto stale_built = build_listing(stale, TempSweepReport{});
  ASSERT_TRUE(stale_built);
  // Opening again gives a session with another serial over the same folder, which is what
  // finish_listing tells them apart by.
  auto reopened = open();
  reopened.session.favorite_events.reset();
  finish_listing(reopened.session, stale, *stale_built);
  EXPECT_FALSE(reopened.session.favorite_events);
  EXPECT_EQ(keys_of(reopened.session), (std::vector<std::string>{"new.png", "old.png"}));  // its own opening scan
}

}  // namespace
}  // namespace mf
