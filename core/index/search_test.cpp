#include "core/index/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/index/sqlite_index.h"
#include "core/log/testing/log_lines.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ParseSearchQuery, QuotesBlanksRepeatsAndNormalisation) {
  struct Case {
    const char* query;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"\"\"", {}},
      {" \"  \" \"\" ", {}},
      {"note", {"note"}},
      {"  two   words ", {"two", "words"}},
      {"Note note NOTE", {"Note"}},                       // repeats under folding: the first spelling stays
      {"ΣΟΦΙΑ σοφια", {"ΣΟΦΙΑ"}},
      {"회의 회의 기록", {"회의", "기록"}},
      {"\"two words\" more", {"two words", "more"}},
      {"\"  padded  \"", {"padded"}},
      {"before \"unclosed rest  ", {"before", "unclosed rest"}},  // an unclosed quote runs to the end
      {"x\"y\"z", {"x", "y", "z"}},
      {"\"a\"\"b\"", {"a", "b"}},
      {"\"same\" same", {"same"}},
      {"회의\u3000기록\u00a0메모", {"회의", "기록", "메모"}},  // every Unicode white space splits
      {"\"\u3000안쪽\u3000\"", {"안쪽"}},
      {"cafe\u0301", {"caf\u00e9"}},                              // the query in NFC
      {"\u1112\u116c\u110b\u1174", {"\ud68c\uc758"}},             // conjoining jamo become syllables
      {"caf\u00e9 cafe\u0301", {"caf\u00e9"}},                    // one term once in NFC
  };
  for (const auto& c : cases) EXPECT_EQ(parse_search_query(c.query), c.terms) << c.query;
}

TEST(ParseSearchQuery, ShortTermsTakeThePatternPathLongOnesTheFullText) {
  struct Case {
    const char* query;
    bool full_text;  // the statement matches the full-text table
    bool pattern;    // it also has LIKE conditions
  };
  const Case cases[] = {
      {"a", false, true},
      {"ab", false, true},
      {"abc", true, false},
      {"회", false, true},
      {"회의", false, true},
      {"회의록", true, false},
      {"\u1112\u116c\u110b\u1174", false, true},  // four code points in NFD, two syllables in NFC
      {"\"a b\"", true, false},                  // three characters with the space
      {"ab 회의록", true, true},
      {"50%", true, false},
  };
  for (const auto& c : cases) {
    const auto terms = parse_search_query(c.query);
    const std::string sql = build_search_statement(terms, 50).sql;
    EXPECT_EQ(sql.find("MATCH") != std::string::npos, c.full_text) << c.query << ": " << sql;
    EXPECT_EQ(sql.find("LIKE") != std::string::npos, c.pattern) << c.query << ": " << sql;
  }
}

// A vault with notes whose texts and names exercise the search, indexed twice: with the store,
// and in memory only.
class SearchIndexTest : public ::testing::Test {
 protected:
  void write(const std::string& relative, std::string_view text, std::int64_t mtime_seconds = 1'700'000'000) {
    const auto slash = relative.rfind('/');
    if (slash != std::string::npos && !vault_.exists(relative.substr(0, slash))) vault_.mkdir(relative.substr(0, slash));
    vault_.write(relative, text);
    timespec times[2] = {{mtime_seconds, 0}, {mtime_seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, vault_.at(relative).c_str(), times, 0), 0);
  }
  VaultStorage storage() { return check_vault_folder(vault_.path()).value(); }
  VaultScan listing() { return scan_vault(storage()).value(); }
  IndexState& stored() {
    if (!stored_) {
      auto opened = open_index_database(index_dir_.path(), "key");
      EXPECT_TRUE(opened.has_value());
      stored_.emplace(load_index_state(std::move(*opened)));
    }
    return *stored_;
  }

  std::vector<std::string> paths(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) out.push_back(hit.path);
    return out;
  }
  std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  std::vector<SearchHit> search_stored(std::string_view query, std::size_t limit = kNoSearchLimit) {
    return search_notes_core(stored(), storage(), listing(), query, limit);
  }
  std::vector<SearchHit> search_memory(std::string_view query, std::size_t limit = kNoSearchLimit) {
    return search_notes_core(memory_, storage(), listing(), query, limit);
  }

  TempDir vault_;
  TempDir index_dir_;
  std::optional<IndexState> stored_;
  IndexState memory_;
};

