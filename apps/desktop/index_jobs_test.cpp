/*
 * Covers how index jobs behave while a vault is opened, closed or swapped: which listing a job
 * works from, who gets an empty answer, which failures reach the caller, and when the line ending
 * is stored. Opening a vault leaves its refresh pending until run_refreshes(), so a test chooses
 * whether a job runs before or after it. Tests of the JSON job go through indexed_paths, whose run
 * counter tells an early return from a core that really ran.
 */
#include "apps/desktop/index_jobs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "apps/desktop/commands/vault_test_fixture.h"

namespace mf {
namespace {

using nlohmann::json;

class IndexJobs : public testing::VaultCommandTest {
 protected:
  // A job whose answer is the indexed paths, sorted; counts its runs.
  Answer indexed_paths(std::string_view window) {
    // The core answers an array, so the string "empty" can only come from run_index_job returning
    // before the core.
    return run_index_job(*app.state, window, json("empty"),
                         [this](IndexState& index, const SessionHandle& session, const VaultScan&) -> Answer {
      ++core_runs;
      EXPECT_FALSE(session.file);
      std::vector<std::string> paths;
      for (const auto& [path, note] : index.notes) paths.push_back(path);
      // Sorted so that the expected lists do not depend on the order in which the index keeps its
      // notes.
      std::sort(paths.begin(), paths.end());
      return json(paths);
    });
  }
  std::size_t notes_in_index() {
    // Looks at the state as earlier work left it, with no refresh. value() throws when there is no
    // index or its lock is poisoned.
    return app.state->current_index().value()->state.with([](IndexState& index) { return index.notes.size(); }).value();
  }

  int core_runs = 0;
};

TEST_F(IndexJobs, AJobRefreshesTheIndexFromAFreshListingFirst) {
  put("a.md", "a");
  put("sub/b.md", "b");
  ASSERT_TRUE(open());
  // Written after the vault was opened and with no refresh run since, so it shows up only if the
  // job takes in the folder as it is now.
  put("c.md", "c");
  auto answer = indexed_paths("main");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (json{"a.md", "c.md", "sub/b.md"}));
  EXPECT_EQ(core_runs, 1);
}

TEST_F(IndexJobs, AJobBeforeTheRefreshFindsTheStoredIndexLoaded) {
  put("a.md", "a");
  put("b.md", "b");
  ASSERT_TRUE(open());
  run_refreshes();
  ASSERT_TRUE(call("close_vault"));
  // The reopened vault starts with a new index in memory; what the first refresh learned has to
  // come from the store.
  ASSERT_TRUE(open());
  auto has_store = [this] {
    return app.state->current_index().value()->state.with([](IndexState& index) { return index.store != nullptr; });
  };
  auto answer = indexed_paths("main");  // the refresh has not run yet
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (json{"a.md", "b.md"}));
  // A store pointer shows that the job itself loaded the stored index, not just that it listed the
  // folder.
  EXPECT_EQ(has_store().value(), true);
  run_refreshes();  // finds it loaded, and reads it no second time
  EXPECT_EQ(notes_in_index(), 2u);
  EXPECT_EQ(has_store().value(), true);
}

TEST_F(IndexJobs, AFileWindowGetsTheEmptyAnswerAndLeavesTheIndexAlone) {
  put("a.md", "a");
  put("b.md", "b");
  ASSERT_TRUE(open());
  run_refreshes();
  // The starting count matters: a refresh from the file window's own listing would bring it down
  // from 2 to 1.
  ASSERT_EQ(notes_in_index(), 2u);
  add_file_window("a.md");
  auto answer = indexed_paths("file-1");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, json("empty"));
  EXPECT_EQ(core_runs, 0);
  EXPECT_EQ(notes_in_index(), 2u);  // not cut down to the window's one file
}

TEST_F(IndexJobs, AnIndexOfAnotherVaultIsNeitherRefreshedNorAsked) {
  put("a.md", "a");
  ASSERT_TRUE(open());
  // The session "main" keeps its old key while the shared index now carries another, so the job
  // returns before it takes the index's lock.
  ASSERT_TRUE(app.state->replace_index(std::make_shared<VaultIndex>("another vault")));
  auto answer = indexed_paths("main");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, json("empty"));
  EXPECT_EQ(core_runs, 0);
  EXPECT_EQ(notes_in_index(), 0u);
}

