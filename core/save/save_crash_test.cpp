// The save road under crashes and interference: a child process runs one save and dies right
// after its k-th file call, for every k; the durable steps come in a safe order; another program
// acting between the two digest checks meets a conflict; a reader never sees a partial file.

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"
#include "core/save/document.h"
#include "core/save/lost.h"
#include "core/save/save.h"
#include "core/session/session.h"
#include "core/storage/retention.h"

namespace mf {
namespace {

constexpr int kStopped = 3;
constexpr int kFinished = 4;
constexpr std::string_view kNote = "notes/a.md";
constexpr std::string_view kTemp = "notes/.a.md.mirefolio-tmp";
const std::string kOld = "first line\r\nsecond line\r\n";
const std::string kNew = "first line\nsecond line, edited\nthird line\n";
const std::string kNewBytes = "first line\r\nsecond line, edited\r\nthird line\r\n";

VaultPath vp(std::string_view text) { return *parse_vault_path(text); }

// Runs `on_call` at every file call, one call at a time: a save issues some flushes from several
// threads at once.
void on_every_call(FaultFs& fs, std::function<void(const FsCall&)> on_call,
                   FaultFs::When when = FaultFs::When::Before) {
  auto mutex = std::make_shared<std::mutex>();
  for (int op = 0; op <= static_cast<int>(FsOp::CurrentDir); ++op)
    fs.hook(static_cast<FsOp>(op), [mutex, on_call](const FsCall& call) {
      std::lock_guard lock(*mutex);
      on_call(call);
    }, when);
}

struct Vault {
  TempDir dir;
  std::string root() const { return dir.at("v"); }
  std::string recovery() const { return dir.at("recovery"); }
  std::string note() const { return dir.at("v/" + std::string(kNote)); }
  std::string temp() const { return dir.at("v/" + std::string(kTemp)); }

