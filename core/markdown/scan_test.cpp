/*
 * Runs the note-text scanners over small hand-written texts and compares what they yield with
 * expected values. Most checks are tables: a row holds a name, an input and the expected result,
 * and a loop feeds the input to the scanner and prints the row's name on a mismatch. Separate
 * tests cover what a table of values cannot show, such as views pointing into the scanned text,
 * wrappers agreeing with the main scan, and a very long line. Offsets and sizes are counted in
 * bytes, which matters in the Korean and non-UTF-8 rows.
 */
#include "core/markdown/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mf {
namespace {

using Strings = std::vector<std::string>;

// Copies the views returned by wikilink_inners into owned strings, so that a row can be compared
// with a plain list. The views point into `text`, which therefore has to stay alive until the
// copies are made.
Strings inners_of(std::string_view text) {
  Strings out;
  for (std::string_view inner : wikilink_inners(text)) {
    out.emplace_back(inner);
  }
  return out;
}

// `text` is an owned string because the scan result points into it while the row is being checked.
struct WikilinkCase {
  const char* name;
  std::string text;
  Strings inners;
};

// The fence rows rely on the marker having to match: in "```\n~~~\n[[x]]\n```text\n[[y]]" the
// tilde line leaves the backtick block open, and "```text" closes it although words follow, so
// only "y" is found. The backtick rows rely on cutting at every single tick: "``[[a]]``" gives the
// pieces "", "", "[[a]]", "", "", and the link sits in piece 2, which is searched.
TEST(ScanWikilinks, Table) {
  const std::vector<WikilinkCase> cases = {
    {"plain", "see [[Note]] here", {"Note"}},
    {"several on a line", "[[a]] and [[b|c]]", {"a", "b|c"}},
    {"raw inner keeps heading and alias", "[[Note#Heading|Alias]]", {"Note#Heading|Alias"}},
    {"inner is not trimmed", "[[ spaced ]]", {" spaced "}},
    {"embed", "![[photo.png|300]]", {"photo.png|300"}},
    {"empty", "[[]]", {}},
    {"inner with opening bracket", "[[a[b]]", {}},
    {"inner with closing bracket", "[[a]b]]", {"a]b"}},
    {"refused inner hides the next one", "[[a [[b]]", {}},
    {"unclosed", "[[abc", {}},
    {"unclosed then closed later", "[[abc ]] [[", {"abc "}},
    {"does not cross lines", "[[a\nb]]", {}},
    {"escaped brackets", "\\[\\[x\\]\\]", {}},
    {"escaped table bar", "| [[Table\\|Alias]] |", {"Table\\|Alias"}},
    {"korean", "[[한국어 노트]] 그리고 [[폴더/메모|별칭]]", {"한국어 노트", "폴더/메모|별칭"}},
    {"code span skipped", "`[[x]]` [[y]]", {"y"}},
    {"after a closed code span", "`code` [[x]] `more`", {"x"}},
    {"runs are not paired by length", "``[[a]]``", {"a"}},
    {"unclosed code span hides the rest", "[[a]] `[[b]]", {"a"}},
    {"fenced block skipped", "```\n[[x]]\n```\n[[y]]", {"y"}},
    {"fence line itself is not scanned", "``` [[x]]\n```", {}},
    {"indented fence with language", "  ```ts\n[[x]]\n\t```\n[[y]]", {"y"}},
    {"tilde fence of four opens", "  ~~~~text\n[[x]]", {}},
    {"tilde line stays inside a backtick block", "```\n~~~\n[[x]]\n```text\n[[y]]", {"y"}},
    {"backtick line stays inside a tilde block", "~~~\n```\n[[x]]\n~~~\n[[y]]", {"y"}},
    {"two backticks are no fence", "``\n[[x]]", {"x"}},
    {"front matter is scanned", "---\nup: [[x]]\n---\n[[y]]", {"x", "y"}},
    {"crlf", "[[a]]\r\n[[b]]\r\n", {"a", "b"}},
    {"crlf fence", "```\r\n[[x]]\r\n```\r\n[[y]]", {"y"}},
    {"bytes that are not UTF-8", "[[\xff\xfe]]", {"\xff\xfe"}},
  };
  for (const WikilinkCase& c : cases) {
    // A failed EXPECT lets the loop go on, so one run reports each row that differs.
    EXPECT_EQ(inners_of(c.text), c.inners) << c.name;
  }
}

// Compares data pointers as well as contents, because a scanner returning copies would pass a
// comparison of text alone. Both links of the middle line must report that same whole line,
// without its "\r\n".
TEST(ScanWikilinks, ViewsPointIntoTheText) {
  const std::string text = "first\r\nsee [[a]] and [[b]]\r\nlast [[c]]";
  std::vector<WikilinkOccurrence> found = scan_wikilinks(text);
  // Stops the test here on a wrong count, since the lines below index the vector.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].line, "see [[a]] and [[b]]");
  EXPECT_EQ(found[1].line, "see [[a]] and [[b]]");
  EXPECT_EQ(found[2].line, "last [[c]]");
  EXPECT_EQ(found[0].inner.data(), text.data() + text.find("a]]"));
  EXPECT_EQ(found[2].inner.data(), text.data() + text.find("c]]"));
}

struct RefCase {
  const char* name;
  std::string text;
  bool images_only;
  std::vector<MarkdownLinkRef> refs;
};

// Builds an expected reference from the target and its start. The end is start plus the byte
// length of the target, so "사진" at 10 ends at 16: two characters of three bytes each.
MarkdownLinkRef ref(std::string target, std::uint64_t line, std::uint64_t start, bool wikilink,
                    bool angled = false) {
  // The size is taken before the return statement moves `target` away; read afterwards it could be
  // that of an emptied string.
  std::uint64_t end = start + target.size();
  return {std::move(target), line, start, end, wikilink, angled};
}

TEST(ScanMarkdownLinks, Table) {
  const std::vector<RefCase> cases = {
    {"image", "![a](p.png)", true, {ref("p.png", 0, 5, false)}},
    {"image with title", "![a](x.png \"title\")", true, {ref("x.png", 0, 5, false)}},
    {"image destination cut at white space", "![a](my file.png)", true, {ref("my", 0, 5, false)}},
    {"angled destination", "![a](<my file.png>)", true, {ref("my file.png", 0, 6, false, true)}},
    {"angled and padded", "![a](  <x.png> \"t\" )", true, {ref("x.png", 0, 8, false, true)}},
    {"empty angled", "![a](<>)", true, {}},
    {"lone angle stays in the word", "![a](<x.png)", true, {ref("<x.png", 0, 5, false)}},
    {"empty destination", "![a]()", true, {}},
    {"blank destination", "![a](   )", true, {}},
    {"embed with size", "![[photo.png|300]]", true, {ref("photo.png", 0, 3, true)}},
    {"embed trimmed", "![[  photo.png  ]]", true, {ref("photo.png", 0, 5, true)}},
    {"embed of only a size", "![[ |300]]", true, {}},
    {"link ignored for images", "[a](b)", true, {}},
    {"link found", "[a](b)", false, {ref("b", 0, 4, false)}},
    {"wikilink ignored for images", "[[x]]", true, {}},
    {"wikilink found", "[[x|y]]", false, {ref("x", 0, 2, true)}},
    {"code spans are not skipped", "`[[x]]`", false, {ref("x", 0, 3, true)}},
    {"earlier bracket pairs with the image", "[x] and ![y](z.png)", false,
     {ref("z.png", 0, 13, false)}},
    {"two images", "![a](b) ![c](d)", true, {ref("b", 0, 5, false), ref("d", 0, 13, false)}},
    {"wikilink before a parenthesis", "[[a]](b)", false, {ref("a", 0, 2, true)}},
    {"unclosed destination", "![a](b", true, {}},
    {"unclosed alt", "![a", true, {}},
    {"unclosed embed", "![[a]", true, {}},
    {"unclosed embed then an image", "![[a ![b](c)", true, {ref("c", 0, 10, false)}},
    {"bang at the line end", "text!", true, {}},
    {"bracket at the line end", "text![", true, {}},
    {"unicode white space ends the destination", "![a](x\u00A0y.png)", true,
     {ref("x", 0, 5, false)}},
    {"korean angled", "![그림](<사진 파일.png>)", true,
     {ref("사진 파일.png", 0, 11, false, true)}},
    {"korean plain", "![그림](사진 파일.png)", true, {ref("사진", 0, 10, false)}},
    {"fenced block skipped", "```\n![i](a.png)\n```\n![i](b.png)", true,
     {ref("b.png", 3, 25, false)}},
    {"crlf offsets count the carriage return", "a\r\n![i](p.png)\r\n[[q]]", false,
     {ref("p.png", 1, 8, false), ref("q", 2, 18, true)}},
    {"no link across lines", "![a](b\n)", true, {}},
    {"bytes that are not UTF-8", "![a]( \xff\xc3 x)", true, {ref("\xff\xc3", 0, 6, false)}},
  };
  for (const RefCase& c : cases) {
    std::vector<MarkdownLinkRef> got = scan_markdown_links(c.text, c.images_only);
    EXPECT_EQ(got, c.refs) << c.name;
    // Cuts the reported range out of the text and compares it with the target, so that a range
    // which drifts from its target is caught independently of the expected numbers.
    for (const MarkdownLinkRef& r : got) {
      EXPECT_EQ(c.text.substr(r.start, r.end - r.start), r.target) << c.name;
    }
  }
}

// The text holds one link, one image and one embed, so the two image wrappers must leave out
// "a.md". Both images are on the second line, which is number 1 because lines count from 0.
TEST(ScanMarkdownLinks, Wrappers) {
  const std::string text = "[l](a.md)\n![i](b.png) ![[c.png|9]]\n";
  EXPECT_EQ(markdown_link_refs(text), scan_markdown_links(text, false));
  EXPECT_EQ(image_link_targets(text), (Strings{"b.png", "c.png"}));
  EXPECT_EQ(image_link_refs(text), (std::vector<ImageLinkRef>{{1, "b.png"}, {1, "c.png"}}));
}

TEST(ScanMarkdownLinks, LongLineOfOpenersIsScannedOnce) {
  // Every "[" starts an unmatched reference; each search for its closer reuses the last answer.
  std::string text(200000, '[');
  // The closing part lets just the last opener form a link, so the result is a single reference to
  // "y". A search to the line end from each of the 200000 openers would read about 20 billion
  // bytes in total.
  text += "x](y)";
  std::vector<MarkdownLinkRef> got = markdown_link_refs(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "y");
}

struct InlineCase {
  const char* name;
  std::string text;
  Strings targets;
};

// Shows where this scan is looser than scan_markdown_links: "[x] then](d)" yields "d" because an
// earlier "[" is enough, and "<dest" without ">" loses its angle. "see ](a) and [b](c)" yields
// only "c", as no "[" comes before the first "](".
TEST(InlineLinkTargets, Table) {
  const std::vector<InlineCase> cases = {
    {"link and image", "![i](x.png) [t](y.md \"T\")", {"x.png", "y.md"}},
    {"no bracket in the first segment", "see ](a) and [b](c)", {"c"}},
    {"any earlier bracket qualifies", "[x] then](d)", {"d"}},
    {"angled", "[a](<b c>)", {"b c"}},
    {"angle without end", "[a](<dest)", {"dest"}},
    {"empty", "[a]() [b](<>)", {}},
    {"unclosed", "[a](b", {}},
    {"code spans are not skipped", "`[a](b)`", {"b"}},
    {"fenced block skipped", "~~~\n[a](b)\n~~~\n[c](d)", {"d"}},
    {"korean", "[문서](폴더/문서.md)", {"폴더/문서.md"}},
    {"crlf", "[a](b)\r\n[c](d)", {"b", "d"}},
  };
  for (const InlineCase& c : cases) {
    EXPECT_EQ(inline_link_targets(c.text), c.targets) << c.name;
  }
}

TEST(LineCursor, SplitsAtLineFeeds) {
  // Collects each line with its start offset; the text is copied so that the pairs own what they
  // compare.
  auto lines = [](std::string_view text) {
    std::vector<std::pair<std::string, std::size_t>> out;
    LineCursor cursor(text);
    TextLine line;
    while (cursor.next(line)) {
      out.emplace_back(std::string(line.text), line.start);
    }
    return out;
  };
  using Lines = std::vector<std::pair<std::string, std::size_t>>;
  // An empty text has no line at all, while an empty line between two line feeds is reported with
  // its own offset, 2 in "a\n\nb".
  EXPECT_EQ(lines(""), Lines{});
  EXPECT_EQ(lines("a"), (Lines{{"a", 0}}));
  EXPECT_EQ(lines("a\n"), (Lines{{"a", 0}}));
  EXPECT_EQ(lines("a\n\nb"), (Lines{{"a", 0}, {"", 2}, {"b", 3}}));
  // A "\r" is dropped only when a "\n" follows it, and only one of them: the last line here keeps
  // its "\r", and "a\r\r\nb" gives "a\r" and then "b" at offset 4.
  EXPECT_EQ(lines("a\r\nb\r"), (Lines{{"a", 0}, {"b\r", 3}}));
  EXPECT_EQ(lines("a\r\r\nb"), (Lines{{"a\r", 0}, {"b", 4}}));
}

}  // namespace
}  // namespace mf