TEST_F(IndexJobs, LookupAndLockFailuresAnswerTheirTexts) {
  // With no vault open, clone_window_session fails first and its text is passed on unchanged.
  EXPECT_EQ(indexed_paths("main").error(), "열린 서재가 없다");
  EXPECT_EQ(indexed_paths("file-3").error(), "선택된 파일 탭이 없다");
  put("a.md", "a");
  ASSERT_TRUE(open());
  // The two poisonings hit different locks: this one fails when the job enters the index, the next
  // one already when current_index() looks the index up. Both answer the same text.
  app.state->current_index().value()->state.poison();
  EXPECT_EQ(indexed_paths("main").error(), "poisoned lock: another task failed inside");
  app.state->index_slot().poison();
  EXPECT_EQ(indexed_paths("main").error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(core_runs, 0);
}

TEST_F(IndexJobs, ACoreThatFailsPoisonsTheIndex) {
  put("a.md", "a");
  ASSERT_TRUE(open());
  // The exception passes through the index's lock, which poisons it, and run_guarded then turns it
  // into text. The next job therefore meets the poisoned lock and its core does not run.
  auto failed = run_index_job(*app.state, "main", json(nullptr),
                              [](IndexState&, const SessionHandle&, const VaultScan&) -> Answer {
    throw std::runtime_error("boom");
  });
  EXPECT_EQ(failed.error(), "index job failed: boom");
  EXPECT_EQ(indexed_paths("main").error(), "poisoned lock: another task failed inside");
}

// The typed job of the link searches: the caller's listing, a typed answer, and no silent "none".
TEST_F(IndexJobs, ATypedJobWorksFromTheCallersListing) {
  put("a.md", "a");
  put("b.md", "b");
  ASSERT_TRUE(open());
  auto job = take_index_job(*app.state, "main");
  ASSERT_TRUE(job) << job.error();
  put("c.md", "c");  // after the listing was taken: not indexed by this job
  const TypedIndexCore<std::vector<std::string>> listed = [](IndexState& index, const IndexJob&) {
    std::vector<std::string> paths;
    for (const auto& [path, note] : index.notes) paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    return std::expected<std::vector<std::string>, std::string>(std::move(paths));
  };
  auto answer = run_index_job(*app.state, *job, listed);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (std::vector<std::string>{"a.md", "b.md"}));

  // The core's own error comes back as it is.
  const TypedIndexCore<int> refusing = [](IndexState&, const IndexJob&) {
    return std::expected<int, std::string>(std::unexpected(std::string("거절")));
  };
  EXPECT_EQ(run_index_job(*app.state, *job, refusing).error(), "거절");

  // Another vault's index is an error the caller sees, and it is left alone.
  ASSERT_TRUE(app.state->replace_index(std::make_shared<VaultIndex>("another vault")));
  // Here the mismatch is an error, where the JSON job answers its empty value.
  EXPECT_EQ(run_index_job(*app.state, *job, listed).error(), kIndexOfAnotherVaultText);
  EXPECT_EQ(notes_in_index(), 0u);

  // A file window's job never touches the shared index.
  add_file_window("a.md");
  auto file_job = take_index_job(*app.state, "file-1");
  ASSERT_TRUE(file_job);
  // Taking a job works for a file window; the refusal comes from run_index_job, which checks the
  // session before it asks for the index.
  EXPECT_EQ(run_index_job(*app.state, *file_job, listed).error(), "서재 밖 파일 창에서는 할 수 없습니다");
  EXPECT_EQ(take_index_job(*app.state, "file-2").error(), "선택된 파일 탭이 없다");
}

TEST_F(IndexJobs, TheOpeningRefreshStoresTheLineEndingOnlyForItsOwnVault) {
  // CRLF prevails by either count: it makes four of the five breaks, and it leads within each note
  // (2 to 0 and 2 to 1).
  put("a.md", "one\r\ntwo\r\n");
  put("b.md", "one\ntwo\r\nthree\r\n");
  ASSERT_TRUE(open());
  auto storage = check_vault_folder(vault.path()).value();
  auto index = app.state->current_index().value();

  // Called directly instead of through run_refreshes() so that the key can be wrong. The key
  // guards only the write to the session, which is why the index still fills.
  start_index_refresh(storage, index, app.state, "some other key");
  with_main([](WindowSession& session) { EXPECT_EQ(session.vault_eol, kVaultEolNotComputed); });
  EXPECT_EQ(notes_in_index(), 2u);  // the index it was given is refreshed all the same

  start_index_refresh(storage, index, app.state, vault.path());
  with_main([](WindowSession& session) { EXPECT_EQ(session.vault_eol, static_cast<std::uint8_t>(LineEnding::CrLf)); });
}

TEST_F(IndexJobs, TheOpeningRefreshRecordsNoLineEndingAsNone) {
  put("a.md", "no break");
  ASSERT_TRUE(open());
  run_refreshes();
  // "None" means worked out with no break found. It must differ from "not computed", which would
  // make vault_eol_first read the vault again.
  with_main([](WindowSession& session) { EXPECT_EQ(session.vault_eol, kVaultEolNone); });
}

TEST_F(IndexJobs, APoisonedIndexEndsTheOpeningRefresh) {
  put("a.md", "a\n");
  ASSERT_TRUE(open());
  // The refresh gives up before it reaches the session, so the value stays "not computed" and can
  // still be worked out later.
  app.state->current_index().value()->state.poison();
  run_refreshes();
  with_main([](WindowSession& session) { EXPECT_EQ(session.vault_eol, kVaultEolNotComputed); });
}

}  // namespace
}  // namespace mf
