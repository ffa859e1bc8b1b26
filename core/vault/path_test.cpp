/*
 * Pins the results of the path functions, down to the message texts and which refusal wins when
 * several apply. Most tests walk a table of cases, with P turning literals into VaultPath values
 * and the results compared as text. No test touches the disk or depends on another.
 */
#include "core/vault/path.h"
#include "core/vault/name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

namespace mf {
namespace {

using Kind = VaultPathError::Kind;

// A refused literal is recorded as a failure and the test goes on with the root. ASSERT_TRUE
// cannot be used here because it needs a function returning void.
VaultPath P(std::string_view text) {
  auto parsed = parse_vault_path(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(VaultPath());
}

// One refused input with the error expected for it; character stays 0 for the kinds other than
// InvalidChar.
struct ParseRefusal {
  std::string_view input;
  Kind kind;
  char32_t character;
  std::string_view message;
};

TEST(ParseVaultPath, RefusesWithFirstFailingCheck) {
  using namespace std::string_view_literals;
  // The rows holding a NUL need the sv suffix: built from a plain literal, the view would end at
  // the NUL and "a" would parse without error.
  const ParseRefusal cases[] = {
    {"/a", Kind::Absolute, 0, "절대 경로는 VaultPath가 될 수 없다: /a"},
    {"/", Kind::Absolute, 0, "절대 경로는 VaultPath가 될 수 없다: /"},
    {"/a/../b:", Kind::Absolute, 0, "절대 경로는 VaultPath가 될 수 없다: /a/../b:"},
    {"a/", Kind::EmptyComponent, 0, "빈 경로 구성요소가 있다: a/"},
    {"a//b", Kind::EmptyComponent, 0, "빈 경로 구성요소가 있다: a//b"},
    {"a/./b", Kind::DotComponent, 0, "`.`·`..` 구성요소는 쓸 수 없다: a/./b"},
    {"..", Kind::DotComponent, 0, "`.`·`..` 구성요소는 쓸 수 없다: .."},
    {"x/..", Kind::DotComponent, 0, "`.`·`..` 구성요소는 쓸 수 없다: x/.."},
    {"C:\\x", Kind::InvalidChar, U':', "경로에 쓸 수 없는 문자 ':'가 있다: C:\\x"},
    {"a:b/c\\d", Kind::InvalidChar, U':', "경로에 쓸 수 없는 문자 ':'가 있다: a:b/c\\d"},
    {"a\\b", Kind::InvalidChar, U'\\', "경로에 쓸 수 없는 문자 '\\\\'가 있다: a\\b"},
    {"a\0b"sv, Kind::InvalidChar, U'\0', "경로에 쓸 수 없는 문자 '\\0'가 있다: a\0b"sv},
    // Left to right: the earlier component decides even when a later one fails "worse".
    {"a\\b//c", Kind::InvalidChar, U'\\', "경로에 쓸 수 없는 문자 '\\\\'가 있다: a\\b//c"},
    {"a//b\\c", Kind::EmptyComponent, 0, "빈 경로 구성요소가 있다: a//b\\c"},
    {"../x:y", Kind::DotComponent, 0, "`.`·`..` 구성요소는 쓸 수 없다: ../x:y"},
    // Within a component characters are scanned left to right.
    {"a\\b:c", Kind::InvalidChar, U'\\', "경로에 쓸 수 없는 문자 '\\\\'가 있다: a\\b:c"},
    // Bytes that are not UTF-8 are refused like a forbidden character.
    {"a\xFF:b", Kind::InvalidChar, U'\uFFFD', "경로에 쓸 수 없는 문자 '\uFFFD'가 있다: a\uFFFD:b"},
  };
  for (const ParseRefusal& c : cases) {
    auto parsed = parse_vault_path(c.input);
    // ASSERT ends the test here, since reading error() from a successful result is undefined.
    ASSERT_FALSE(parsed.has_value()) << c.input;
    EXPECT_EQ(parsed.error().kind, c.kind) << c.input;
    // The error carries the whole input, not the failing component, and keeps ill-formed bytes as
    // they are. Only the message replaces them, as the last row shows.
    EXPECT_EQ(parsed.error().text, c.input);
    EXPECT_EQ(parsed.error().character, c.character) << c.input;
    EXPECT_EQ(error_text(parsed.error()), c.message);
  }
}

// The parser is looser than the rules for naming a file: device names, "?" and "*", and trailing
// dots or spaces all pass. Tightening it would make paths that already exist in a vault impossible
// to express.
TEST(ParseVaultPath, AcceptsWhatOnlyNameRulesRefuse) {
  const std::string_view accepted[] = {
    ".mirefolio/vault.json", ".trash/x.md", "CON.md", "a./b", "what?*.md", "trailing space ",
    "일기/2024년 3월.md",
    "Cafe\xCC\x81/Caf\xC3\xA9.md",  // NFD and NFC kept as written
    "...", "a/.b/..c",
  };
  for (std::string_view text : accepted) {
    auto parsed = parse_vault_path(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->str(), text);
    EXPECT_FALSE(parsed->is_root());
  }
  // The empty text stands apart from the table because it is the one accepted input that gives the
  // root, which the loop above rules out.
  auto root = parse_vault_path("");
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(root->is_root());
  EXPECT_EQ(*root, VaultPath::root());
}

// The first pair is the same visible word, composed and decomposed. They must stay different
// values here; treating them as equal is the work of the name keys.
TEST(VaultPathValue, ComparesAndHashesBytes) {
  EXPECT_NE(P("Caf\xC3\xA9"), P("Cafe\xCC\x81"));
  EXPECT_NE(P("a"), P("A"));
  EXPECT_LT(P("a"), P("b"));
  // Two of the three paths have equal bytes, so equality and hash together must leave two entries.
  std::unordered_set<VaultPath> set{P("a/b"), P("a/b"), P("a")};
  EXPECT_EQ(set.size(), 2u);
}

// An empty optional in joined marks a refusal, and only then is the message compared. Each row
// runs through both join functions, so they cannot drift apart.
TEST(JoinVaultPath, ChecksNameAsOneComponent) {
  struct Case {
    std::string_view folder, name;
    std::optional<std::string_view> joined;
    std::string_view message;
  };
  const Case cases[] = {
    {"", "x", "x", ""},
    {"f", "x", "f/x", ""},
    {"노트/하위", "글.md", "노트/하위/글.md", ""},
    {"", "a/b", std::nullopt, "경로에 쓸 수 없는 문자 '/'가 있다: a/b"},
    {"f", "", std::nullopt, "빈 경로 구성요소가 있다: "},
    {"f", ".", std::nullopt, "`.`·`..` 구성요소는 쓸 수 없다: ."},
    {"f", "..", std::nullopt, "`.`·`..` 구성요소는 쓸 수 없다: .."},
    {"f", "a:b", std::nullopt, "경로에 쓸 수 없는 문자 ':'가 있다: a:b"},
    {"f", "a\\b", std::nullopt, "경로에 쓸 수 없는 문자 '\\\\'가 있다: a\\b"},
  };
  for (const Case& c : cases) {
    auto joined = join_vault_path(P(c.folder), c.name);
    auto tried = try_join_vault_path(P(c.folder), c.name);
    if (c.joined) {
      ASSERT_TRUE(joined.has_value()) << c.name;
      EXPECT_EQ(joined->str(), *c.joined);
      ASSERT_TRUE(tried.has_value());
      EXPECT_EQ(*tried, *joined);
    } else {
      ASSERT_FALSE(joined.has_value()) << c.name;
      // The refused name is reported without its folder: "a:b", not "f/a:b".
      EXPECT_EQ(joined.error().text, c.name);
      EXPECT_EQ(error_text(joined.error()), c.message);
      EXPECT_FALSE(tried.has_value());
    }
  }
  // With no splitting done beforehand, a slash inside a single component counts as a forbidden
  // character.
  auto component = check_path_component("x/y");
  ASSERT_FALSE(component.has_value());
  EXPECT_EQ(component.error().kind, Kind::InvalidChar);
  EXPECT_TRUE(check_path_component("메모.md").has_value());
}

// An absent parent and an empty one mean different things: the root has no parent, while the
// parent of "a" is the root, whose text is "".
TEST(VaultPathParts, ParentAndFileName) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> parent, file_name;
  };
  const Case cases[] = {
    {"", std::nullopt, std::nullopt},
    {"a", "", "a"},
    {"a/b.md", "a", "b.md"},
    {"a/b/c", "a/b", "c"},
    {"폴더/노트.md", "폴더", "노트.md"},
  };
  for (const Case& c : cases) {
    auto parent = vault_path_parent(P(c.path));
    // Comparing presence first lets the block below read c.parent whenever parent holds a value.
    ASSERT_EQ(parent.has_value(), c.parent.has_value()) << c.path;
    if (parent) {
      EXPECT_EQ(parent->str(), *c.parent);
    }
    EXPECT_EQ(vault_path_file_name(P(c.path)), c.file_name ? std::optional<std::string>(*c.file_name)
                                 : std::nullopt);
    EXPECT_EQ(display_vault_path(P(c.path)), c.path);
  }
}

// The refused rows cover a folder against itself, a name that merely starts with the folder's, a
// difference in case, and a path shorter than the folder.
TEST(VaultPathParts, IsInFolder) {
  struct Case {
    std::string_view path, folder;
    bool inside;
  };
  const Case cases[] = {
    {"a/b.md", "", true},
    {"", "", true},
    {"a/b.md", "a", true},
    {"a/b/c.md", "a", true},
    {"a", "a", false},
    {"ab/c.md", "a", false},
    {"A/b.md", "a", false},
    {"a", "a/b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_in_folder(P(c.path), P(c.folder)), c.inside) << c.path << " in " << c.folder;
  }
}

// From "notes/day" nothing is shared with the target, so both components are climbed: "../../".
// The last row shows that "#" and "%" come out as written, with no percent-encoding.
TEST(RelativeFolderPath, ClimbsAndDescends) {
  struct Case {
    std::string_view from, to, relative;
  };
  const Case cases[] = {
    {"x/y", "x/z/f.png", "../z/f.png"},
    {"", "a/b", "a/b"},
    {"a/b", "a/b", ""},
    {"notes/day", "첨부/x.png", "../../첨부/x.png"},
    {"notes", "notes/x.png", "x.png"},
    {"a/b", "", "../.."},
    {"A", "a/x", "../a/x"},  // components compare case-sensitively
    {"a b", "a b/c#d%.png", "c#d%.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_folder_path(P(c.from), P(c.to)), c.relative) << c.from << " -> " << c.to;
  }
}

// Turns the pairs into plain strings so that the expected tables can be written as literals;
// VaultPath has no public constructor from text.
std::vector<std::pair<std::string, std::string>> texts(const std::vector<VaultPathRemap>& remaps) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [from, to] : remaps) {
    out.emplace_back(from.str(), to.str());
  }
  return out;
}

TEST(RemapUnderFolder, FilesAndFolders) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Besides two paths below "a", the list holds near misses: "ab", "a" itself, "A", and an "a"
  // deeper down under "c".
  const std::vector<VaultPath> paths = {P("a/x.md"), P("a/b/y.md"), P("ab/z.md"), P("a"),
                      P("A/w.md"), P("c/a/v.md")};
  struct Case {
    std::string_view old_path, new_path;
    bool is_folder;
    Pairs expected;
  };
  const Case cases[] = {
    // A file is one pair whatever the list holds.
    {"a/x.md", "q/x.md", false, {{"a/x.md", "q/x.md"}}},
    {"nowhere.md", "n.md", false, {{"nowhere.md", "n.md"}}},
    // A folder carries everything below it, in list order; not itself, not "ab", not "A".
    {"a", "새 폴더", true, {{"a/x.md", "새 폴더/x.md"}, {"a/b/y.md", "새 폴더/b/y.md"}}},
    // Into itself: the algorithm only maps; refusing it is the caller's business.
    {"a", "a/b", true, {{"a/x.md", "a/b/x.md"}, {"a/b/y.md", "a/b/b/y.md"}}},
    // Only a case change.
    {"a", "A", true, {{"a/x.md", "A/x.md"}, {"a/b/y.md", "A/b/y.md"}}},
    {"A", "a", true, {{"A/w.md", "a/w.md"}}},
    {"empty", "other", true, {}},
  };
  for (const Case& c : cases) {
    auto remapped = remap_under_folder(paths, P(c.old_path), P(c.new_path), c.is_folder);
    // A folder with nothing below it is a success with no pairs, not an error.
    ASSERT_TRUE(remapped.has_value()) << c.old_path;
    EXPECT_EQ(texts(*remapped), c.expected) << c.old_path << " -> " << c.new_path;
  }
}

