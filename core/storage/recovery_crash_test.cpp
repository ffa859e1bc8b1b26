// Kill-point tests: a child process runs one store operation and dies (_exit) just before its
// n-th file call, for every n until the operation completes. Whatever the point, no listed record
// may fail its digest check, and one retention pass later no leftover file remains.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include "core/platform/testing/fault_fs.h"
#include "core/storage/recovery.h"
#include "core/storage/recovery_test_support.h"
#include "core/storage/retention.h"

namespace mf {
namespace {

using testing::names_in;

constexpr int kStopped = 3;
constexpr int kFinished = 4;

using Work = std::function<void(const RecoveryStore&)>;

// Runs `work` in a child whose `stop_at`-th file call ends the process before it happens.
// True when the child got to the end.
bool run_until(const std::string& root, std::size_t stop_at, const Work& work) {
  pid_t pid = ::fork();
  if (pid == 0) {
    FaultFs fs;
    std::atomic<std::size_t> count = 0;  // the store's flushes and reads run on workers too
    for (int op = 0; op <= static_cast<int>(FsOp::CurrentDir); ++op)
      fs.hook(static_cast<FsOp>(op), [&](const FsCall&) {
        if (++count == stop_at) ::_exit(kStopped);
      });
    RecoveryStore store{root, &fs, &system_clock()};
    work(store);
    ::_exit(kFinished);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(WEXITSTATUS(status) == kStopped || WEXITSTATUS(status) == kFinished) << WEXITSTATUS(status);
  return WEXITSTATUS(status) == kFinished;
}

RecoveryStore open_store(const std::string& root, const Clock& clock = system_clock()) {
  auto store = open_recovery_store(root, default_fs(), clock);
  EXPECT_TRUE(store.has_value());
  return store.value_or(RecoveryStore{});
}

// Every record any vault folder lists can be read whole.
void expect_listed_records_read(const RecoveryStore& store, std::size_t step) {
  auto folders = list_vault_folders(*store.fs, store.root);
  ASSERT_TRUE(folders.has_value()) << "step " << step;
  for (const auto& folder : *folders) {
    auto records = list_folder_records(*store.fs, folder).value();
    for (const auto& record : records) {
      auto body = read_recovery_body(store, RecoveryId(record.id));
      EXPECT_TRUE(body.has_value()) << "step " << step << ": "
                                    << (body ? "" : display_recovery_error(body.error()));
    }
  }
}

// After a retention pass past the leftover age, only whole records remain.
void expect_only_whole_records_after_retention(const std::string& root, std::size_t step) {
  ManualClock later{now_ms() + 601000};
  auto store = open_store(root, later);
  ASSERT_TRUE(prune_recovery_store(store, startup_retention_policy()).has_value()) << "step " << step;
  auto folders = list_vault_folders(default_fs(), root).value();
  for (const auto& folder : folders) {
    std::set<std::string> bins, jsons;
    for (const auto& name : names_in(folder)) {
      EXPECT_FALSE(name.ends_with(".json.tmp")) << "step " << step << ": " << name;
      if (name.ends_with(".bin")) bins.insert(name.substr(0, name.size() - 4));
      if (name.ends_with(".json")) jsons.insert(name.substr(0, name.size() - 5));
    }
    EXPECT_EQ(bins, jsons) << "step " << step;
  }
}

struct Scenario {
  std::function<void(const RecoveryStore&)> setup;  // through the real file system
  Work work;                                          // killed part-way
  std::function<void(const RecoveryStore&, bool finished, std::size_t step)> check;
};

// Runs the scenario for every kill point; returns the number of file calls the work makes.
std::size_t run_every_kill_point(const Scenario& scenario) {
  for (std::size_t step = 1; step < 500; ++step) {
    TempDir dir;
    std::string root = dir.at("recovery");
    RecoveryStore store = open_store(root);
    scenario.setup(store);
    bool finished = run_until(root, step, scenario.work);
    // The child wrote behind this process's index, as another run of the program would.
    forget_record_index(store);
    expect_listed_records_read(store, step);
    scenario.check(store, finished, step);
    expect_only_whole_records_after_retention(root, step);
    expect_listed_records_read(store, step);
    if (finished) return step - 1;
  }
  ADD_FAILURE() << "the work never finished";
  return 0;
}

VaultPath doc_a() { return *parse_vault_path("notes/a.md"); }

std::vector<RecordSummary> records_of(const RecoveryStore& store, std::string_view key) {
  return list_document_records(store, key, doc_a()).value();
}

TEST(RecoveryKillPoints, SavingIntoANewFolder) {
  std::size_t calls = run_every_kill_point({
      [](const RecoveryStore&) {},
      [](const RecoveryStore& store) {
        (void)save_recovery_record(store, "k", doc_a(), RecoveryKind::RecoveryPoint, "the disk version");
      },
      [](const RecoveryStore& store, bool finished, std::size_t step) {
        auto listed = records_of(store, "k");
        EXPECT_EQ(listed.size(), finished ? 1u : listed.size()) << "step " << step;
        EXPECT_LE(listed.size(), 1u) << "step " << step;
      },
  });
  EXPECT_GE(calls, 11u);
}

TEST(RecoveryKillPoints, AnOwnSaveReplacingTheLastOne) {
  run_every_kill_point({
      [](const RecoveryStore& store) {
        ASSERT_TRUE(save_recovery_record(store, "k", doc_a(), RecoveryKind::OwnSave, "old").has_value());
      },
      [](const RecoveryStore& store) {
        (void)save_recovery_record(store, "k", doc_a(), RecoveryKind::OwnSave, "new");
      },
      [](const RecoveryStore& store, bool finished, std::size_t step) {
        auto listed = records_of(store, "k");
        ASSERT_GE(listed.size(), 1u) << "step " << step << ": an own save is always there";
        ASSERT_LE(listed.size(), 2u) << "step " << step;
        if (finished) {
          ASSERT_EQ(listed.size(), 1u);
          EXPECT_EQ(read_recovery_body(store, listed[0].id).value(), "new");
        }
      },
  });
}

TEST(RecoveryKillPoints, Resolving) {
  auto id = std::make_shared<RecoveryId>();
  run_every_kill_point({
      [id](const RecoveryStore& store) {
        *id = save_recovery_record(store, "k", doc_a(), RecoveryKind::ConflictCopy, "mine").value();
      },
      [id](const RecoveryStore& store) { (void)resolve_recovery_record_at(store, *id, 777); },
      [id](const RecoveryStore& store, bool finished, std::size_t step) {
        auto listed = records_of(store, "k");
        ASSERT_EQ(listed.size(), 1u) << "step " << step;
        EXPECT_EQ(read_recovery_body(store, *id).value(), "mine");
        if (finished) {
          EXPECT_EQ(listed[0].resolved_ms, 777);
        }
        EXPECT_TRUE(listed[0].resolved_ms == std::nullopt || listed[0].resolved_ms == 777) << "step " << step;
      },
  });
}

TEST(RecoveryKillPoints, ARetentionPass) {
  run_every_kill_point({
      [](const RecoveryStore& store) {
        for (int i = 0; i < 3; ++i)
          ASSERT_TRUE(save_recovery_record_at(store, "k", doc_a(), RecoveryKind::RecoveryPoint, "old", 0).has_value());
        ASSERT_TRUE(save_recovery_record(store, "k", doc_a(), RecoveryKind::RecoveryPoint, "young").has_value());
      },
      [](const RecoveryStore& store) { (void)prune_recovery_store(store, startup_retention_policy()); },
      [](const RecoveryStore& store, bool finished, std::size_t step) {
        auto listed = records_of(store, "k");
        EXPECT_GE(listed.size(), 1u) << "step " << step;
        if (finished) {
          EXPECT_EQ(listed.size(), 1u);
        }
      },
  });
}

// Adoption is checked by what a later start makes of it: a retention pass, then the next
// adoption, must leave every record whole in the new folder.
void adoption_scenario(bool target_exists) {
  const std::string from = "/home/u/vault", to = "01J0VAULTIDVAULTIDVAULTID0";
  auto ids = std::make_shared<std::vector<RecoveryId>>();
  run_every_kill_point({
      [=](const RecoveryStore& store) {
        ids->clear();
        for (const char* body : {"one", "two", "three"})
          ids->push_back(save_recovery_record(store, from, doc_a(), RecoveryKind::RecoveryPoint, body).value());
        if (target_exists)
          ids->push_back(save_recovery_record(store, to, doc_a(), RecoveryKind::ConflictCopy, "four").value());
      },
      [=](const RecoveryStore& store) { (void)adopt_recovery_folder(store, from, to); },
      [=](const RecoveryStore& store, bool, std::size_t step) {
        ManualClock later{now_ms() + 601000};
        RecoveryStore aged = store;
        aged.clock = &later;
        ASSERT_TRUE(prune_recovery_store(aged, startup_retention_policy()).has_value()) << "step " << step;
        ASSERT_TRUE(adopt_recovery_folder(store, from, to).has_value()) << "step " << step;
        EXPECT_EQ(records_of(store, to).size(), ids->size()) << "step " << step;
        EXPECT_TRUE(records_of(store, from).empty()) << "step " << step;
        for (const auto& id : *ids) EXPECT_TRUE(read_recovery_body(store, id).has_value()) << "step " << step;
      },
  });
}

TEST(RecoveryKillPoints, AdoptingIntoANewFolder) { adoption_scenario(false); }

TEST(RecoveryKillPoints, AdoptingIntoAnExistingFolder) { adoption_scenario(true); }

}  // namespace
}  // namespace mf
