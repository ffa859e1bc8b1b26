/*
 * Checks the listing-free functions on small hand-made note lists: where a link jumps, how
 * outgoing links are grouped, and the exact JSON text of both results. The tests parse link text
 * with the real scanner and parser, so a change in those can also make them fail. No session
 * handle is used, and the `_core` functions are not exercised.
 */
#include "core/links/editor_links.h"

#include <gtest/gtest.h>

namespace mf {
namespace {

VaultPath vp(std::string_view text) { return parse_vault_path(text).value(); }

std::vector<VaultPath> paths(std::initializer_list<std::string_view> texts) {
  std::vector<VaultPath> out;
  for (std::string_view text : texts) out.push_back(vp(text));
  return out;
}

TEST(LinkJump, HeadingsAndTargets) {
  // "a/here.md" is left out of the list on purpose of the first case: a link without a target must
  // stay in the current note without a lookup.
  const auto notes = paths({"Note.md", "a/x.md"});
  struct Case {
    std::string_view inner;
    std::optional<std::string_view> path;
    std::optional<std::string_view> heading;
  };
  const Case cases[] = {
      {"#Intro", "a/here.md", "Intro"},        // a link into the note itself
      {"Note#^block", "Note.md", std::nullopt},  // a block reference is no heading
      {"Note#A#B", "Note.md", "B"},
      {"Note# A # B ", "Note.md", "B"},
      {"Note#", "Note.md", std::nullopt},
      {"Note", "Note.md", std::nullopt},
      {"missing#Part", std::nullopt, "Part"},  // no note, but the heading stays
      {"x|alias", "a/x.md", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    const LinkJump jump = link_jump(parse_wikilink(c.inner), vp("a/here.md"), notes);
    EXPECT_EQ(jump.path, c.path ? std::optional<VaultPath>(vp(*c.path)) : std::nullopt);
    EXPECT_EQ(jump.heading, c.heading ? std::optional<std::string>(*c.heading) : std::nullopt);
  }
}

TEST(OutgoingLinks, GroupsByResolvedNoteOrByName) {
  const auto notes = paths({"a.md", "from.md", "dir/Idea.md"});
  // Five links outside code reach a.md: [[a]], [[a#x]], [[A#x]], [[a.md#y|alias]] and
  // [[a#^block]]. The repeated x is listed once and the block reference adds no heading, which
  // gives x and y with a count of 5.
  const std::string text =
      "[[a]] [[a#x]] and [[A#x]] [[a.md#y|alias]]\n"
      "[[from]] [[#top]] [[New idea]] [[new IDEA#h]]\n"  // self links and empty targets drop out
      "[[x/Lost]] [[y/lost]] [[pic.png]] [[report.pdf]] [[note.canvas]]\n"
      "`[[a]]` in code\n"
      "```\n[[a]]\n```\n"
      "[[a#^block]] [[dir/idea]]\n";
  // The order matters, since whole vectors are compared: groups stand in the order of their first
  // link.
  const std::vector<OutgoingLink> expected = {
      {vp("a.md"), "a", {"x", "y"}, 5},
      {std::nullopt, "New idea", {"h"}, 2},
      {std::nullopt, "x/Lost", {}, 2},  // unresolved, grouped by the last component only
      {std::nullopt, "note.canvas", {}, 1},  // neither an image nor an attachment
      {vp("dir/Idea.md"), "dir/idea", {}, 1},
  };
  EXPECT_EQ(collect_outgoing_links(text, vp("from.md"), notes), expected);
  // ordered_json keeps keys in insertion order, so the dumped text can be compared exactly.
  EXPECT_EQ(outgoing_links_json(expected)[0].dump(), R"({"path":"a.md","target":"a","headings":["x","y"],"links":5})");
  EXPECT_EQ(outgoing_links_json(expected)[1].dump(), R"({"path":null,"target":"New idea","headings":["h"],"links":2})");
}

TEST(LinkJump, Json) {
  EXPECT_EQ(link_jump_json({vp("a.md"), "H"}).dump(), R"({"path":"a.md","heading":"H"})");
  EXPECT_EQ(link_jump_json({}).dump(), R"({"path":null,"heading":null})");
}

}  // namespace
}  // namespace mf