TEST(RemapUnderFolder, ParseErrorEndsTheOperation) {
  // Moving a folder's contents to the root would make absolute texts: refused, nothing half done.
  const std::vector<VaultPath> paths = {P("a/x.md"), P("a/y.md")};
  auto remapped = remap_under_folder(paths, P("a"), VaultPath::root(), true);
  ASSERT_FALSE(remapped.has_value());
  EXPECT_EQ(remapped.error().kind, Kind::Absolute);
  // The text is that of the first listed path, which shows that the mapping stops there and never
  // reaches "a/y.md".
  EXPECT_EQ(remapped.error().text, "/x.md");
}

TEST(TempPathFor, SiblingOrRefusal) {
  struct Case {
    std::string_view path, temp;
  };
  const Case cases[] = {
    {"a.md", ".a.md.mirefolio-tmp"},
    {"f/g/노트.md", "f/g/.노트.md.mirefolio-tmp"},
    {".hidden", "..hidden.mirefolio-tmp"},
  };
  // With 241 letters the plain form would take 1 + 241 + 14 = 256 bytes. The expected name comes
  // from temp_name_for itself, so this checks only that the result is placed in the same folder.
  const std::string long_name(241, 'n');
  EXPECT_EQ(temp_path_for(P("f/" + long_name))->str(), "f/" + temp_name_for(long_name));
  for (const Case& c : cases) {
    auto temp = temp_path_for(P(c.path));
    ASSERT_TRUE(temp.has_value()) << c.path;
    EXPECT_EQ(temp->str(), c.temp);
  }
  auto root = temp_path_for(VaultPath::root());
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().kind, Kind::EmptyComponent);
  EXPECT_EQ(root.error().text, "");
}

