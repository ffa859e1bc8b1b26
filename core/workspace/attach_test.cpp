/*
 * Table tests pin how link text turns into vault paths and back, and which attachment moves are
 * refused. The path tests are plain computation: the case tables hold strings, vp() turns them
 * into vault paths, and texts() and text_of() turn results back into strings, so a failure prints
 * readable text. Name lookups run on groups built by hand instead of a scanned vault. Only the
 * move suite at the end puts real entries into a vault, because its answers depend on what exists
 * there.
 */
#include "core/workspace/attach.h"

#include <gtest/gtest.h>

#include "core/workspace/vault_test_fixture.h"

namespace mf {
namespace {

// value() throws when the text is not a vault path, so a malformed table entry stops the test
// instead of being compared. The empty text is accepted and stands for the vault root.
VaultPath vp(std::string_view text) { return parse_vault_path(text).value(); }

std::vector<std::string> texts(const std::vector<VaultPath>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.str());
  return out;
}

// Keeps a refusal apart from the vault root: none stays none, while the root becomes the empty
// string. The tables below rely on this, for instance ".." from "notes" expects "" but ".." from
// the root expects none.
std::optional<std::string> text_of(const std::optional<VaultPath>& path) {
  if (!path) return std::nullopt;
  return path->str();
}

TEST(ResolveRelativeLink, WalksPiecesFromTheBase) {
  struct Case {
    std::string base, link;
    std::optional<std::string> expected;
  };
  // From "notes/day", the two ".." in "../../첨부/x.png" remove "day" and then "notes", and the
  // remaining pieces are added at the root. A leading "/" has no special meaning at this level:
  // "//a//b/" from "notes" only has empty pieces to skip and gives "notes/a/b". The case with a
  // zero byte passes its length of 3, since a plain literal would end at "a".
  const std::vector<Case> cases = {
    {"", "a/b.png", "a/b.png"},
    {"notes", "x.png", "notes/x.png"},
    {"notes", "./img/./x.png", "notes/img/x.png"},
    {"notes", "../x.png", "x.png"},
    {"notes/day", "../../첨부/x.png", "첨부/x.png"},
    {"notes", "../../x.png", std::nullopt},
    {"", "..", std::nullopt},
    {"notes", "//a//b/", "notes/a/b"},
    {"notes", "..", ""},
    {"", "", ""},
    {"", "/", ""},
    {"", "a:b.png", std::nullopt},
    {"", "a\\b.png", std::nullopt},
    {"", std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(resolve_relative_link(vp(c.base), c.link)), c.expected) << c.base << " + " << c.link;
  }
}

TEST(ResolveAttachmentFolder, SettingsRelativeToNoteOrRoot) {
  struct Case {
    std::string note, setting;
    std::optional<std::string> expected;
  };
  // The first characters decide where the walk starts. "./../x" starts in the note's folder
  // "notes", climbs once and ends at "x", while "../img" starts at the vault root and is refused
  // at its first step. The same "./../x" fails for "a.md", whose folder already is the root.
  const std::vector<Case> cases = {
    {"notes/a.md", "", "notes"},
    {"notes/a.md", ".", "notes"},
    {"notes/a.md", "./", "notes"},
    {"a.md", "./", ""},
    {"notes/a.md", "./img", "notes/img"},
    {"notes/a.md", "./../x", "x"},
    {"notes/a.md", "img", "img"},
    {"notes/a.md", "/img", "img"},
    {"notes/a.md", "/", ""},
    {"notes/a.md", "첨부/", "첨부"},
    {"notes/a.md", "../img", std::nullopt},
    {"a.md", "./../x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto folder = resolve_attachment_folder(vp(c.note), c.setting);
    if (c.expected) {
      ASSERT_TRUE(folder.has_value()) << c.setting;
      EXPECT_EQ(folder->str(), *c.expected) << c.setting;
    } else {
      ASSERT_FALSE(folder.has_value()) << c.setting;
      // The message repeats the setting exactly as it was given, not a normalized form.
      EXPECT_EQ(error_text(folder.error()), "잘못된 경로: 잘못된 첨부 폴더 경로: " + c.setting);
    }
  }
}

TEST(LinkTargetCandidates, OrderAndRefusals) {
  struct Case {
    std::string note, target, setting;
    std::vector<std::string> expected;
  };
  // Candidates are not made unique: for "a.md" with the setting "./", the note's folder, the root
  // and the attachment folder coincide and "x.png" is listed three times. A leading "/" leaves the
  // root as the only start, and a target with a slash gets no attachment-folder candidate. "?x" is
  // cut to an empty path, which yields the two folders themselves, whereas "#heading" yields
  // nothing. "<#x>" shows that the brackets come off before the anchor check.
  const std::vector<Case> cases = {
    {"notes/a.md", "  <my file.png>  ", "첨부", {"notes/my file.png", "my file.png", "첨부/my file.png"}},
    {"notes/a.md", "../x.png", "첨부", {"x.png"}},
    {"a.md", "../x.png", "첨부", {}},
    {"notes/a.md", "/img/x.png", "첨부", {"img/x.png"}},
    {"notes/a.md", "/x.png", "첨부", {"x.png"}},
    {"notes/a.md", "x.png?raw=1#top", "첨부", {"notes/x.png", "x.png", "첨부/x.png"}},
    {"notes/a.md", "./x.png", "첨부", {"notes/x.png"}},
    {"notes/a.md", "img/x.png", "첨부", {"notes/img/x.png", "img/x.png"}},
    {"a.md", "x.png", "./", {"x.png", "x.png", "x.png"}},
    {"notes/a.md", "x.png", "./assets", {"notes/x.png", "x.png", "notes/assets/x.png"}},
    // A broken attachment-folder setting only drops its own candidate.
    {"notes/a.md", "x.png", "../x", {"notes/x.png", "x.png"}},
    {"notes/a.md", "?x", "첨부", {"notes", ""}},
    {"notes/a.md", "#heading", "첨부", {}},
    {"notes/a.md", "<#x>", "첨부", {}},
    {"notes/a.md", "ftp://host/x.png", "첨부", {}},
    {"notes/a.md", "a/b://c", "첨부", {}},
    {"notes/a.md", "data:image/png;base64,AAAA", "첨부", {}},
    {"notes/a.md", "   ", "첨부", {}},
    {"notes/a.md", "<>", "첨부", {}},
    {"notes/a.md", "a:b.png", "첨부", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(link_target_candidates(vp(c.note), c.target, c.setting)), c.expected) << c.target;
  }
}

TEST(PercentDecode, Table) {
  struct Case {
    std::string in, out;
  };
  // Decoding is a single pass: in "%2541" the "%25" becomes "%", and the "41" after it is not read
  // again, so the result is "%41". Incomplete or non-hexadecimal sequences stay as they are, and
  // "+" is not a space.
  const std::vector<Case> cases = {
    {"my%20file.png", "my file.png"},
    {"%EC%B2%A8%EB%B6%80", "첨부"},
    {"%ec%b2%a8", "첨"},
    {"%zz.png", "%zz.png"},
    {"100%", "100%"},
    {"a%2", "a%2"},
    {"a+b", "a+b"},
    {"%2541", "%41"},
    {"%FF.png", "%FF.png"},  // not UTF-8 once decoded: kept as written
    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_path(c.in), c.out) << c.in;
}

// Keys and paths are stored as given, without sorting or lower-casing. Callers must write
// lower-case keys and list the paths in lower-case order, because the lookup takes the first
// match.
NameKeyGroups groups_of(std::initializer_list<std::pair<std::string, std::vector<std::string>>> items) {
  NameKeyGroups groups;
  for (const auto& [key, paths] : items) {
    for (const auto& p : paths) groups[key].push_back(vp(p));
  }
  return groups;
}

TEST(FindAttachmentByName, LookupRules) {
  NameKeyGroups groups = groups_of({
    {"x.png", {"a/x.png", "notes/sub/x.png"}},
    {"my file.png", {"att/my file.png"}},
    {"my%20other.png", {"odd/my%20other.png"}},
    {"%zz.png", {"z/%zz.png"}},
  });
  struct Case {
    std::string note, target;
    std::optional<std::string> expected;
  };
  // For "my%20other.png" the decoded name "my other.png" has no group, so the text as written is
  // tried next and found. " <X.PNG#frag> " is trimmed, loses its brackets and fragment, and then
  // matches the key "x.png" regardless of letter case. "sub/x.png" passes over "a/x.png", whose
  // last two components differ. Targets starting with "./" or "/" name a definite place and are
  // not searched for by name.
  const std::vector<Case> cases = {
    {"notes/n.md", "x.png", "notes/sub/x.png"},
    {"n.md", "x.png", "a/x.png"},
    {"other/n.md", "x.png", "a/x.png"},
    {"notes/n.md", "a/x.png", "a/x.png"},
    {"n.md", "sub/x.png", "notes/sub/x.png"},
    {"n.md", "b/x.png", std::nullopt},
    {"n.md", "my%20file.png", "att/my file.png"},
    {"n.md", "my%20other.png", "odd/my%20other.png"},
    {"n.md", "%zz.png", "z/%zz.png"},
    {"n.md", " <X.PNG#frag> ", "a/x.png"},
    {"n.md", "./x.png", std::nullopt},
    {"n.md", "/x.png", std::nullopt},
    {"n.md", "?x.png", std::nullopt},
    {"n.md", "data:x.png", std::nullopt},
    {"n.md", "http://h/x.png", std::nullopt},
    {"n.md", "missing.png", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(find_attachment_by_name(vp(c.note), c.target, groups)), c.expected) << c.target;
  }
}

TEST(ResolveNameAmongCandidates, MatchesOnComponentBoundaries) {
  NameKeyGroups groups = groups_of({{"a.png", {"sub/a.png", "x/sub/a.png", "xsub/a.png"}}});
  EXPECT_EQ(text_of(resolve_name_among_candidates(groups, vp("n.md"), "sub/a.png")), "sub/a.png");
  EXPECT_EQ(text_of(resolve_name_among_candidates(groups, vp("x/n.md"), "sub/a.png")), "x/sub/a.png");
  // "xsub/a.png" ends with the characters of "sub/a.png", but not at a component boundary, so it
  // is no match even though the note is in that folder. The first real match in list order is
  // returned instead.
  EXPECT_EQ(text_of(resolve_name_among_candidates(groups, vp("xsub/n.md"), "sub/a.png")), "sub/a.png");
  EXPECT_EQ(text_of(resolve_name_among_candidates(groups, vp("xsub/n.md"), "a.png")), "xsub/a.png");
  EXPECT_EQ(text_of(resolve_name_among_candidates(groups, vp("n.md"), "SUB/A.PNG")), "sub/a.png");
  EXPECT_EQ(resolve_name_among_candidates(groups, vp("n.md"), "b.png"), std::nullopt);
}

TEST(RelativePathFromNote, Table) {
  struct Case {
    std::string note, target, expected;
  };
  // Only the folders both paths share are dropped: from "notes/a" to "notes/c/x.png" the common
  // "notes" leaves one step up and then "c/x.png". Characters such as "#", "%" and spaces stay
  // unescaped in the result.
  const std::vector<Case> cases = {
    {"a.md", "img/x.png", "img/x.png"},
    {"notes/day/a.md", "첨부/x.png", "../../첨부/x.png"},
    {"notes/a.md", "notes/x.png", "x.png"},
    {"notes/a.md", "notes/sub/my file#1%.png", "sub/my file#1%.png"},
    {"notes/a/b.md", "notes/c/x.png", "../c/x.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative_path_from_note(vp(c.note), vp(c.target)), c.expected) << c.target;
  }
}

class AttachmentMoveTest : public VaultFixture {};

TEST_F(AttachmentMoveTest, ValidationInOrder) {
  put("a/x.png", "x");
  put("a/r.pdf", "r");
  put("a/n.md", "n");
  put("b/taken.png", "t");
  put(".hidden/h.png", "h");
  mkdir("b/sub");
  const std::string only = "첨부 파일만 옮기거나 이름을 바꿀 수 있습니다 (노트·숨김 파일은 안 됨)";
  struct Case {
    std::string from, to, answer;
  };
  // The expected answers also fix which check speaks first. "b/SUB" has no attachment extension
  // and gets the general refusal before anything is looked up on disk, and the name rules come
  // after that check. A missing source is reported with its own path, a missing destination with
  // the folder "c" rather than the whole new path. "b/sub.png" is allowed because the existing
  // folder "b/sub" has a different name.
  const std::vector<Case> cases = {
      {"a/x.png", "b/y.png", "ok"},
      {"a/r.pdf", "a/R 2.PDF", "ok"},
      {"a/x.png", "a/x.png", "ok"},             // the same path: nothing else is checked
      {"a/gone.png", "a/gone.png", "ok"},
      {"a/n.md", "a/n2.png", only},             // a note is no attachment
      {"a/x.png", "a/x.md", only},
      {"a/x.png", "a/x", only},
      {"a/x.png", "a/.x.png", only},
      {"a/x.png", "a/x.annotation.json", only},
      {".hidden/h.png", "a/h.png", only},       // a hidden source
      {"a/x.png", ".hidden/x.png", only},
      {"a/x.png", "a/x*.png", "경로에 쓸 수 없는 문자 '*'가 있다: a/x*.png"},
      {"a/x.png", "a/x?.png", "경로에 쓸 수 없는 문자 '?'가 있다: a/x?.png"},
      {"a/x.png", "a/x\".png", "경로에 쓸 수 없는 문자 '\"'가 있다: a/x\".png"},
      {"a/x.png", "a/<x>.png", "경로에 쓸 수 없는 문자 '<'가 있다: a/<x>.png"},
      {"a/x.png", "a/x|y.png", "경로에 쓸 수 없는 문자 '|'가 있다: a/x|y.png"},
      {"a/x.png", "a/x\ty.png", "경로에 쓸 수 없는 문자 '\t'가 있다: a/x\ty.png"},
      {"a/x.png", "a/CON.png", "Windows가 예약한 이름이라 쓸 수 없습니다: CON.png"},
      {"a/x.png", "a/x.png ", "이름 끝에 점이나 공백을 둘 수 없습니다"},
      {"a/gone.png", "a/y.png", "파일이나 폴더가 없습니다: a/gone.png"},
      {"a/x.png", "c/x.png", "파일이나 폴더가 없습니다: c"},
      {"a/x.png", "b/taken.png", "같은 이름의 노트가 이미 있습니다: b/taken.png"},
      {"a/x.png", "b/sub.png", "ok"},
      {"a/x.png", "b/SUB", only},
  };
  for (const Case& c : cases) {
    auto checked = validate_attachment_move(s(), vp(c.from), vp(c.to));
    EXPECT_EQ(checked ? "ok" : error_text(checked.error()), c.answer) << c.from << " -> " << c.to;
  }
  // A folder occupies the new place just as a file does, even when its name looks like an image.
  mkdir("b/folder.png");
  auto onto_folder = validate_attachment_move(s(), vp("a/x.png"), vp("b/folder.png"));
  EXPECT_EQ(onto_folder ? "ok" : error_text(onto_folder.error()), "같은 이름의 노트가 이미 있습니다: b/folder.png");
}

}  // namespace
}  // namespace mf