TEST_F(SearchIndexTest, StoreAndMemoryFindTheSameNotes) {
  write("회의록.md", "# 회의록\n오늘 회의에서 정한 것\n");
  write("일기/하루.md", "회의는 없었다. 바다를 봤다\n");
  write("일기/바다.md", "파도 소리\n");
  write("meeting.md", "Project Meeting notes\nsearch the index\n");
  write("cafe\u0301.md", "Cre\u0300me bru\u0302le\u0301e\n");  // name and text in NFD
  write("nfc.md", "caf\u00e9 au lait\n");
  write("jamo.md", "\u1112\u1161\u11ab\u1100\u116e\u11a8\u110b\u1165 \u1106\u116e\u11ab\u1109\u1165\n");  // 한국어 문서
  write("ops.md", "alpha OR gamma NEAR(x y) body:gamma gam* -beta ^start; 5% of 50 and a_b\n");
  write("aliased.md", "---\naliases: [검색어, Other Name]\n---\n본문 없음\n");
  write("plain.md", "nothing to see here\n");

  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Korean: one, two and three or more syllables.
      {"회", {"일기/하루.md", "회의록.md"}},
      {"회의", {"일기/하루.md", "회의록.md"}},
      {"회의록", {"회의록.md"}},
      {"회의 바다", {"일기/하루.md"}},
      {"바다", {"일기/바다.md", "일기/하루.md"}},  // one by its title, one by its text
      {"한국어", {"jamo.md"}},                    // NFC query, NFD text
      {"\u1112\u1161\u11ab\u1100\u116e\u11a8", {"jamo.md"}},  // NFD query of two syllables
      {"국어 문서", {"jamo.md"}},
      // English, letter case and phrases.
      {"meeting", {"meeting.md"}},
      {"MEETING NOTES", {"meeting.md"}},
      {"\"meeting notes\"", {"meeting.md"}},
      {"\"notes meeting\"", {}},
      {"in", {"meeting.md", "plain.md"}},  // a two-letter term inside words
      // NFD query against NFC text and NFC query against NFD text and name.
      {"cafe\u0301", {"cafe\u0301.md", "nfc.md"}},
      {"crème", {"cafe\u0301.md"}},
      {"brûlée", {"cafe\u0301.md"}},
      // Aliases are part of the title.
      {"검색어", {"aliased.md"}},
      {"\"other name\"", {"aliased.md"}},
      // Full-text operators and pattern wildcards are plain text.
      {"\"alpha OR gamma\"", {"ops.md"}},
      {"\"alpha OR beta\"", {}},
      {"\"alpha NOT gamma\"", {}},
      {"gam*", {"ops.md"}},
      {"gamma*", {}},
      {"body:gamma", {"ops.md"}},
      {"title:alpha", {}},
      {"NEAR(x y)", {"ops.md"}},
      {"\"NEAR(x y)\"", {"ops.md"}},
      {"-beta", {"ops.md"}},
      {"^start", {"ops.md"}},
      {"5%", {"ops.md"}},
      {"%", {"ops.md"}},
      {"_", {"ops.md"}},
      {"a_b", {"ops.md"}},
      {"a_", {"ops.md"}},
      {"l_h", {}},
      {"%a", {}},
      {"a%", {}},
      // Nothing to search for.
      {"", {}},
      {"\"\"", {}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    const auto from_store = sorted(paths(search_stored(c.query)));
    const auto from_memory = sorted(paths(search_memory(c.query)));
    EXPECT_EQ(from_store, c.expected) << "store: " << c.query;
    EXPECT_EQ(from_memory, c.expected) << "memory: " << c.query;
  }
}