  Vault() {
    dir.mkdir("v");
    dir.mkdir("v/notes");
    dir.write("v/" + std::string(kNote), kOld);
  }
};

// A session over `fs` with the note loaded, in the shape a vault window has it.
WindowSession open_session(const Vault& vault, Fs& fs, RecycleBin& bin, const Clock& clock) {
  auto storage = check_vault_folder(vault.root(), fs, bin);
  auto store = open_recovery_store(vault.recovery(), fs, clock);
  if (!storage || !store) std::abort();
  WindowSession session(*storage, *store, "crash-vault", clock.now(), clock);
  if (!load_document(session, vp(kNote))) std::abort();
  return session;
}

// The child: `prepare` brings the session to the state before the save under test (through the
// real file system), then every file call is counted and the k-th one is the last.
bool save_until(const Vault& vault, std::size_t k, const std::function<void(WindowSession&)>& prepare,
                bool explicit_save) {
  pid_t pid = ::fork();
  if (pid == 0) {
    FaultFs fs;
    FakeRecycleBin bin;
    ManualClock clock(now_ms());
    WindowSession session = open_session(vault, fs, bin, clock);
    prepare(session);
    wait_for_store_work(session.recovery_store);
    std::atomic<std::size_t> count = 0;  // the store's flushes and reads run on workers too
    on_every_call(fs, [&](const FsCall&) {
      if (++count == k) ::_exit(kStopped);
    }, FaultFs::When::After);
    fs.crash_after(k);
    (void)save_document(session, kNew, explicit_save);
    wait_for_store_work(session.recovery_store);  // what the save left for after its answer counts too
    ::_exit(kFinished);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(WEXITSTATUS(status) == kStopped || WEXITSTATUS(status) == kFinished) << WEXITSTATUS(status);
  return WIFEXITED(status) && WEXITSTATUS(status) == kFinished;
}

struct Listed {
  std::string id;
  RecoveryKind kind;
  std::string body;
};

// Every record the store lists for the vault, each read back through its digest check.
std::vector<Listed> listed_records(const RecoveryStore& store, std::size_t k) {
  std::vector<Listed> out;
  auto records = list_document_records(store, "crash-vault", vp(kNote));
  EXPECT_TRUE(records) << "k=" << k;
  for (const auto& r : records.value_or(std::vector<RecordSummary>{})) {
    auto body = read_recovery_body(store, r.id);
    EXPECT_TRUE(body) << "k=" << k << ": " << (body ? "" : display_recovery_error(body.error()));
    out.push_back({r.id.str(), r.kind, body.value_or("")});
  }
  return out;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct KillScenario {
  std::string old_bytes;                        // what the note holds before the save under test
  std::function<void(WindowSession&)> prepare;  // in the child, before counting starts
  bool explicit_save = false;
};

// Returns the number of file calls a whole save makes.
std::size_t run_every_kill_point(const KillScenario& scenario) {
  bool text_kept = false;  // an earlier kill point already left the new text findable
  for (std::size_t k = 1; k < 400; ++k) {
    Vault vault;
    const bool finished = save_until(vault, k, scenario.prepare, scenario.explicit_save);

    const std::string note = read_all(vault.note());
    const bool temp_left = exists(vault.temp());
    EXPECT_TRUE(note == scenario.old_bytes || note == kNewBytes) << "k=" << k << ": " << note;
    auto store = open_recovery_store(vault.recovery()).value();
    const auto before = listed_records(store, k);
    if (note == kNewBytes) {
      bool point = false;
      for (const auto& r : before) point |= r.kind == RecoveryKind::RecoveryPoint && r.body == scenario.old_bytes;
      EXPECT_TRUE(point) << "k=" << k << ": the new bytes are in place without the point of the old ones";
    }

    // The next start: retention at start-up, then opening the vault sweeps stale temporary files.
    ManualClock later(now_ms() + 11 * 60 * 1000);
    auto later_store = open_recovery_store(vault.recovery(), default_fs(), later).value();
    EXPECT_TRUE(prune_recovery_store(later_store, startup_retention_policy())) << "k=" << k;
    auto storage = check_vault_folder(vault.root()).value();
    auto opened = open_vault_session(storage, later_store, later.now(), "crash-vault", later);
    EXPECT_TRUE(opened.report.orphaned.empty()) << "k=" << k;
    EXPECT_FALSE(exists(vault.temp())) << "k=" << k;
    EXPECT_EQ(read_all(vault.note()), note) << "k=" << k;

    const auto after = listed_records(later_store, k);
    for (const auto& r : before) {
      bool kept = false;
      for (const auto& a : after) kept |= a.id == r.id && a.body == r.body;
      EXPECT_TRUE(kept) << "k=" << k << ": record " << r.id << " was lost";
    }
    // The next start opens the note. The lost-edit check never reports what the disk holds; once
    // the save has got as far as writing its temp sibling, its text is found (as the lost edit,
    // or in the note's history), also when the swap never came.
    WindowSession reopened(storage, later_store, "crash-vault", later.now(), later);
    EXPECT_TRUE(load_document(reopened, vp(kNote))) << "k=" << k;
    const std::optional<LostEdit> lost = lost_edit_core(reopened);
    if (note == kNewBytes) {
      EXPECT_FALSE(lost) << "k=" << k << ": the disk holds the saved text, yet a lost edit of " << lost->text;
    } else if (lost) {
      EXPECT_EQ(lost->text, kNew) << "k=" << k;
    }
    bool findable = lost && lost->text == kNew;
    for (const auto& r : listed_records(later_store, k))
      findable |= r.kind != RecoveryKind::OwnSave && (r.body == kNew || r.body == kNewBytes);
    text_kept |= temp_left || findable;
    if (note != kNewBytes && text_kept) {
      EXPECT_TRUE(findable) << "k=" << k << ": the new text is nowhere";
    }

    std::error_code ec;  // the vault's folder exists only once a record was begun
    for (const auto& name :
         std::filesystem::directory_iterator(recovery_folder_for_key(vault.recovery(), "crash-vault"), ec))
      EXPECT_FALSE(name.path().string().ends_with(".json.tmp")) << "k=" << k;
    if (finished) return k - 1;
  }
  ADD_FAILURE() << "the save never finished";
  return 0;
}

TEST(SaveKillPoints, TheFirstSaveOfASession) {
  const std::size_t steps = run_every_kill_point({kOld, [](WindowSession&) {}, false});
  EXPECT_GT(steps, 20u);
  std::cout << "a first save makes " << steps << " file calls\n";
}

TEST(SaveKillPoints, AnExplicitSaveReplacingTheLastOwnSave) {
  const std::size_t steps = run_every_kill_point({"earlier\r\n", [](WindowSession& session) {
                                                    if (save_document(session, "earlier\n", false).kind !=
                                                        SaveOutcome::Kind::Saved)
                                                      std::abort();
                                                  },
                                                  true});
  EXPECT_GT(steps, 20u);
}

struct Step {
  FsOp op;
  std::string path;
};

// The file calls of `saves` saves (after an earlier one when asked), in order.
std::vector<Step> journal_of_a_save(const Vault& vault, bool after_an_earlier_save = false, int saves = 1) {
  FaultFs fs;
  FakeRecycleBin bin;
  ManualClock clock(now_ms());
  WindowSession session = open_session(vault, fs, bin, clock);
  if (after_an_earlier_save && save_document(session, "earlier\n", true).kind != SaveOutcome::Kind::Saved)
    ADD_FAILURE() << "the earlier save";
  wait_for_store_work(session.recovery_store);
  std::vector<Step> steps;
  on_every_call(fs, [&](const FsCall& call) { steps.push_back({call.op, call.path}); });
  for (int i = 0; i < saves; ++i)
    EXPECT_EQ(save_document(session, i == 0 ? kNew : kNew + fmt::format("save {}\n", i), after_an_earlier_save),
              SaveOutcome::saved(true));
  wait_for_store_work(session.recovery_store);
  return steps;
}

TEST(SaveDurableOrder, RecordThenTempThenSwapThenFolder) {
  Vault vault;
  const auto steps = journal_of_a_save(vault);
  const std::string folder = recovery_folder_for_key(vault.recovery(), "crash-vault");
  auto first = [&](auto pred, std::size_t from = 0) {
    for (std::size_t i = from; i < steps.size(); ++i)
      if (pred(steps[i])) return i;
    return steps.size();
  };
  auto last_before = [&](auto pred, std::size_t end) {
    std::size_t found = steps.size();
    for (std::size_t i = 0; i < end; ++i)
      if (pred(steps[i])) found = i;
    return found;
  };
  const std::size_t temp_created =
      first([&](const Step& s) { return s.op == FsOp::CreateExclusive && s.path == vault.temp(); });
  const std::size_t swap = first([&](const Step& s) { return s.op == FsOp::RenameExchange; });
  ASSERT_LT(temp_created, steps.size());
  ASSERT_LT(swap, steps.size());

  // The recovery point is whole before the swap: body flushed, its folder flushed, metadata
  // renamed into place and the folder flushed again. The temp sibling is written once the
  // metadata is in place, beside that last flush.
  const std::size_t body_sync = first([&](const Step& s) { return s.op == FsOp::Fsync && s.path.ends_with(".bin"); });
  const std::size_t meta_rename =
      first([&](const Step& s) { return s.op == FsOp::Rename && s.path.ends_with(".json.tmp"); });
  EXPECT_LT(body_sync, first([&](const Step& s) { return s.op == FsOp::FsyncDir && s.path == folder; }, body_sync));
  EXPECT_LT(meta_rename, swap);
  std::size_t last_rename_before_temp = 0;
  for (std::size_t i = 0; i < temp_created; ++i)
    if (steps[i].op == FsOp::Rename && steps[i].path.ends_with(".json.tmp")) ++last_rename_before_temp;
  EXPECT_EQ(last_rename_before_temp, 2u) << "both records are in place before the temp sibling is made";
  const std::size_t folder_after_meta =
      first([&](const Step& s) { return s.op == FsOp::FsyncDir && s.path == folder; }, meta_rename);
  EXPECT_LT(folder_after_meta, swap);
  EXPECT_LT(body_sync, meta_rename);

  // The temp is flushed before the swap, the note's folder after it.
  const std::size_t temp_sync =
      last_before([&](const Step& s) { return s.op == FsOp::Fsync && s.path == vault.temp(); }, swap);
  EXPECT_LT(temp_created, temp_sync);
  EXPECT_LT(temp_sync, swap);
  EXPECT_LT(swap, first([&](const Step& s) { return s.op == FsOp::FsyncDir && s.path == vault.dir.at("v/notes"); },
                        swap));
  // The own save is whole before the swap too: two records' metadata put in place, then the
  // folder flushed.
  std::size_t meta_renames = 0, last_meta_rename = 0;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].op == FsOp::Rename && steps[i].path.ends_with(".json.tmp")) ++meta_renames, last_meta_rename = i;
  EXPECT_EQ(meta_renames, 2u);
  EXPECT_LT(first([&](const Step& s) { return s.op == FsOp::FsyncDir && s.path == folder; }, last_meta_rename), swap);
  // Each record's body and metadata bytes, and the names of both, are flushed before its metadata
  // takes its name (the flushes of the two records go side by side).
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].op != FsOp::Rename || !steps[i].path.ends_with(".json.tmp")) continue;
    const std::string tmp = steps[i].path;
    const std::string bin = tmp.substr(0, tmp.size() - 9) + ".bin";
    auto at = [&](FsOp op, const std::string& path) { return first([&](const Step& s) { return s.op == op && s.path == path; }); };
    EXPECT_LT(at(FsOp::Fsync, bin), i) << bin;
    EXPECT_LT(at(FsOp::Fsync, tmp), i) << tmp;
    const std::size_t created = std::max(at(FsOp::CreateExclusive, bin), at(FsOp::CreateExclusive, tmp));
    EXPECT_LT(first([&](const Step& s) { return s.op == FsOp::FsyncDir && s.path == folder; }, created), i) << tmp;
  }
  // Nothing of the vault but the temp sibling is written before the point is whole.
  for (std::size_t i = 0; i < folder_after_meta; ++i)
    EXPECT_FALSE(steps[i].path.starts_with(vault.root() + "/") && steps[i].path != vault.temp() &&
                 (steps[i].op == FsOp::CreateExclusive || steps[i].op == FsOp::RenameExchange ||
                  steps[i].op == FsOp::Unlink))
        << i;
}

