/*
 * Checks how links in note text are rewritten when notes, folders or attachments change place.
 * Wikilinks are tested on path lists alone, while Markdown destinations and embeds are tested
 * against small vaults written to a temporary folder, since resolving those looks at real files.
 * Most tests are tables that compare the new text and the counts of edits; links that could not be
 * written under the new name are expected back as refused, with their text unchanged. The last
 * tests cover the helpers one by one: writing a destination, asking what exists after a move,
 * joining path lists and encoding spaces.
 */
#include "core/links/link_rewrite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/platform/testing/temp_dir.h"
#include "core/session/session_test_support.h"

namespace mf {
namespace {

using ::testing::ElementsAreArray;

// The text must be a valid vault path: value() throws on a parse error, so a mistyped path fails
// the test at once instead of giving a wrong comparison later.
VaultPath vp(std::string_view text) { return parse_vault_path(text).value(); }

// Keeps the order given, which matters where the result is compared as a whole list, as in the
// UnionPaths test.
std::vector<VaultPath> paths(std::initializer_list<std::string_view> texts) {
  std::vector<VaultPath> out;
  for (std::string_view text : texts) out.push_back(vp(text));
  return out;
}

// One row of the wikilink table. The strings `name` and `note` are pointers to literals, so rows
// can be copied freely.
struct WikiCase {
  const char* name;
  // The paths before the renames, so the old name is listed here and the new one is not.
  std::vector<VaultPath> notes;
  std::vector<VaultPathRemap> renames;
  const char* note;  // the note whose text is rewritten
  std::string text;
  std::string expected;
  // Counts links whose text changed. A link that still finds its note as written does not count,
  // even when that note was renamed.
  std::uint64_t edits = 0;
  // Counts links that lead to a renamed note, changed or not. It can exceed `edits` (0 and 2 for
  // "still found as written") or stay below it (1 and 0 when a moved note's link to an unmoved
  // note had to change).
  std::uint64_t to_renamed = 0;
  // The links left alone because the new name cannot stand in a link, brackets included and in
  // text order. The default lets the other rows omit it.
  std::vector<std::string> refused = {};
};

// A list of one pair, for the cases where a single note moves.
std::vector<VaultPathRemap> rename(std::string_view from, std::string_view to) { return {{vp(from), vp(to)}}; }

// Runs each row through rewrite_wikilinks with no files on disk: resolution here depends on the
// listed paths and the renames only.
TEST(RewriteWikilinks, Table) {
  const auto old_new = rename("a/Old.md", "a/New.md");
  const auto notes = paths({"a/Old.md", "a/s.md"});
  // Two rows show why links to notes that did not move can change. When "long/y.md" becomes
  // "x.md", [[x]] in "z.md" would switch from "s/x.md" to the new root note, so it is written out
  // as [[s/x]], while [[y]] becomes [[x]]: two edits, one of them to the renamed note. When
  // "a/p.md" moves to "b", its [[q]] would find "b/q.md" and becomes [[a/q]]. New names holding
  // "#", brackets or a backtick would be read differently inside a link, so those links are
  // refused and kept.
  const std::vector<WikiCase> cases = {
      {"name", notes, old_new, "a/s.md", "[[Old]]", "[[New]]", 1, 1},
      {"with its extension", notes, old_new, "a/s.md", "[[Old.md]] [[old.MD]]", "[[New.md]] [[New.md]]", 2, 2},
      {"heading and alias kept", notes, old_new, "a/s.md", "[[Old#Part|see]]", "[[New#Part|see]]", 1, 1},
      {"escaped bar in a table", notes, old_new, "a/s.md", "| [[Old\\|x]] | y |", "| [[New\\|x]] | y |", 1, 1},
      {"white space in the span", notes, old_new, "a/s.md", "[[ Old #h| a ]] [[\tOld\t]]", "[[New#h| a ]] [[New]]",
       2, 2},
      {"fences and code spans untouched", notes, old_new, "a/s.md",
       "```\n[[Old]]\n```\n`[[Old]]` and ``x`` [[Old]]\n~~~\n[[Old]]", "```\n[[Old]]\n```\n`[[Old]]` and ``x`` [[New]]\n~~~\n[[Old]]",
       1, 1},
      {"several on one line after Korean text", notes, old_new, "a/s.md",
       "한국어 문장 [[Old]] 그리고 [[Old#절|별칭]], [[다른]] 끝\r\n", "한국어 문장 [[New]] 그리고 [[New#절|별칭]], [[다른]] 끝\r\n",
       2, 2},
      {"a link from the renamed note to itself", notes, old_new, "a/Old.md", "[[Old#top]]", "[[New#top]]", 1, 1},
      {"another note of the name in the linking folder is not touched",
       paths({"a/Note.md", "c/Note.md", "c/s.md"}), rename("a/Note.md", "b/Note.md"), "c/s.md",
       "[[Note]] [[a/Note]]", "[[Note]] [[b/Note]]", 1, 1},
      {"still found as written", paths({"a/X.md", "s.md"}), rename("a/X.md", "b/X.md"), "s.md", "[[X]] [[./X]]",
       "[[X]] [[./X]]", 0, 2},
      {"a path that the move made wrong", paths({"a/X.md", "s.md"}), rename("a/X.md", "b/X.md"), "s.md", "[[a/X]]",
       "[[X]]", 1, 1},
      {"a relative link of a moved note", paths({"a/p.md", "top.md", "b/c/q.md"}), rename("a/p.md", "b/c/p.md"),
       "a/p.md", "[[../top]] [[./p]]", "[[top]] [[./p]]", 1, 1},
      {"a moved note whose link would find another note", paths({"a/p.md", "a/q.md", "b/q.md"}),
       rename("a/p.md", "b/p.md"), "a/p.md", "[[q]]", "[[a/q]]", 1, 0},
      {"a link the renamed note would capture", paths({"s/x.md", "long/y.md", "z.md"}), rename("long/y.md", "x.md"),
       "z.md", "[[x]] [[y]]", "[[s/x]] [[x]]", 2, 1},
      {"unresolved links stay", notes, old_new, "a/s.md", "[[New]] [[Gone]] [[#h]]", "[[New]] [[Gone]] [[#h]]", 0,
       0},
      {"a name that reads as a heading", notes, rename("a/Old.md", "a/C# notes.md"), "a/s.md", "[[Old]] [[Old|x]]",
       "[[Old]] [[Old|x]]", 0, 2, {"[[Old]]", "[[Old|x]]"}},
      {"a name with brackets", notes, rename("a/Old.md", "a/x]] [y.md"), "a/s.md", "see [[Old]]", "see [[Old]]", 0,
       1, {"[[Old]]"}},
      {"a name with a backtick", notes, rename("a/Old.md", "a/x`y.md"), "a/s.md", "[[Old]]", "[[Old]]", 0, 1,
       {"[[Old]]"}},
  };
  for (const WikiCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The note is named by its path before the move; its new place, if it has one, comes from the
    // renames.
    const WikilinkRewrite got = rewrite_wikilinks(c.text, vp(c.note), c.notes, c.renames);
    EXPECT_EQ(got.text, c.expected);
    EXPECT_EQ(got.edits, c.edits);
    EXPECT_EQ(got.to_renamed, c.to_renamed);
    // Compares order and number as well, so a link refused twice has to be listed twice.
    EXPECT_THAT(got.refused, ElementsAreArray(c.refused));
  }
}

// Both notes move in one set of renames, so links between them have to be judged with both at
// their new places, not one move at a time.
TEST(RewriteWikilinks, FolderMovesKeepLinksBetweenTheirNotes) {
  const auto notes = paths({"a/p.md", "a/q.md"});
  const std::vector<VaultPathRemap> to_c_b = {{vp("a/p.md"), vp("c/b/p.md")}, {vp("a/q.md"), vp("c/b/q.md")}};
  const std::vector<VaultPathRemap> to_c_a = {{vp("a/p.md"), vp("c/a/p.md")}, {vp("a/q.md"), vp("c/a/q.md")}};
  EXPECT_EQ(rewrite_wikilinks("[[q]]", vp("a/p.md"), notes, to_c_b).edits, 0u);
  // After the move the note is "c/b/q.md", which no longer ends with "/a/q", so the written path
  // fails and the shortest form that finds the note replaces it.
  EXPECT_EQ(rewrite_wikilinks("[[a/q]]", vp("a/p.md"), notes, to_c_b).text, "[[q]]");
  // The link key "c/a/q" ends with "/a/q": still found.
  EXPECT_EQ(rewrite_wikilinks("[[a/q]]", vp("a/p.md"), notes, to_c_a).edits, 0u);
}

// Markdown destinations over a vault on disk.
class RewriteMarkdown : public ::testing::Test {
 protected:
  // The content is a placeholder: these tests depend on which files exist, not on what they hold.
  void put(std::string_view rel) { testing::put_file(dir, rel, "x"); }
  // Opens the folder anew for each call, so files put earlier in the test are there.
  VaultStorage storage() const { return check_vault_folder(dir.path()).value(); }

