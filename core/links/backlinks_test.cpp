/*
 * Checks the excerpt cutter against worked cases, the link counters against a plain recount, and
 * the JSON writers against exact text. The tests that count links share a fixture over a temporary
 * folder: a test writes its notes, calls refresh to scan and index them, then queries with that
 * index and listing. The largest test resolves links over the whole listing to get its expected
 * numbers, and so checks the shortcut of resolving only among notes with matching names.
 */
#include "core/links/backlinks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/markdown/wikilink.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

// n characters: the digits 0-9 over and over, so that a cut shows where it fell.
std::string digits(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

// The unit may be several bytes long, so n counts characters only when the unit is one character.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += unit;
  return text;
}

TEST(LinkLineExcerpt, CutsAroundTheNeedleByCharacters) {
  // The needle x is character 252. Half of 160 before it would start at 172, but a full 160
  // characters must fit, so the start falls back to 300 - 160 = 140 and the end stays whole.
  const std::string line300 = digits(250) + "[[x]]" + digits(45);  // 300 characters, link at 250
  // Here x is character 12, with fewer than 80 characters before it, so the excerpt starts at 0.
  const std::string early = digits(10) + "[[x]]" + digits(285);
  // The needle is character 202, so the cut runs from 122 to 282: 78 characters before the link,
  // its 6, and 76 after. Byte offsets would give other numbers.
  const std::string korean = repeat("가", 200) + "[[노트]]" + repeat("나", 100);  // 306 characters
  // An emoji outside the Basic Multilingual Plane is one character, four bytes.
  const std::string emoji = repeat("😀", 100) + "[[x]]" + repeat("😀", 100);
  struct Case {
    const char* name;
    std::string line;
    std::string needle;
    std::size_t max;
    std::string excerpt;
  };
  // With a limit of 10, half is 5: in the emoji line x is character 102, so the cut runs from 97
  // to 107 and keeps three emoji, the link and two emoji.
  const std::vector<Case> cases = {
      {"short line unchanged", "a [[x]] b", "x", 160, "a [[x]] b"},
      {"exactly the limit", digits(160), "x", 160, digits(160)},
      {"needle late: cut at the start only", line300, "x", 160, "…" + line300.substr(140)},
      {"needle early: cut at the end only", early, "x", 160, early.substr(0, 160) + "…"},
      {"needle missing: from the start", digits(200), "zz", 160, digits(160) + "…"},
      {"both ends cut", digits(100) + "x" + digits(100), "x", 10, "…" + digits(100).substr(95) + "x" +
                                                                           digits(4) + "…"},
      {"korean by characters", korean, "노트", 160,
       "…" + repeat("가", 78) + "[[노트]]" + repeat("나", 76) + "…"},
      {"astral emoji by characters", emoji, "x", 10, "…" + repeat("😀", 3) + "[[x]]" + repeat("😀", 2) + "…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(link_line_excerpt(c.line, c.needle, c.max), c.excerpt) << c.name;
  }
}

// The index as the job leaves it: refreshed from the same listing.
class BacklinkCores : public ::testing::Test {
 protected:
  // Call it after the notes are written: the listing comes from the storage, and the index from
  // both. Later changes on disk reach neither.
  void refresh() {
    storage.emplace(check_vault_folder(dir.path()).value());
    listing = scan_vault(*storage).value();
    refresh_index(index, *storage, listing);
  }
  static VaultPath vp(std::string_view text) { return parse_vault_path(text).value(); }

  TempDir dir;
  std::optional<VaultStorage> storage;
  VaultScan listing;
  IndexState index;
};

TEST_F(BacklinkCores, ANoteThatCannotBeReadKeepsItsCountWithoutLines) {
  dir.write("t.md", "target");
  dir.write("gone.md", "[[t]] and [[t]]");
  dir.write("binary.md", "see [[t]]");
  dir.write("fine.md", "see [[t]]");
  refresh();
  // Changed after the refresh: the index still holds their links.
  std::filesystem::remove(dir.at("gone.md"));
  // The explicit length of 10 keeps the trailing NUL, which a plain literal would lose, and with
  // it the file no longer yields lines.
  dir.write("binary.md", std::string("see [[t]]\0", 10));

  EXPECT_EQ(backlinks_core(index, *storage, listing, vp("t.md")),
            (std::vector<Backlink>{{"binary.md", 1, {}}, {"fine.md", 1, {"see [[t]]"}}, {"gone.md", 2, {}}}));
}

// Names whose keys collide across folders, letter cases and Unicode forms, each note linking to
// all of them in every form: each count must be what resolving every link over the whole listing
// gives, for each note and for folders.
TEST_F(BacklinkCores, CountsAreThoseOfResolvingOverTheWholeListing) {
  const std::vector<std::string> names = {
      "x.md", "a/x.md", "A/X.md", "b/x.md", "long/x.md", "p/a/x.md", "q/a/x.md", "ba/x.md", "a/sub/x.md",
      "sub/x.md", "Note.md", "Note.md.md", "dir/Note.MD", "\u0391\u03a3.md", "\u0391\u03a3/\u03c3.md",
      "e/\u0301x.md", "폴더/메모.md", "메모.md", "가\u11a8.md", "cafe\u0301/Caf\u00e9.md", "caf\u00e9.md"};
  std::string body;
  for (const char* target : {"x", "a/x", "./x", "../x", "X.MD", "/a/x", "sub/x", "./sub/x", "../a/x", "a/x#h|alias",
                             "Note.md", "note", "Note.md.md", "dir/note", "\u03c3", "\u0391\u03a3",
                             "\u03b1\u03c2", "\u0391\u03a3/\u03a3", "메모", "폴더/메모", "각", "가\u11a8",
                             "Caf\u00e9", "cafe\u0301", "CAFE\u0301/caf\u00e9", "\u0301x", "e/\u0301X",
                             "./sub/x/.", "./x/.."}) {  // named "." and "..", resolving to x and a folder
    body += fmt::format("[[{}]]\n", target);
  }
  for (const std::string& name : names) {
    if (auto slash = name.rfind('/'); slash != std::string::npos) {
      std::filesystem::create_directories(dir.at(name.substr(0, slash)));
    }
    // Every note gets the same body, so each is both a source and a target, and relative targets
    // such as ../x depend on which note holds them.
    dir.write(name, body);
  }
  refresh();
  const std::vector<VaultPath> paths = listing_paths(listing);
  // Stops here if the file system merged names that differ only in case, such as a/x.md and
  // A/X.md.
  ASSERT_EQ(paths.size(), names.size());
  for (const VaultPath& target : paths) {
    LinkCount expected;
    std::vector<std::pair<std::string, std::uint64_t>> per_note;
    for (const VaultPath& source : paths) {
      if (source == target) continue;
      std::uint64_t count = 0;
      for (const IndexedLink& link : index.notes.at(source.str()).links) {
        // Resolving to the target is not enough, the name key must match too: ./sub/x/. can
        // resolve to x, yet its name is "." and it must not count.
        if (link.name_key == note_link_key(target) && resolve_wikilink_target(link.target, source, paths) == target) {
          ++count;
        }
      }
      if (count == 0) continue;
      ++expected.notes;
      expected.links += count;
      per_note.emplace_back(source.str(), count);
    }
    EXPECT_EQ(incoming_links_core(index, listing, target), expected) << target.str();
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const Backlink& backlink : backlinks_core(index, *storage, listing, target)) {
      got.emplace_back(backlink.path, backlink.links);
    }
    // Compares order as well as counts: sources must come in listing order, with those that have
    // no counted link left out.
    EXPECT_EQ(got, per_note) << target.str();
  }
  for (std::string_view text : {"a", "A", "p", "p/a", "sub", "a/sub", "폴더", "e", "\u0391\u03a3", "cafe\u0301",
                                "dir", "none"}) {
    const VaultPath folder = vp(text);
    FolderInfo expected;
    // A link may carry the key of one inside note and resolve to another; it counts as long as the
    // resolved note is inside. The folder "none" leaves this set empty, so its expected counts
    // stay zero.
    std::set<std::string> inside_keys;
    for (const VaultPath& note : paths) {
      if (is_in_folder(note, folder)) inside_keys.insert(note_link_key(note));
    }
    for (const VaultPath& source : paths) {
      // An inside note adds to the folder's size but is never a source.
      if (is_in_folder(source, folder)) {
        ++expected.notes;
        continue;
      }
      std::uint64_t count = 0;
      for (const IndexedLink& link : index.notes.at(source.str()).links) {
        if (!inside_keys.contains(link.name_key)) continue;
        auto to = resolve_wikilink_target(link.target, source, paths);
        if (to && is_in_folder(*to, folder)) ++count;
      }
      if (count == 0) continue;
      ++expected.links.notes;
      expected.links.links += count;
    }
    EXPECT_EQ(folder_info_core(index, listing, folder), expected) << text;
  }
}

TEST_F(BacklinkCores, JsonKeepsKeyOrder) {
  // Keys must come out in insertion order; sorted by name, "lines" would come before "links" and
  // "path" last.
  EXPECT_EQ(backlinks_json({{"a.md", 2, {"x", "y"}}}).dump(), R"([{"path":"a.md","links":2,"lines":["x","y"]}])");
  // No backlinks must still give an array, not null.
  EXPECT_EQ(backlinks_json({}).dump(), "[]");
  EXPECT_EQ(link_count_json({3, 4}).dump(), R"({"notes":3,"links":4})");
  EXPECT_EQ(folder_info_json({5, {1, 2}}).dump(), R"({"notes":5,"links":{"notes":1,"links":2}})");
}

}  // namespace
}  // namespace mf