// The earlier own save goes only once the swap is done: until then it is what the disk holds. Its
// body goes only once its metadata is gone for good: after the folder's flush in the next save.
TEST(SaveDurableOrder, TheEarlierOwnSaveGoesAfterTheSwap) {
  Vault vault;
  const auto steps = journal_of_a_save(vault, true, 2);
  std::size_t swap = steps.size(), dropped = steps.size();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].op == FsOp::RenameExchange && swap == steps.size()) swap = i;
    if (steps[i].op == FsOp::Unlink && steps[i].path.ends_with(".json") && dropped == steps.size()) dropped = i;
  }
  ASSERT_LT(swap, steps.size());
  ASSERT_LT(dropped, steps.size());
  EXPECT_LT(swap, dropped);
  const std::string json = steps[dropped].path;
  const std::string bin = json.substr(0, json.size() - 5) + ".bin";
  const std::string folder = json.substr(0, json.rfind('/'));
  std::size_t flushed = steps.size(), body_gone = steps.size();
  for (std::size_t i = dropped; i < steps.size(); ++i) {
    if (steps[i].op == FsOp::FsyncDir && steps[i].path == folder && flushed == steps.size()) flushed = i;
    if (steps[i].op == FsOp::Unlink && steps[i].path == bin) body_gone = i;
  }
  EXPECT_LT(flushed, body_gone);
  EXPECT_LT(body_gone, steps.size()) << "the body is removed in the next save";
}

