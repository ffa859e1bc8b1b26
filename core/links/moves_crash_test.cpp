// A link-aware rename under a crash: a child process runs one rename with its link rewrites and
// dies right after its k-th file call, for every k. Every note is then either as it was or
// rewritten, the moved note is at one of its two places, and each rewritten note's old bytes are
// a recovery point that reads back whole.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/links/moves.h"
#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"
#include "core/save/document.h"
#include "core/session/listing.h"
#include "core/session/session.h"
#include "core/storage/retention.h"

namespace mf {
namespace {

constexpr int kStopped = 3;
constexpr int kFinished = 4;
constexpr std::string_view kKey = "crash-vault";

VaultPath vp(std::string_view text) { return *parse_vault_path(text); }

struct Note {
  std::string before;
  std::string after;
};

// The notes by their path before the move; the moved one is found at either place.
const std::map<std::string, Note> kNotes = {
    {"a/Old.md", {"[[Old#top]] own\r\n", "[[New#top]] own\r\n"}},
    {"s1.md", {"[[Old]] one\n", "[[New]] one\n"}},  // the open note
    {"s2.md", {"x [[a/Old|o]]\n", "x [[New|o]]\n"}},
    {"other.md", {"[[s1]]\n", "[[s1]]\n"}},
};

struct Vault {
  TempDir dir;
  std::string root() const { return dir.at("v"); }
  std::string recovery() const { return dir.at("recovery"); }
  std::string at(std::string_view rel) const { return dir.at("v/" + std::string(rel)); }

  Vault() {
    dir.mkdir("v");
    dir.mkdir("v/a");
    for (const auto& [path, note] : kNotes) dir.write("v/" + path, note.before);
  }
};

// The child: opens the session and plans through the real file system, then counts every file
// call of the move and its writes, the k-th one being the last.
bool move_until(const Vault& vault, std::size_t k) {
  pid_t pid = ::fork();
  if (pid == 0) {
    FaultFs fs;
    FakeRecycleBin bin;
    ManualClock clock(now_ms());
    auto storage = check_vault_folder(vault.root(), fs, bin);
    auto store = open_recovery_store(vault.recovery(), fs, clock);
    if (!storage || !store) ::_exit(1);
    WindowSession session(*storage, *store, std::string(kKey), clock.now(), clock);
    if (!load_document(session, vp("s1.md"))) ::_exit(1);
    auto listing = session_file_listing(session.storage, session.file);
    if (!listing) ::_exit(1);
    IndexState index;
    refresh_index(index, session.storage, *listing);
    const std::vector<VaultPathRemap> renames = {{vp("a/Old.md"), vp("a/New.md")}};
    auto plan = plan_document_move_with_links(clone_session_handle(session), vp("a/Old.md"), vp("a"), "New",
                                              notes_linking_to(index, listing_paths(*listing), renames));
    if (!plan || plan->edits.size() != 3) ::_exit(1);

    std::atomic<std::size_t> count = 0;  // the store's flushes and reads run on workers too
    for (int op = 0; op <= static_cast<int>(FsOp::CurrentDir); ++op)
      fs.hook(static_cast<FsOp>(op), [&](const FsCall&) {
        if (++count == k) ::_exit(kStopped);
      }, FaultFs::When::After);
    fs.crash_after(k);
    (void)apply_link_moves(session, std::move(*plan));
    ::_exit(kFinished);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(code == kStopped || code == kFinished) << "k=" << k << " exit " << code;
  return code == kFinished;
}

// Every recovery point of the note, read back through its digest check.
std::vector<std::string> points(const RecoveryStore& store, std::string_view path, std::size_t k) {
  std::vector<std::string> out;
  auto records = list_document_records(store, kKey, vp(path));
  EXPECT_TRUE(records) << "k=" << k;
  for (const RecordSummary& r : records.value_or(std::vector<RecordSummary>{})) {
    auto body = read_recovery_body(store, r.id);
    EXPECT_TRUE(body) << "k=" << k << ": " << (body ? "" : display_recovery_error(body.error()));
    if (r.kind == RecoveryKind::RecoveryPoint) out.push_back(body.value_or(""));
  }
  return out;
}

TEST(LinkMoveKillPoints, EveryNoteIsOldOrRewrittenWithItsOldBytesKept) {
  for (std::size_t k = 1; k < 2000; ++k) {
    Vault vault;
    const bool finished = move_until(vault, k);
    auto store = open_recovery_store(vault.recovery()).value();

    const bool at_old = std::filesystem::exists(vault.at("a/Old.md"));
    const bool at_new = std::filesystem::exists(vault.at("a/New.md"));
    ASSERT_NE(at_old, at_new) << "k=" << k << ": the moved note is at both places or at none";
    std::map<std::string, std::string> found;  // planned path -> bytes
    for (const auto& [path, note] : kNotes) {
      const std::string place = path == "a/Old.md" && at_new ? "a/New.md" : path;
      const std::string bytes = vault.dir.read("v/" + place);
      EXPECT_TRUE(bytes == note.before || bytes == note.after) << "k=" << k << " " << place << ": " << bytes;
      if (bytes == note.after && note.after != note.before) {
        const auto kept = points(store, place, k);
        EXPECT_NE(std::find(kept.begin(), kept.end(), note.before), kept.end())
            << "k=" << k << ": " << place << " was rewritten without a recovery point of its old bytes";
      }
      found[path] = bytes;
    }
    if (finished) {
      for (const auto& [path, note] : kNotes) EXPECT_EQ(found[path], note.after) << path;
      std::cout << "a link-aware rename of one note with three rewrites makes " << k - 1 << " file calls\n";
      return;
    }

    // The next start: retention, then opening the vault sweeps what the crash left behind.
    ManualClock later(now_ms() + 11 * 60 * 1000);
    auto later_store = open_recovery_store(vault.recovery(), default_fs(), later).value();
    EXPECT_TRUE(prune_recovery_store(later_store, startup_retention_policy())) << "k=" << k;
    auto storage = check_vault_folder(vault.root()).value();
    auto opened = open_vault_session(storage, later_store, later.now(), std::string(kKey), later);
    EXPECT_TRUE(opened.report.orphaned.empty()) << "k=" << k;
    for (const auto& [path, note] : kNotes) {
      const std::string place = path == "a/Old.md" && at_new ? "a/New.md" : path;
      EXPECT_EQ(vault.dir.read("v/" + place), found[path]) << "k=" << k;
    }
  }
  ADD_FAILURE() << "the move never finished";
}

}  // namespace
}  // namespace mf
