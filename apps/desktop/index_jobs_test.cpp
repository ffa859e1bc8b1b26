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
    return run_index_job(*app.state, window, json("empty"), [this](IndexState& index, const IndexJob& job) -> Answer {
      ++core_runs;
      EXPECT_FALSE(job.session.file);
      std::vector<std::string> paths;
      for (const auto& [path, note] : index.notes) paths.push_back(path);
      std::sort(paths.begin(), paths.end());
      return json(paths);
    });
  }
  std::size_t notes_in_index() {
    return app.state->current_index().value()->state.with([](IndexState& index) { return index.notes.size(); }).value();
  }

  int core_runs = 0;
};

TEST_F(IndexJobs, AJobRefreshesTheIndexFromAFreshListingFirst) {
  put("a.md", "a");
  put("sub/b.md", "b");
  ASSERT_TRUE(open());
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
  ASSERT_TRUE(open());
  auto has_store = [this] {
    return app.state->current_index().value()->state.with([](IndexState& index) { return index.store != nullptr; });
  };
  auto answer = indexed_paths("main");  // the refresh has not run yet
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (json{"a.md", "b.md"}));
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
  ASSERT_TRUE(app.state->replace_index(std::make_shared<VaultIndex>("another vault")));
  auto answer = indexed_paths("main");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, json("empty"));
  EXPECT_EQ(core_runs, 0);
  EXPECT_EQ(notes_in_index(), 0u);
}

TEST_F(IndexJobs, LookupAndLockFailuresAnswerTheirTexts) {
  EXPECT_EQ(indexed_paths("main").error(), "열린 서재가 없다");
  EXPECT_EQ(indexed_paths("file-3").error(), "선택된 파일 탭이 없다");
  put("a.md", "a");
  ASSERT_TRUE(open());
  app.state->current_index().value()->state.poison();
  EXPECT_EQ(indexed_paths("main").error(), "poisoned lock: another task failed inside");
  app.state->index_slot().poison();
  EXPECT_EQ(indexed_paths("main").error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(core_runs, 0);
}

TEST_F(IndexJobs, ACoreThatFailsPoisonsTheIndex) {
  put("a.md", "a");
  ASSERT_TRUE(open());
  auto failed = run_index_job(*app.state, "main", json(nullptr), [](IndexState&, const IndexJob&) -> Answer {
    throw std::runtime_error("boom");
  });
  EXPECT_EQ(failed.error(), "index job failed: boom");
  EXPECT_EQ(indexed_paths("main").error(), "poisoned lock: another task failed inside");
}

TEST_F(IndexJobs, TheOpeningRefreshStoresTheLineEndingOnlyForItsOwnVault) {
  put("a.md", "one\r\ntwo\r\n");
  put("b.md", "one\ntwo\r\nthree\r\n");
  ASSERT_TRUE(open());
  auto storage = check_vault_folder(vault.path()).value();
  auto index = app.state->current_index().value();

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
  with_main([](WindowSession& session) { EXPECT_EQ(session.vault_eol, kVaultEolNone); });
}

TEST_F(IndexJobs, APoisonedIndexEndsTheOpeningRefresh) {
  put("a.md", "a\n");
  ASSERT_TRUE(open());
  app.state->current_index().value()->state.poison();
  run_refreshes();
  with_main([](WindowSession& session) { EXPECT_EQ(session.vault_eol, kVaultEolNotComputed); });
}

}  // namespace
}  // namespace mf