TEST_F(SearchIndexTest, OrderAndLimitOfEachPath) {
  write("a/회의.md", "다른 글\n", 100);          // title match, oldest
  write("b/메모.md", "회의 회의 회의\n", 300);
  write("c/기록.md", "회의 한 번\n", 200);
  write("d/회의록.md", "다른 글\n", 50);         // title match
  // Short terms: title matches first, then the newest, then by path.
  EXPECT_THAT(paths(search_stored("회의")), ElementsAre("a/회의.md", "d/회의록.md", "b/메모.md", "c/기록.md"));
  EXPECT_THAT(paths(search_memory("회의")), ElementsAre("a/회의.md", "d/회의록.md", "b/메모.md", "c/기록.md"));
  EXPECT_THAT(paths(search_stored("회의", 3)), ElementsAre("a/회의.md", "d/회의록.md", "b/메모.md"));
  // A long term in the store: the full-text rank, a title match weighing more than the text.
  write("e/회의록 정리.md", "내용\n", 400);
  write("f/글.md", "회의록 회의록 회의록\n", 500);
  EXPECT_THAT(paths(search_stored("회의록")), ElementsAre("d/회의록.md", "e/회의록 정리.md", "f/글.md"));
  // In memory every search is ordered as the short terms are.
  EXPECT_THAT(paths(search_memory("회의록")), ElementsAre("e/회의록 정리.md", "d/회의록.md", "f/글.md"));
  EXPECT_THAT(paths(search_memory("회의록", 1)), ElementsAre("e/회의록 정리.md"));
}

TEST_F(SearchIndexTest, HitsCarryTheSnippetAroundTheFirstMatch) {
  write("n.md", "첫 줄\n- [ ] **회의** 준비\n");
  const auto hits = search_stored("회의");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].snippet, "회의 준비");
  EXPECT_THAT(hits[0].highlights, ElementsAre(std::array<std::uint32_t, 2>{0, 2}));
  EXPECT_EQ(search_memory("회의"), hits);
}

TEST_F(SearchIndexTest, NoTermsAnswerNothingWithoutRefreshing) {
  write("a.md", "text\n");
  EXPECT_THAT(search_memory("  \"\" "), IsEmpty());
  EXPECT_TRUE(memory_.notes.empty());
  EXPECT_THAT(paths(search_memory("text")), ElementsAre("a.md"));
  EXPECT_EQ(memory_.notes.size(), 1u);
}

// A store whose search fails; the rest works.
class FailingSearchStore final : public IndexStore {
 public:
  std::string describe() const override { return "FailingSearchStore"; }
  std::expected<std::vector<std::pair<std::string, IndexedNote>>, std::string> load() override {
    return std::vector<std::pair<std::string, IndexedNote>>{};
  }
  std::expected<void, std::string> apply_batch(std::span<const IndexUpsert>, std::span<const std::string>) override {
    return {};
  }
  std::expected<std::vector<SearchHit>, std::string> search(std::span<const std::string>, std::size_t) override {
    ++searches;
    return std::unexpected(std::string("database disk image is malformed"));
  }
  std::expected<std::vector<std::pair<std::string, std::string>>, std::string> body_prefixes(std::string_view,
                                                                                            std::size_t) override {
    return std::vector<std::pair<std::string, std::string>>{};
  }
  int searches = 0;
};

TEST_F(SearchIndexTest, AFailedStoreSearchFallsBackToMemoryAndIsLoggedOnce) {
  (void)testing::log_lines_with("");
  write("회의.md", "본문\n");
  write("other.md", "회의 in the text\n");
  auto store = std::make_unique<FailingSearchStore>();
  FailingSearchStore& failing = *store;
  IndexState index = load_index_state(std::move(store));
  // The written bodies live only in the store: in memory the title still finds its note.
  EXPECT_THAT(paths(search_notes_core(index, storage(), listing(), "회의", 50)), ElementsAre("회의.md"));
  EXPECT_THAT(paths(search_notes_core(index, storage(), listing(), "회의", 50)), ElementsAre("회의.md"));
  EXPECT_EQ(failing.searches, 2);
  EXPECT_THAT(testing::log_lines_with("index_search_failed"),
              ElementsAre("WARN\tindex_search_failed\tdatabase disk image is malformed"));
}

}  // namespace
}  // namespace mf