// The two spellings differ in both case and composition, and eq_name_key must see past both. It
// must not drop the accent, so "Cafe" stays different. path_name_key composes but keeps case,
// which is why its two keys differ.
TEST(PathNameKeys, FoldCaseAndNormalisation) {
  VaultPath nfc = P("노트/Caf\xC3\xA9.md");
  VaultPath nfd_upper = P("노트/CAFE\xCC\x81.md");
  EXPECT_TRUE(eq_name_key(nfc, nfd_upper));
  EXPECT_FALSE(eq_name_key(nfc, P("노트/Cafe.md")));
  EXPECT_EQ(path_name_key(P("Cafe\xCC\x81")), "Caf\xC3\xA9");
  EXPECT_NE(path_name_key(nfc), path_name_key(nfd_upper));

  std::vector<VaultPath> sorted = {P("b.md"), P("B/x.md"), P("A.md"), P("a.md")};
  // The sort has to be stable because "A.md" and "a.md" tie. The lambda picks the VaultPath
  // overload, as the bare name of an overloaded function cannot be passed.
  std::stable_sort(sorted.begin(), sorted.end(),
           [](const VaultPath& a, const VaultPath& b) { return lowercase_order(a, b); });
  std::vector<std::string> names;
  for (const VaultPath& p : sorted) {
    names.push_back(p.str());
  }
  // Equal lower-cased forms keep their previous order.
  EXPECT_EQ(names, (std::vector<std::string>{"A.md", "a.md", "b.md", "B/x.md"}));
}

}  // namespace
}  // namespace mf
