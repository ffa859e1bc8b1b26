/*
 * Checks the wikilink functions against tables of literal inputs and expected results, from the
 * keys that names are compared by, through splitting a link's text, to finding a note and writing
 * a link to it. Paths are built by vp and paths from plain text. Lookups ignore case and Unicode
 * composition, yet a result must keep the listing's spelling, so many cases mix spellings on
 * purpose. Each resolution case is answered by both the free function and WikilinkResolver, which
 * keeps the two from drifting apart.
 */
#include "core/markdown/wikilink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mf {
namespace {

// value() throws when the text does not parse, so a mistyped path fails the test instead of being
// compared as some other path.
VaultPath vp(std::string_view text) {
  return parse_vault_path(text).value();
}

// Keeps the order of the literals. The order of a listing is part of a case: the byte-order case
// lists "b/x.md" first and still expects "a/x.md".
std::vector<VaultPath> paths(std::initializer_list<std::string_view> texts) {
  std::vector<VaultPath> out;
  for (std::string_view t : texts) {
    out.push_back(vp(t));
  }
  return out;
}

// The same word in two spellings: é as one code point, and below as "e" plus a combining acute.
// The bytes differ and only NFC makes them equal, so a match between them shows that normalization
// took place.
const std::string kCafeComposed = "caf\u00e9";
const std::string kCafeDecomposed = "cafe\u0301";

TEST(WikilinkKeys, Table) {
  EXPECT_EQ(name_key("Note.MD"), "note.md");
  EXPECT_EQ(name_key("Cafe\u0301"), kCafeComposed);
  EXPECT_EQ(name_key("\u0130"), "i\u0307");  // full mapping, not the simple one
  EXPECT_EQ(name_key("ÄÖ 노트"), "äö 노트");
  EXPECT_EQ(name_key(" A "), " a ");  // nothing trimmed

  EXPECT_EQ(link_key("Note.md"), "note");
  EXPECT_EQ(link_key("NOTE.MD"), "note");
  EXPECT_EQ(link_key("a.md.md"), "a.md");
  // Nothing is left once the extension goes. Resolution treats such an empty key as no target, see
  // the "extension only" case below.
  EXPECT_EQ(link_key(".md"), "");
  EXPECT_EQ(link_key("a.mdx"), "a.mdx");
  EXPECT_EQ(link_key("메모.Md"), "메모");

  EXPECT_EQ(note_link_key(vp("a/b/Note.MD")), "note");
  EXPECT_EQ(note_link_key(vp("Top.md")), "top");
  EXPECT_EQ(note_link_key(VaultPath::root()), "");

  EXPECT_EQ(link_name_key("  dir/Sub/Note.md "), "note");
  EXPECT_EQ(link_name_key("Plain"), "plain");
  // The part after the last "/" is empty here; the key does not fall back to "dir".
  EXPECT_EQ(link_name_key("dir/"), "");
  EXPECT_EQ(link_name_key("폴더/" + kCafeDecomposed + ".MD"), kCafeComposed);

  EXPECT_EQ(link_folder_key(vp("A/B/Note.md")), "a/b");
  EXPECT_EQ(link_folder_key(vp("Note.md")), "");
  EXPECT_EQ(link_folder_key(vp("폴더/노트.md")), "폴더");
}

struct ParseCase {
  const char* inner;
  WikiLink link;
};

TEST(ParseWikilink, Table) {
  // The bar is split off before the "#": "a#b|c#d" gives "a#b" and "c#d", so the second "#" stays
  // in the alias. In "Note # Sec | Al " target and heading are trimmed while the alias keeps both
  // spaces. An absent part is nullopt, but a separator with nothing after it gives "", as "Note#|"
  // shows.
  const std::vector<ParseCase> cases = {
    {"Note", {"Note", std::nullopt, std::nullopt}},
    {" Note ", {"Note", std::nullopt, std::nullopt}},
    {"Note#Heading", {"Note", "Heading", std::nullopt}},
    {"Note # Sec | Al ", {"Note", "Sec", " Al "}},
    {"Table\\|Alias", {"Table", std::nullopt, "Alias"}},
    {"a | b", {"a", std::nullopt, " b"}},
    {"a|b|c", {"a", std::nullopt, "b|c"}},
    {"a#b#c", {"a", "b#c", std::nullopt}},
    {"a#b|c#d", {"a", "b", "c#d"}},
    {"#Heading", {"", "Heading", std::nullopt}},
    {"Note#|", {"Note", "", ""}},
    {"\\|x", {"", std::nullopt, "x"}},
    {"폴더/메모#절|별칭", {"폴더/메모", "절", "별칭"}},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parse_wikilink(c.inner), c.link) << c.inner;
  }
}