// The store holds one conflict copy, `copy`, and one recovery point, of the old bytes.
void expect_copies_and_point(const Vault& vault, std::size_t j, const std::string& copy) {
  auto store = open_recovery_store(vault.recovery()).value();
  std::vector<std::string> copies, points;
  for (const auto& r : listed_records(store, j)) {
    if (r.kind == RecoveryKind::ConflictCopy) copies.push_back(r.body);
    if (r.kind == RecoveryKind::RecoveryPoint) points.push_back(r.body);
  }
  EXPECT_EQ(copies, std::vector<std::string>{copy});
  EXPECT_EQ(points, std::vector<std::string>{kOld});
}

TEST(SaveInterference, AnotherProgramBetweenTheTwoChecks) {
  for (bool deletes : {false, true}) {
    for (std::size_t j = 1;; ++j) {
      SCOPED_TRACE(fmt::format("{} before call {} after the first check", deletes ? "delete" : "edit", j));
      Vault vault;
      FaultFs fs;
      FakeRecycleBin bin;
      ManualClock clock(now_ms());
      WindowSession session = open_session(vault, fs, bin, clock);

      // Counting starts after the first read of the note and ends with the second one.
      std::size_t reads = 0, since = 0;
      bool acted = false;
      on_every_call(fs, [&](const FsCall& call) {
        if (reads == 1 && ++since == j && !acted) {
          acted = true;
          if (deletes)
            ::unlink(vault.note().c_str());
          else
            vault.dir.write("v/" + std::string(kNote), "theirs\n");
        }
        if (call.op == FsOp::ReadFile && call.path == vault.note()) ++reads;
      });
      const SaveOutcome outcome = save_document(session, kNew, false);
      if (!acted) {
        EXPECT_GT(j, 3u);  // at least the temp's create, write and flush lie between the checks
        EXPECT_EQ(outcome, SaveOutcome::saved(true));
        break;
      }
      EXPECT_EQ(outcome, SaveOutcome::conflict(deletes));
      EXPECT_EQ(exists(vault.note()), !deletes);
      if (!deletes) {
        EXPECT_EQ(read_all(vault.note()), "theirs\n");
      }
      EXPECT_FALSE(exists(vault.temp()));
      ASSERT_TRUE(session.pending_conflict);
      expect_copies_and_point(vault, j, kNewBytes);
    }
  }
}