  // `note` is where the text is read from and `after` is where the note will be, so a moving note
  // is given by two different paths. `move` describes what else changes place on disk.
  MarkdownRewrite rewrite(std::string_view text, std::string_view note, std::string_view after,
                          const PendingMove& move, const NameKeyGroups& groups = {},
                          const std::optional<VaultPath>& only = std::nullopt) {
    return rewrite_markdown_links(text, storage(), "./", groups, vp(note), vp(after), move, only);
  }

  // The test framework builds a new fixture for each test, so the files of one test are not seen
  // by another.
  TempDir dir;
};

TEST_F(RewriteMarkdown, DestinationsFollowTheMove) {
  put("a/n.md");
  put("a/img/p.png");
  put("my notes/n.md");
  put("my notes/p.png");
  put("a/doc.pdf");
  put("a/other.md");
  struct Case {
    const char* name;
    const char* note;
    const char* after;
    std::string text;
    std::string expected;
    std::uint64_t edits;
  };
  // A destination is resolved from the old folder and written again from the new one: "img/p.png"
  // in "a/n.md" means "a/img/p.png", which from "b" is "../a/img/p.png". The suffix after the
  // path, such as "#x", "?v=1" or the embed's "|300", is carried over untouched. A path with a
  // space needs angle brackets outside an embed, and existing brackets are not doubled. The link
  // to "other.md" stays although that file exists, because links to notes are not handled here.
  const std::vector<Case> cases = {
      {"made relative", "a/n.md", "b/n.md", "![](img/p.png)", "![](../a/img/p.png)", 1},
      {"suffixes kept", "a/n.md", "b/n.md", "![x](img/p.png#x) [d](doc.pdf?v=1 \"title\")",
       "![x](../a/img/p.png#x) [d](../a/doc.pdf?v=1 \"title\")", 2},
      {"an embed", "a/n.md", "b/n.md", "![[img/p.png|300]]", "![[../a/img/p.png|300]]", 1},
      {"angled when it holds white space", "my notes/n.md", "b/n.md", "![](p.png)", "![](<../my notes/p.png>)", 1},
      {"angled stays angled", "my notes/n.md", "b/n.md", "![](<p.png>)", "![](<../my notes/p.png>)", 1},
      {"links to notes are left", "a/n.md", "b/n.md", "[o](other.md) [w](https://x.org/p.png)",
       "[o](other.md) [w](https://x.org/p.png)", 0},
      {"not moved, nothing changes", "a/n.md", "a/n.md", "![](img/p.png)", "![](img/p.png)", 0},
      {"fences untouched", "a/n.md", "b/n.md", "```\n![](img/p.png)\n```\n", "```\n![](img/p.png)\n```\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // NoMove, because only the note itself changes place and the files it points to stay where
    // they are.
    const MarkdownRewrite got = rewrite(c.text, c.note, c.after, NoMove{});
    EXPECT_EQ(got.text, c.expected);
    EXPECT_EQ(got.edits, c.edits);
    EXPECT_TRUE(got.refused.empty());
  }
  // A moved folder carries the note and its images together: nothing to change.
  const FolderMove folder{vp("a"), vp("z/a")};
  // From "z/a/n.md" the text "img/p.png" means "z/a/img/p.png", which is just where the folder
  // move puts the image.
  EXPECT_EQ(rewrite("![](img/p.png)", "a/n.md", "z/a/n.md", folder).edits, 0u);
  // The image's folder moves without the note.
  const MarkdownRewrite images = rewrite("![](img/p.png) ![](a/img/p.png)", "a/n.md", "a/n.md",
                                         FolderMove{vp("a/img"), vp("pics")});
  // The two texts name the same file, the first from the note's folder and the second from the
  // vault root. Both come out in the relative form.
  EXPECT_EQ(images.text, "![](../pics/p.png) ![](../pics/p.png)");
  EXPECT_EQ(images.attachment_refs, 2u);
}

TEST_F(RewriteMarkdown, BareNamesByNameLookup) {
  put("n.md");
  put("att/photo.png");
  put("att/report.pdf");
  // Name lookup is given its own path list, because a bare "photo.png" is not beside "n.md" and
  // can be found only through these groups.
  const NameKeyGroups groups = group_paths_by_name_key(paths({"att/photo.png", "att/report.pdf"}));
  const std::string text = "![](photo.png) ![[photo.png]] [r](report.pdf#p2)";
  // The folder holding them moves and the names stay: a bare name still finds the file.
  EXPECT_EQ(rewrite(text, "n.md", "n.md", FolderMove{vp("att"), vp("files")}, groups).edits, 0u);
  // The file is renamed: the new bare name, with its spaces encoded outside an embed.
  const MarkdownRewrite renamed = rewrite(text, "n.md", "n.md", FileMove{vp("att/photo.png"), vp("att/my photo.png")},
                                          groups, vp("att/photo.png"));
  // The space is encoded in the Markdown link but stays plain in the embed, where the name is
  // taken literally.
  EXPECT_EQ(renamed.text, "![](my%20photo.png) ![[my photo.png]] [r](report.pdf#p2)");
  EXPECT_EQ(renamed.edits, 2u);
  // The PDF link is counted too, although its text stays: this number covers references to
  // attachments, not edits.
  EXPECT_EQ(renamed.attachment_refs, 3u);
  // Another file already has the new name: a relative link instead.
  const NameKeyGroups crowded = group_paths_by_name_key(paths({"att/photo.png", "x/my photo.png"}));
  // The bare name "my photo.png" already belongs to "x/my photo.png", so writing it would point at
  // the wrong file. From the root note the relative path is "att/my photo.png", put in angle
  // brackets for its space.
  EXPECT_EQ(rewrite("![](photo.png)", "n.md", "n.md", FileMove{vp("att/photo.png"), vp("att/my photo.png")}, crowded)
                .text,
            "![](<att/my photo.png>)");
}

// In the new name "p#1).png" the "#" would start a suffix and the ")" would close the Markdown
// link early, so neither form can carry it.
TEST_F(RewriteMarkdown, ADestinationThatWouldNotReadBackIsRefused) {
  put("a/n.md");
  put("a/p.png");
  const MarkdownRewrite got = rewrite("![](p.png) ![[p.png]]", "a/n.md", "a/n.md", FileMove{vp("a/p.png"), vp("a/p#1).png")});
  EXPECT_EQ(got.text, "![](p.png) ![[p.png]]");
  EXPECT_EQ(got.edits, 0u);
  // One entry for each link, holding the old destination without its brackets; equal destinations
  // are not merged.
  EXPECT_THAT(got.refused, ElementsAreArray({"p.png", "p.png"}));
}

TEST(WrittenDestination, Table) {
  // The three refs differ only in how the link is written, which decides the forbidden characters
  // and whether brackets are added; the path to write is passed separately.
  const MarkdownLinkRef plain{.target = "x", .wikilink = false, .angled = false};
  const MarkdownLinkRef angled{.target = "x", .wikilink = false, .angled = true};
  const MarkdownLinkRef embed{.target = "x", .wikilink = true, .angled = false};
  struct Case {
    const MarkdownLinkRef* ref;
    const char* path;
    const char* suffix;
    // None means that the path would not read back as the same path in this kind of link.
    std::optional<std::string> written;
  };
  // Only the plain form gains brackets: the angled ref returns "a b.png" bare since its brackets
  // already stand in the text. For an embed, "a]" fails because the closing "]]" would follow it
  // directly, and "a.png " fails because white space at the end would be lost.
  const Case cases[] = {
      {&plain, "../a b.png", "#x", "<../a b.png#x>"},
      {&plain, "a.png", "?v=1", "a.png?v=1"},
      {&angled, "a b.png", "", "a b.png"},
      {&embed, "a b.png", "", "a b.png"},
      {&plain, "a#b.png", "", std::nullopt},
      {&plain, "a?.png", "", std::nullopt},
      {&plain, "a).png", "", std::nullopt},
      {&plain, "a b>.png", "", std::nullopt},
      {&plain, "<a.png", "", std::nullopt},
      {&embed, "a|b.png", "", std::nullopt},
      {&embed, "a]].png", "", std::nullopt},
      {&embed, "a]", "", std::nullopt},
      {&embed, "a.png ", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(written_destination(*c.ref, c.path, c.suffix), c.written) << c.path;
}

TEST(ExistsAfterMove, EachKindOfMove) {
  TempDir dir;
  testing::put_file(dir, "a/x.png", "x");
  testing::put_file(dir, "b.png", "x");
  const VaultStorage storage = check_vault_folder(dir.path()).value();
  struct Case {
    PendingMove move;
    const char* path;
    bool exists;
  };
  // A path is traced back through the move and then looked up on disk. With the pair "a" to "q"
  // first, "q/b.png" traces back to "a/b.png", which is absent; with the pair for "b.png" first it
  // traces back to "b.png", which exists. Old places count as empty, and a folder such as "a" does
  // not count as an existing file.
  const Case cases[] = {
      {NoMove{}, "a/x.png", true},
      {NoMove{}, "a", false},
      {FileMove{vp("b.png"), vp("c.png")}, "c.png", true},
      {FileMove{vp("b.png"), vp("c.png")}, "b.png", false},
      {FileMove{vp("b.png"), vp("c.png")}, "a/x.png", true},
      {FolderMove{vp("a"), vp("z/a")}, "z/a/x.png", true},
      {FolderMove{vp("a"), vp("z/a")}, "z/a/y.png", false},
      {FolderMove{vp("a"), vp("z/a")}, "a/x.png", false},
      {FolderMove{vp("a"), vp("z/a")}, "b.png", true},
      {PairMoves{}, "b.png", true},
      {PairMoves{{{vp("a"), vp("q")}, {vp("b.png"), vp("q/b.png")}}}, "q/x.png", true},
      {PairMoves{{{vp("a"), vp("q")}, {vp("b.png"), vp("q/b.png")}}}, "q/b.png", false},  // the first pair decides
      {PairMoves{{{vp("b.png"), vp("q/b.png")}, {vp("a"), vp("q")}}}, "q/b.png", true},
      {PairMoves{{{vp("a"), vp("q")}}}, "a/x.png", false},
  };
  for (const Case& c : cases) EXPECT_EQ(exists_after_move(c.move, storage, vp(c.path)), c.exists) << c.path;
}

TEST(UnionPaths, KeepsTheFirstListThenNewPaths) {
  // "b" is already in the first list and the second "c" repeats a path just added, so each appears
  // once.
  EXPECT_EQ(union_paths(paths({"a", "b"}), paths({"b", "c", "c"})), paths({"a", "b", "c"}));
  EXPECT_EQ(encode_spaces("my photo 1.png"), "my%20photo%201.png");
}

}  // namespace
}  // namespace mf