// The source only supplies the folder the link is read from; it need not be among the notes. The
// name is printed when a case fails.
struct ResolveCase {
  const char* name;
  std::vector<VaultPath> notes;
  std::string target;
  const char* source;
  std::optional<std::string> expected;
};

TEST(ResolveWikilinkTarget, Table) {
  const std::optional<std::string> none;
  // Among notes of the same name, one in the source's folder wins, then the shorter path, then
  // byte order. A target with a "/" is matched as a whole path first, then as a suffix that starts
  // at a component, without the folder preference. "./../x" from "a/n.md" joins to plain "x",
  // which has no "/" left and is looked up as a name, so "a/x.md" wins over "x.md" in the root.
  const std::vector<ResolveCase> cases = {
    {"bare name", paths({"Note.md"}), "Note", "z.md", "Note.md"},
    {"with extension", paths({"Note.md"}), "note.md", "z.md", "Note.md"},
    {"any case", paths({"Note.md"}), "NOTE.MD", "z.md", "Note.md"},
    {"trimmed", paths({"Note.md"}), "  Note\t", "z.md", "Note.md"},
    {"combining accent", paths({kCafeComposed + ".md"}), "Cafe\u0301", "z.md",
     kCafeComposed + ".md"},
    {"listing spelling is kept", paths({kCafeDecomposed + ".md"}), "CAF\u00c9", "z.md",
     kCafeDecomposed + ".md"},
    {"double extension needs its own name", paths({"Note.md", "Note.md.md"}), "Note.md.md",
     "z.md", "Note.md.md"},
    {"single extension is not the double one", paths({"Note.md.md"}), "Note.md", "z.md", none},
    {"korean", paths({"폴더/메모.md"}), "메모", "z.md", "폴더/메모.md"},
    {"source folder first", paths({"a/x.md", "b/x.md"}), "x", "b/y.md", "b/x.md"},
    {"then byte order", paths({"b/x.md", "a/x.md"}), "x", "c/y.md", "a/x.md"},
    {"then shorter path", paths({"long/x.md", "s/x.md"}), "x", "z.md", "s/x.md"},
    {"root note for a root source", paths({"a/x.md", "x.md"}), "x", "z.md", "x.md"},
    {"folder note for a folder source", paths({"a/x.md", "x.md"}), "x", "a/n.md", "a/x.md"},
    {"folder compared by key", paths({"s/x.md", "LONG/x.md"}), "x", "long/n.md", "LONG/x.md"},
    {"missing", paths({"Note.md"}), "Other", "z.md", none},
    {"empty", paths({"Note.md"}), "   ", "z.md", none},
    {"heading only gives an empty target", paths({"Note.md"}), "", "z.md", none},
    {"extension only", paths({"Note.md"}), ".md", "z.md", none},
    {"climbs above the root", paths({"x.md"}), "../x", "n.md", none},
    {"relative to the name form", paths({"x.md", "a/x.md"}), "./../x", "a/n.md", "a/x.md"},
    {"relative name in the root", paths({"Note.md"}), "./Note", "n.md", "Note.md"},
    {"relative path with empty parts", paths({"a/sub/x.md", "sub/x.md"}), "./sub//x", "a/n.md",
     "a/sub/x.md"},
    {"relative parent", paths({"a/Note.md", "a/b/Note.md"}), "../Note", "a/b/n.md",
     "a/Note.md"},
    {"relative to the folder itself", paths({"x.md"}), "./", "a/n.md", none},
    {"leading slashes dropped", paths({"p/a/x.md", "q/a/x.md"}), "//a/x", "z.md", "p/a/x.md"},
    {"exact path before suffix", paths({"p/a/x.md", "a/x.md"}), "/a/x", "z.md", "a/x.md"},
    {"path in any case", paths({"Dir/Sub.md"}), "dir/SUB.MD", "z.md", "Dir/Sub.md"},
    {"path listing order", paths({"B/x.md", "b/X.md"}), "b/x", "z.md", "B/x.md"},
    {"suffix shorter path", paths({"pp/a/x.md", "q/a/x.md"}), "a/x", "q/n.md", "q/a/x.md"},
    {"suffix has no folder preference", paths({"p/a/x.md", "q/a/x.md"}), "a/x", "q/n.md",
     "p/a/x.md"},
    {"suffix starts at a component", paths({"ba/x.md"}), "a/x", "z.md", none},
    {"korean path", paths({"노트/폴더/메모.md"}), "폴더/메모", "z.md", "노트/폴더/메모.md"},
  };
  for (const ResolveCase& c : cases) {
    std::optional<VaultPath> got = resolve_wikilink_target(c.target, vp(c.source), c.notes);
    std::optional<std::string> text;
    if (got) {
      text = got->str();
    }
    // Compared as text, so a result that is the right note in another case or composition still
    // fails.
    EXPECT_EQ(text, c.expected) << c.name;
    // The keyed resolver gives the same answers.
    EXPECT_EQ(WikilinkResolver(c.notes).resolve(c.target, vp(c.source)), got) << c.name;
  }
}