// After the second check nothing can refuse the save any more: another program's version that
// reaches the note before the swap is displaced by it, and kept as a conflict copy.
TEST(SaveInterference, AnotherProgramBetweenTheSecondCheckAndTheSwap) {
  for (bool in_place : {false, true}) {
    for (std::size_t j = 1;; ++j) {
      SCOPED_TRACE(fmt::format("{} before call {} after the second check", in_place ? "written in place" : "replaced",
                               j));
      Vault vault;
      FaultFs fs;
      FakeRecycleBin bin;
      ManualClock clock(now_ms());
      WindowSession session = open_session(vault, fs, bin, clock);

      std::size_t reads = 0, since = 0;
      bool acted = false, swapped = false;
      on_every_call(fs, [&](const FsCall& call) {
        if (reads == 2 && !swapped && ++since == j && !acted) {
          acted = true;
          if (in_place) {
            std::ofstream(vault.note(), std::ios::binary | std::ios::in | std::ios::out) << "theirs\n";
          } else {
            vault.dir.write("v/notes/.theirs", "theirs\n");
            ::rename(vault.dir.at("v/notes/.theirs").c_str(), vault.note().c_str());
          }
        }
        if (call.op == FsOp::RenameExchange) swapped = true;
        if (call.op == FsOp::ReadFile && call.path == vault.note()) ++reads;
      });
      const SaveOutcome outcome = save_document(session, kNew, false);
      EXPECT_EQ(outcome, SaveOutcome::saved(true));
      EXPECT_EQ(read_all(vault.note()), kNewBytes);
      EXPECT_FALSE(exists(vault.temp()));
      if (!acted) {
        EXPECT_GT(j, 3u);  // at least the target's stat, the temp's open and the swap itself
        break;
      }
      const std::string theirs = in_place ? "theirs\n" + kOld.substr(7) : "theirs\n";
      expect_copies_and_point(vault, j, theirs);
    }
  }
}

std::string version_text(std::size_t i) {
  return fmt::format("v{}:", i) + std::string(20000 + 997 * (i % 13), static_cast<char>('a' + i % 26));
}

TEST(SaveReader, AReaderOnlyEverSeesAWholeVersion) {
  Vault vault;
  FakeRecycleBin bin;
  ManualClock clock(now_ms());
  WindowSession session = open_session(vault, default_fs(), bin, clock);

  std::atomic<bool> done{false};
  std::atomic<std::size_t> reads{0}, partial{0}, missing{0};
  std::thread reader([&] {
    while (!done.load()) {
      int fd = ::open(vault.note().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ++missing;
        continue;
      }
      std::string bytes;
      char buf[8192];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
      ++reads;
      if (bytes == kOld) continue;
      const auto colon = bytes.find(':');
      const std::size_t n = colon == std::string::npos ? 0 : std::stoul(bytes.substr(1, colon - 1));
      if (colon == std::string::npos || bytes != version_text(n)) ++partial;
    }
  });
  for (std::size_t i = 1; i <= 1000; ++i) {
    const SaveOutcome outcome = save_document(session, version_text(i), false);
    if (outcome.kind != SaveOutcome::Kind::Saved) {
      ADD_FAILURE() << "save " << i << ": " << save_outcome_debug(outcome);
      break;
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(read_all(vault.note()), version_text(1000));
  EXPECT_GT(reads.load(), 0u);
  EXPECT_EQ(partial.load(), 0u);
  EXPECT_EQ(missing.load(), 0u);
}

}  // namespace
}  // namespace mf
