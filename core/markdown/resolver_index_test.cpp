/*
 * Holds WikilinkResolver to the answers of the plain functions: resolve_wikilink_target for
 * lookups, note_link_key and link_key for keys. The two comparison tests share one listing of
 * awkward names, and the lookup test crosses targets derived from it with many source notes. Two
 * small tests cover a copy that outlives its original and a listing without notes.
 */
#include "core/markdown/resolver_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/markdown/wikilink.h"

namespace mf {
namespace {

// The text must be a valid vault path, since the result is unwrapped without a check.
VaultPath vp(std::string_view text) {
  return parse_vault_path(text).value();
}

// Names whose keys are easy to get wrong: final sigma on either side of a "/", a combining mark
// right after a "/", the full mapping of İ, decomposed accents, extensions in any case, names
// repeated in other folders and in other letter cases.
const std::vector<std::string> kListing = {
    "x.md",
    "a/x.md",
    "A/X.md",
    "b/x.md",
    "long/x.md",
    "p/a/x.md",
    "q/a/x.md",
    "pp/a/x.md",
    "ba/x.md",
    "a/sub/x.md",
    "sub/x.md",
    "Note.md",
    "Note.md.md",
    "dir/Note.MD",
    "dir/sub/Note.md",
    "\u039f\u0394\u039f\u03a3/\u03a3\u0391.md",
    "\u0391\u03a3.md",
    "\u0391\u03a3/\u03c3.md",
    "e/\u0301x.md",
    "\u0130stanbul/\u0130.md",
    "caf\u00e9/cafe\u0301.md",
    "cafe\u0301/Caf\u00e9.md",
    "노트/폴더/메모.md",
    "폴더/메모.md",
    "메모.md",
    "a/.md",
    "z/y/x/w.md",
    "한글 Note.MD",
    "폴더 A/가\u11a8.md",  // a trailing jamo: NFC makes it 각
    "\u1100\u1161/x.md",    // conjoining jamo: NFC makes them 가
};

// Targets that name each listed note in the ways a person writes them.
std::vector<std::string> targets_for(const std::string& path) {
  // Only one extension is taken off, so "Note.md.md" gives the stem "Note.md", which is itself the
  // path of another listed note.
  std::string stem = path.ends_with(".md") || path.ends_with(".MD") ? path.substr(0, path.size() - 3) : path;
  std::vector<std::string> out = {path, stem, "/" + stem, "//" + path, " " + stem + "\t", "./" + stem, "../" + stem,
                                  "./../" + stem};
  // Adds each shorter tail of the path: "p/a/x" gives "a/x" and then "x", both also with "../" and
  // "./" in front.
  for (std::size_t slash = stem.find('/'); slash != std::string::npos; slash = stem.find('/', slash + 1)) {
    out.push_back(stem.substr(slash + 1));
    out.push_back("../" + stem.substr(slash + 1));
    out.push_back("./" + stem.substr(slash + 1));
  }
  std::string upper = stem;
  // Only ASCII letters change; the bytes of multi-byte UTF-8 characters lie outside this range and
  // stay intact.
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  out.push_back(upper);
  out.push_back(upper + ".Md");
  return out;
}

// The result points into the argument, so that vector must not grow or go away while the pointers
// are in use.
std::vector<const VaultPath*> pointers(const std::vector<VaultPath>& notes) {
  std::vector<const VaultPath*> out;
  for (const VaultPath& note : notes) out.push_back(&note);
  return out;
}

TEST(WikilinkResolver, AnswersAsTheResolverOverTheWholeListing) {
  std::vector<VaultPath> notes;
  for (const std::string& path : kListing) notes.push_back(vp(path));
  // One resolver keeps its own copy of the paths and the other borrows them, so both constructors
  // face the same questions. notes must stay unchanged from here on.
  const WikilinkResolver owning(notes);
  const WikilinkResolver viewing(pointers(notes));

  // Cases the listing does not generate: blank text, a bare heading, empty path components, and
  // other letter cases or normal forms of listed names.
  std::vector<std::string> targets = {"", "  ", "#h", ".md", "missing", "a/", "./", "../x", "a//x", "sub//x",
                                      "\u03a3\u0391", "\u03c3\u03b1", "\u0391\u03c3", "\u03b1\u03c2",
                                      "\u0391\u03a3/\u03a3", "\u03bf\u03b4\u03bf\u03c2/\u03c3\u03b1", "i\u0307",
                                      "\u0130stanbul/i\u0307", "Caf\u00c9/CAF\u00c9", "\u0301x", "e/\u0301X", "각", "폴더 a/각",
                                      "한글 note", "가/x"};
  for (const std::string& path : kListing) {
    for (std::string& target : targets_for(path)) targets.push_back(std::move(target));
  }
  std::vector<VaultPath> sources = notes;
  // Sources that are not listed themselves. Some sit beside listed notes, while "q" holds notes
  // only in a subfolder and "a/b" is not in the listing at all.
  for (std::string_view other : {"n.md", "a/n.md", "a/b/n.md", "q/n.md", "long/n.md", "z/y/n.md", "cafe\u0301/n.md"}) {
    sources.push_back(vp(other));
  }

  std::size_t resolved = 0;
  for (const VaultPath& source : sources) {
    for (const std::string& target : targets) {
      const std::optional<VaultPath> expected = resolve_wikilink_target(target, source, notes);
      EXPECT_EQ(owning.resolve(target, source), expected) << "[[" << target << "]] from " << source.str();
      const VaultPath* found = viewing.find(target, source);
      // Stops the test on a mismatch, because both results are dereferenced below.
      ASSERT_EQ(found != nullptr, expected.has_value()) << "[[" << target << "]] from " << source.str();
      if (!found) continue;
      ++resolved;
      // A pointer into the caller's listing, not a copy.
      EXPECT_GE(found, notes.data());
      EXPECT_LT(found, notes.data() + notes.size());
      EXPECT_EQ(*found, *expected);
    }
  }
  // Guards against a run where both sides merely agree on finding nothing: 37 sources times 30
  // paths asks for more than 1110 hits.
  EXPECT_GT(resolved, sources.size() * kListing.size());  // the table mostly names listed notes
}

TEST(WikilinkResolver, KeysFollowTheListing) {
  std::vector<VaultPath> notes;
  for (const std::string& path : kListing) notes.push_back(vp(path));
  const WikilinkResolver resolver(pointers(notes));
  ASSERT_EQ(resolver.size(), notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // Comparing addresses shows that the paths are borrowed and in listing order.
    EXPECT_EQ(&resolver.note(i), &notes[i]);
    EXPECT_EQ(resolver.note_key(i), note_link_key(notes[i]));
  }
  // Starts with content and is reused for every path, so a key that was appended instead of
  // replaced would show up.
  std::string key = "left over";
  for (const std::string& path : kListing) {
    fast_link_key_into(path, key);
    EXPECT_EQ(key, link_key(path)) << path;
  }
}

TEST(WikilinkResolver, ACopyKeepsItsOwnPaths) {
  // Held in an optional so that the original can be destroyed first; a copy still pointing at the
  // original's paths would then read freed memory.
  std::optional<WikilinkResolver> original(std::in_place, std::vector<VaultPath>{vp("a/x.md"), vp("b/y.md")});
  const WikilinkResolver copy(*original);
  original.reset();
  EXPECT_EQ(copy.note(1).str(), "b/y.md");
  EXPECT_EQ(copy.resolve("x", vp("n.md")), vp("a/x.md"));
  EXPECT_EQ(copy.resolve("b/y", vp("n.md")), vp("b/y.md"));
}

// Without notes the table still has its 16 empty slots, so a lookup by name and one by path both
// stop at their first probe.
TEST(WikilinkResolver, AnEmptyListingResolvesNothing) {
  const WikilinkResolver resolver(std::vector<VaultPath>{});
  EXPECT_EQ(resolver.resolve("x", vp("n.md")), std::nullopt);
  EXPECT_EQ(resolver.find("a/x", vp("n.md")), nullptr);
}

}  // namespace
}  // namespace mf