TEST(WikilinkTargetForPath, Table) {
  EXPECT_EQ(wikilink_target_for_path(vp("a/Note.md"), paths({"a/Note.md", "b/other.md"})), "Note");
  // The names differ in case only, so they share a link key and the folder is needed to tell the
  // notes apart.
  EXPECT_EQ(wikilink_target_for_path(vp("a/Note.md"), paths({"a/Note.md", "b/NOTE.md"})),
            "a/Note");
  EXPECT_EQ(wikilink_target_for_path(vp("a/Note.MD"), paths({"a/Note.MD"})), "Note");
  // Not listed itself: one other note of the same name is a count of one.
  EXPECT_EQ(wikilink_target_for_path(vp("a/Note.md"), paths({"b/note.md"})), "Note");
  EXPECT_EQ(wikilink_target_for_path(vp("a/Note.md.md"), paths({"a/Note.md.md"})), "Note.md");
  EXPECT_EQ(wikilink_target_for_path(vp("폴더/메모.md"), paths({"폴더/메모.md", "메모.md"})),
            "폴더/메모");
  // Composed and decomposed names count as one name as well. The text written keeps the note's own
  // spelling.
  EXPECT_EQ(wikilink_target_for_path(vp("a/" + kCafeComposed + ".md"),
                                     paths({"a/" + kCafeComposed + ".md",
                                            "b/" + kCafeDecomposed + ".md"})),
            "a/" + kCafeComposed);
}

// The key here is the whole file name with its extension, unlike a link key. "b/Image.png" comes
// first in the input but last in its group. "a/image.PNG" and "A/IMAGE.png" are equal in lower
// case and are expected in input order, where plain byte order would put the capital "A" first.
TEST(GroupPathsByNameKey, GroupsByFileNameKeyInLowercaseOrder) {
  NameKeyGroups groups = group_paths_by_name_key(paths(
    {"b/Image.png", "a/image.PNG", "c/other.png", "A/IMAGE.png", kCafeDecomposed + ".png",
     "x/" + kCafeComposed + ".png"}));
  // Checked before the lookups below, because operator[] would add an empty group for a key that
  // is not there.
  EXPECT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups["image.png"], paths({"a/image.PNG", "A/IMAGE.png", "b/Image.png"}));
  EXPECT_EQ(groups["other.png"], paths({"c/other.png"}));
  EXPECT_EQ(groups[kCafeComposed + ".png"],
            paths({kCafeDecomposed + ".png", "x/" + kCafeComposed + ".png"}));
  // A path without a file name joins no group, not even one under an empty key.
  EXPECT_TRUE(group_paths_by_name_key(paths({""})).empty());
}

TEST(CollectIndexedLinks, ParsesEachInnerInOrder) {
  // The inner texts are passed on as string views, so the text is kept in a variable that outlives
  // them.
  const std::string text = "[[Note#h|a]] [[ dir/Sub.md ]] [[#only]] [[폴더/메모|별칭]]";
  std::vector<IndexedLink> links = collect_indexed_links(wikilink_inners(text));
  // The target keeps its case and extension and loses only the outer spaces: " dir/Sub.md " gives
  // "dir/Sub.md" with the key "sub". The heading-only link holds its place, so the entries still
  // line up with the links in the text.
  EXPECT_EQ(links, (std::vector<IndexedLink>{
                     {"Note", "note"}, {"dir/Sub.md", "sub"}, {"", ""}, {"폴더/메모", "메모"}}));
}

}  // namespace
}  // namespace mf
