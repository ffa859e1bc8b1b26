/*
 * Runs search_notes through the dispatcher on real vault folders and compares the hits or the
 * error text. The tests vary what is on disk, which window asks and what the folder watch can
 * vouch for. Beside the answers they look into the index itself: how many notes it holds and which
 * watch cursor its last listing was taken at. Opening a vault leaves the index empty until
 * run_refreshes() or the first search with terms fills it, so the order of these calls decides
 * which path a test takes.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "apps/desktop/commands/vault_test_fixture.h"
#include "core/index/sqlite_index.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;  // answers keep their key order, so expectations do too

class SearchCommands : public testing::VaultCommandTest {
 protected:
  // Index jobs go through the harness's runner, so it is set before a test body makes its first
  // call.
  SearchCommands() { app.state->set_index_runner(harness.runner); }

  // The answer as the page sees it: the JSON text, or the failure text itself.
  std::string shown(nlohmann::json args, std::string window = "main") {
    // The dispatcher's failure is returned as plain text, so one EXPECT_EQ covers both outcomes.
    auto answer = call("search_notes", std::move(args), std::move(window));
    return answer ? answer->dump() : answer.error();
  }
  // The paths of the hits, in their order.
  std::vector<std::string> found(std::string query, bool scoped = false) {
    auto answer = call("search_notes", {{"query", std::move(query)}, {"scoped", scoped}});
    EXPECT_TRUE(answer) << answer.error();
    std::vector<std::string> paths;
    if (answer) {
      for (const auto& hit : *answer) paths.push_back(hit["path"]);
    }
    return paths;
  }
  // Sorted by path, for tests that ask which notes match and should not depend on how the hits are
  // ranked.
  std::vector<std::string> found_sorted(std::string query) {
    auto paths = found(std::move(query));
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  // Read through with(), like other uses of the index state; value() throws on a failure instead
  // of letting it pass for a count of zero.
  std::size_t indexed_notes() {
    return app.state->current_index().value()->state.with([](IndexState& index) { return index.notes.size(); }).value();
  }
  // Empty when no watch vouched for the index's last listing.
  std::optional<WatchCursor> listed_at() {
    return app.state->current_index().value()->state.with([](IndexState& index) { return index.listed_at; }).value();
  }
};

TEST_F(SearchCommands, AnswersTheHitsWithTheirSnippetsAndHighlights) {
  put("회의록.md", "# 회의록\n\n오늘 **회의**에서 정한 것\n");
  put("일기/하루.md", "첫 줄\n회의는 없었다 🙂 회의\n");
  put("other.md", "nothing\n");
  ASSERT_TRUE(open());
  run_refreshes();
  // Highlights are start and end offsets in UTF-16 units of the snippet. In the second one the
  // emoji takes units 8 and 9 and a space takes 10, so the last word covers 11 up to 13.
  EXPECT_EQ(shown({{"query", "회의"}, {"scoped", false}}),
            "[{\"path\":\"회의록.md\",\"snippet\":\"회의록\",\"highlights\":[[0,2]]},"
            "{\"path\":\"일기/하루.md\",\"snippet\":\"회의는 없었다 🙂 회의\",\"highlights\":[[0,2],[11,13]]}]");
  // A quoted phrase is one term, space included. The ** marks are gone from the snippet before
  // offsets are counted, which puts the phrase at 8 up to 12.
  EXPECT_EQ(shown({{"query", "\"정한 것\""}, {"scoped", true}}),
            "[{\"path\":\"회의록.md\",\"snippet\":\"오늘 회의에서 정한 것\",\"highlights\":[[8,12]]}]");
  EXPECT_EQ(shown({{"query", "없는말"}, {"scoped", false}}), "[]");
  // Spaces and an empty pair of quotes hold nothing to look for, and that finds no notes rather
  // than all of them.
  EXPECT_EQ(shown({{"query", "  \"\" "}, {"scoped", false}}), "[]");
}

TEST_F(SearchCommands, FiftyHitsUnscopedFiveHundredScoped) {
  // 510 notes match, more than either limit, so each size below is the limit itself.
  for (int i = 0; i < 510; ++i) put(fmt::format("n/{:03}.md", i), "같은 말\n");
  ASSERT_TRUE(open());
  EXPECT_EQ(found("같은", false).size(), 50u);
  EXPECT_EQ(found("같은", true).size(), 500u);
  EXPECT_EQ(found("\"같은 말\"", false).size(), 50u);
  EXPECT_EQ(found("\"같은 말\"", true).size(), 500u);
}

TEST_F(SearchCommands, OnlyTheVaultWindowSearches) {
  put("a.md", "회의\n");
  // Before any vault is open: the vault window is told so, any other window gets nothing.
  EXPECT_EQ(shown({{"query", "회의"}, {"scoped", false}}), "열린 서재가 없다");
  EXPECT_EQ(shown({{"query", "회의"}, {"scoped", false}}, "file-1"), "[]");
  ASSERT_TRUE(open());
  // A window holding a single note and a window name without any session both get an empty list,
  // not an error: search_notes compares the name before it looks for a session.
  add_file_window("a.md");
  EXPECT_EQ(shown({{"query", "회의"}, {"scoped", false}}, "file-1"), "[]");
  EXPECT_EQ(shown({{"query", "회의"}, {"scoped", true}}, "other"), "[]");
  EXPECT_EQ(found("회의"), std::vector<std::string>{"a.md"});
}

// No vault is opened here. Argument errors come before the window and session checks, and query is
// read before scoped.
TEST_F(SearchCommands, ArgumentsAreReadFirst) {
  EXPECT_EQ(shown({{"scoped", false}}),
            "invalid args `query` for command `search_notes`: command search_notes missing required key query");
  EXPECT_EQ(shown({{"query", "x"}}, "file-1"),
            "invalid args `scoped` for command `search_notes`: command search_notes missing required key scoped");
  // rfind from position 0 compares the beginning only, leaving the wording of the type error open.
  EXPECT_EQ(shown({{"query", 3}, {"scoped", false}}).rfind("invalid args `query` for command `search_notes`: ", 0), 0u);
  EXPECT_EQ(shown({{"query", "x"}, {"scoped", "yes"}}).rfind("invalid args `scoped` for command `search_notes`: ", 0),
            0u);
}

// run_refreshes() is not called, so the index is still empty after opening. A query without terms
// must leave it so, and the first real search fills it.
TEST_F(SearchCommands, AnEmptyQueryLeavesTheIndexAlone) {
  put("a.md", "text\n");
  ASSERT_TRUE(open());
  EXPECT_EQ(shown({{"query", " "}, {"scoped", false}}), "[]");
  EXPECT_EQ(indexed_notes(), 0u);
  EXPECT_EQ(found("text"), std::vector<std::string>{"a.md"});
  EXPECT_EQ(indexed_notes(), 1u);
}

TEST_F(SearchCommands, ChangesMadeElsewhereAreFoundAtOnce) {
  put("a.md", "처음 글\n");
  put("sub/b.md", "둘째 글\n");
  ASSERT_TRUE(open());
  run_refreshes();
  settled_watch();
  EXPECT_EQ(found_sorted("글"), (std::vector<std::string>{"a.md", "sub/b.md"}));
  ASSERT_TRUE(listed_at().has_value());  // the watch vouched for that walk

  // Asked right after each change, before the watch may have read it.
  put("c.md", "새 글\n");
  EXPECT_EQ(found("새 글").size(), 1u);
  std::filesystem::remove(vault.at("a.md"));
  EXPECT_EQ(found("처음"), std::vector<std::string>{});
  // The note's text is untouched and only its path changes, so the old path has to leave the index
  // as the new one enters.
  std::filesystem::rename(vault.at("sub"), vault.at("moved"));
  EXPECT_EQ(found("둘째"), std::vector<std::string>{"moved/b.md"});
  put("moved/b.md", "고친 글\n");
  EXPECT_EQ(found("고친"), std::vector<std::string>{"moved/b.md"});

  // Nothing changed since: the answer is the same, from the index as it is.
  const WatchCursor quiet = settled_watch();
  // This search may still have to catch up with the disk; the one after it can answer from the
  // index as it is. Both must leave the cursor at the quiet position.
  EXPECT_EQ(found_sorted("글"), (std::vector<std::string>{"c.md", "moved/b.md"}));
  EXPECT_EQ(listed_at(), quiet);
  EXPECT_EQ(found_sorted("글"), (std::vector<std::string>{"c.md", "moved/b.md"}));
  EXPECT_EQ(listed_at(), quiet);
}

TEST_F(SearchCommands, TheRefreshAfterOpeningTellsTheFirstSearchWhereTheWatchStood) {
  put("a.md", "글\n");
  ASSERT_TRUE(open());
  // Taken before the refresh runs, with no file changed afterwards, so the refresh must record
  // this same position and the search must keep it.
  const WatchCursor quiet = settled_watch();
  run_refreshes();
  EXPECT_EQ(listed_at(), quiet);
  EXPECT_EQ(found("글"), std::vector<std::string>{"a.md"});
  EXPECT_EQ(listed_at(), quiet);
}

TEST_F(SearchCommands, OtherIndexJobsKeepWhereTheWatchStoodForTheNextSearch) {
  put("a.md", "[[b]] 글\n");
  put("b.md", "글\n");
  ASSERT_TRUE(open());
  run_refreshes();
  put("c.md", "글\n");  // so that the next job walks the vault again
  const WatchCursor quiet = settled_watch();
  // backlinks is an index job too: the cursor of its walk has to be stored, so that the next
  // search can rely on it.
  ASSERT_TRUE(call("backlinks", {{"path", "b.md"}}));
  EXPECT_EQ(listed_at(), quiet);
  EXPECT_EQ(found_sorted("글"), (std::vector<std::string>{"a.md", "b.md", "c.md"}));
}

TEST_F(SearchCommands, WithoutAWatchEverySearchWalksTheVault) {
  put("a.md", "글\n");
  ASSERT_TRUE(open());
  // Without a watcher there is no cursor, so each search lists the vault itself and finds b.md
  // though nothing reported it.
  ASSERT_TRUE(app.state->replace_watcher(std::nullopt));
  EXPECT_EQ(found("글"), std::vector<std::string>{"a.md"});
  EXPECT_FALSE(listed_at().has_value());
  put("b.md", "글\n");
  EXPECT_EQ(found_sorted("글"), (std::vector<std::string>{"a.md", "b.md"}));
}

TEST_F(SearchCommands, AStoreThatCannotSearchIsAskedOfMemoryAndLoggedOnce) {
  put("회의.md", "본문\n");
  put("other.md", "회의 in the text\n");
  ASSERT_TRUE(open());
  run_refreshes();
  {
    // A second connection drops the search table beneath the open index. The file is looked up by
    // the vault's path, the key open_vault uses for a folder without an identity record.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(index_db_path(harness.local_data / "index", vault.path()).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE note_search", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  // The texts live only in the store: from memory, titles alone still find their notes.
  EXPECT_EQ(found("회의"), std::vector<std::string>{"회의.md"});
  // No title contains this longer word, so memory has nothing to offer.
  EXPECT_EQ(found("회의록"), std::vector<std::string>{});
  // Two searches have run since the table went, and the log holds one warning.
  EXPECT_EQ(testing::log_lines_with("index_search_failed"),
            std::vector<std::string>{"WARN\tindex_search_failed\tno such table: note_search"});
}

}  // namespace
}  // namespace mf
