#include "core/index/search_rows.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mf {
namespace {

// Rows found by path after every kind of change, against a plain model: many rows, few paths (so
// that rows share paths and hashes share slots), enough forgotten rows for the rows to be
// compacted, and rows read separately appended.
TEST(SearchRowsByPath, EachPathFindsItsKeptRowsThroughEveryChange) {
    SearchRows rows;
    std::multimap<std::string, std::int64_t> model;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) paths.push_back(fmt::format("폴더 {}/note {}.md", i % 3, i));
    paths.push_back("");

    std::uint64_t seed = 12345;
    auto next = [&](std::size_t below) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(seed >> 33) % below;
    };
    std::int64_t rowid = 0;
    auto check = [&](const char* when, int step) {
        for (const std::string& path : paths) {
            std::vector<std::int64_t> expected;
            for (auto [at, end] = model.equal_range(path); at != end; ++at) expected.push_back(at->second);
            std::sort(expected.begin(), expected.end());
            std::vector<std::int64_t> found = {-1};  // what was there stays
            rows.rowids_with_path(path, found);
            expected.insert(expected.begin(), -1);
            ASSERT_EQ(found, expected) << when << " at step " << step << ", path " << path;
        }
        ASSERT_EQ(rows.size(), model.size());
    };

    check("empty", 0);
    bool compacted = false;
    for (int step = 1; step <= 6000; ++step) {
        // Growing first, then shrinking until forgotten rows outnumber the kept ones.
        const std::size_t what = next(10);
        const std::size_t adds = step <= 3000 ? 6 : 2;
        if (what < adds || model.empty()) {
            const std::string& path = paths[next(paths.size())];
            rows.add(SearchRow{++rowid, path, "t", std::nullopt, 1}, {});
            model.emplace(path, rowid);
        } else if (what < 9) {  // forgotten
            auto victim = std::next(model.begin(), static_cast<std::ptrdiff_t>(next(model.size())));
            rows.remove(victim->second);
            model.erase(victim);
        } else {
            // Rows read separately, whose rowids follow.
            SearchRows later;
            for (int i = 0; i < 3; ++i) {
                const std::string& path = paths[next(paths.size())];
                later.add(SearchRow{++rowid, path, "t", std::nullopt, 1}, {});
                model.emplace(path, rowid);
            }
            rows.append(std::move(later));
        }
        const std::size_t before = rows.memory_bytes();
        rows.compact_if_sparse();
        compacted = compacted || rows.memory_bytes() != before;
        if (step % 50 == 0 || step < 60) check("after a change", step);
    }
    EXPECT_TRUE(compacted);
    check("at the end", 6000);
}

}  // namespace
}  // namespace mf
