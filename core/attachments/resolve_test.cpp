/*
 * Checks how links in a note become attachment lists, resolved paths and preview images, on files
 * laid out in a test vault. Helpers turn each result or error into plain text, so that
 * expectations can be tables of strings. Image lookups by name read the session's image_keys,
 * which stay as they are until relist() rebuilds them, so the order of put() and relist() matters.
 * Faults set on fs hold until fs.clear(), and a file window is made last because it changes what
 * the rest of the test can reach.
 */
#include "core/attachments/resolve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/fileops/fileops_test_fixture.h"
#include "core/workspace/scan.h"

namespace mf {
namespace {

class ResolveTest : public testing::FileopsFixture {
 protected:
  // The session's image keys as a listing of the vault builds them.
  void relist() {
    // ASSERT_TRUE leaves only relist() when the scan fails; the calling test goes on with the old
    // image_keys and is marked failed.
    auto scan = scan_vault(s().storage);
    ASSERT_TRUE(scan) << error_text(scan.error());
    s().image_keys = group_paths_by_name_key(scan->images);
  }
  // "name=path" of each entry, or the failure text.
  std::vector<std::string> listed(std::string_view note) {
    auto entries = list_note_attachments(s(), vp(note));
    if (!entries) return {error_text(entries.error())};
    std::vector<std::string> out;
    for (const AttachmentEntry& e : *entries) out.push_back(e.name + "=" + e.path.str());
    return out;
  }
  // The resolved path, "null", or the failure text.
  std::string resolved(std::string_view target, std::string_view from, bool wikilink) {
    SessionHandle handle = clone_session_handle(s());
    auto found = resolve_attachment_core(handle, target, vp(from), wikilink);
    if (!found) return error_text(found.error());
    return *found ? (*found)->str() : "null";
  }
  std::string image(std::string_view note, std::string_view target) {
    auto loaded = load_local_image(s(), vp(note), target);
    if (!loaded) return "null";
    return image_data_url(loaded->first, loaded->second).value_or("<not an image: " + loaded->first.str() + ">");
  }
};

TEST_F(ResolveTest, ListsImagesThroughImageLinksAndOtherFilesThroughLinks) {
  arrange({"img/a.png", "docs/spec.pdf", "files/Report.PDF", "pics/b.png", "c.png", "code.pdf", "sub/"});
  // Image syntax lists pictures and link syntax lists the others, so c.png behind plain links is
  // left out, as are missing files and anything in code. b.png is listed for its embed in the last
  // line, not for the fenced link.
  put("n.md",
      "![](img/a.png) and again ![[a.png]] and ![x](img/a.png)\n"
      "[spec](docs/spec.pdf) [[Report.PDF|report]] [[docs/spec.pdf#p]]\n"
      "[a link to a picture](c.png) [[c.png]] ![gone](missing.png) [gone](missing.pdf)\n"
      "```\n![](pics/b.png) [c](code.pdf)\n```\n"
      "`[[code.pdf]]` ![[b.png|200]]\n");
  relist();
  // Sorted without case: by bytes "Report.PDF" would come before "a.png". a.png is linked three
  // times and listed once.
  EXPECT_THAT(listed("n.md"), ::testing::ElementsAre("a.png=img/a.png", "b.png=pics/b.png",
                                                     "Report.PDF=files/Report.PDF", "spec.pdf=docs/spec.pdf"));
}

TEST_F(ResolveTest, ListingEdgeCases) {
  arrange({"n/", "x.pdf"});
  put("n/new.md", "![](fresh.png) ![[late.png]] [[x.pdf]]");
  relist();
  // Written after the keys were built: found through the candidates, by name only after a listing.
  put("n/fresh.png", "P");
  put("pics/late.png", "P");
  // fresh.png sits beside the note, so a candidate path hits it; late.png lies in pics/ and needs
  // image_keys, which are older than the file.
  EXPECT_THAT(listed("n/new.md"), ::testing::ElementsAre("fresh.png=n/fresh.png", "x.pdf=x.pdf"));
  relist();
  EXPECT_THAT(listed("n/new.md"), ::testing::ElementsAre("fresh.png=n/fresh.png", "late.png=pics/late.png", "x.pdf=x.pdf"));

  // UTF-16 text with a byte order mark, spelling [[x.pdf]]: the link is there, but the note is not
  // editable text. The length 20 is given because the literal holds NUL bytes.
  put("u16.md", std::string("\xFF\xFE[\0[\0x\0.\0p\0d\0f\0]\0]\0", 20));
  EXPECT_THAT(listed("u16.md"), ::testing::IsEmpty());
  EXPECT_THAT(listed("nope.md"), ::testing::ElementsAre("파일이나 폴더가 없습니다: nope.md"));
  // A listing that fails lists nothing for the links it was needed for.
  put("byname.md", "[[x.pdf]] [[only-by-name.pdf]]");
  put("deep/only-by-name.pdf", "D");
  fs.fail_always(FsOp::ReadDir, EIO);
  EXPECT_THAT(listed("byname.md"), ::testing::ElementsAre("x.pdf=x.pdf"));
  fs.clear();
  EXPECT_THAT(listed("byname.md"), ::testing::ElementsAre("only-by-name.pdf=deep/only-by-name.pdf", "x.pdf=x.pdf"));

  make_file_window("n/new.md");
  // Even the window's own document gets no list.
  EXPECT_THAT(listed("n/new.md"), ::testing::ElementsAre(testing::kOutside));
}

TEST_F(ResolveTest, ResolvesOnlyNonImageAttachments) {
  // only.pdf exists under x/ and a/, so a match by name has to choose: docs/only.pdf from the root
  // gives a/docs/only.pdf, while x/n.md reaches its own copy as a candidate. ocs/only.pdf finds
  // nothing because a suffix must start at a folder boundary.
  arrange({"photo.png", "report.pdf", "att/my file.pdf", "notes/docs/report.pdf", "docs/report.pdf",
           "x/docs/only.pdf", "a/docs/only.pdf"});
  struct Case {
    std::string target, from;
    bool wikilink;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"photo.png", "n.md", false, "null"},
      {"report.pdf#page=2", "n.md", false, "report.pdf"},
      {" report.pdf?x=1 ", "n.md", false, "report.pdf"},
      {"my%20file.pdf", "n.md", false, "att/my file.pdf"},
      {"<my file.pdf>", "n.md", false, "att/my file.pdf"},
      {"missing.pdf", "n.md", false, "null"},
      {"README", "n.md", false, "null"},
      {"notes.md", "n.md", false, "null"},
      {"https://host/report.pdf", "n.md", false, "null"},
      {"../report.pdf", "n.md", false, "null"},
      // Relative to the note's folder first, then from the root, then by name with the suffix.
      {"docs/report.pdf|the report", "notes/n.md", true, "notes/docs/report.pdf"},
      {"docs/report.pdf#top|the report", "other/n.md", true, "docs/report.pdf"},
      {"docs/only.pdf", "x/n.md", true, "x/docs/only.pdf"},
      {"docs/only.pdf", "n.md", true, "a/docs/only.pdf"},
      {"ocs/only.pdf", "n.md", true, "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolved(c.target, c.from, c.wikilink), c.answer) << c.target << " from " << c.from;
  }
  // The listing is needed only when no candidate exists.
  fs.fail_always(FsOp::ReadDir, EIO);
  // The same fault is in force for both lines: report.pdf is found at its candidate path without a
  // listing, att-less.pdf has no candidate and meets the read error.
  EXPECT_EQ(resolved("report.pdf", "n.md", false), "report.pdf");
  EXPECT_THAT(resolved("att-less.pdf", "n.md", false), ::testing::StartsWith("입출력 오류: "));
  fs.clear();
  // A file window lists its one file only: the candidates still count.
  put("w/doc.md", "d");
  make_file_window("w/doc.md");
  EXPECT_EQ(resolved("report.pdf", "w/doc.md", false), "report.pdf");
  // att/my file.pdf is reachable only by name, and the window's listing does not hold it.
  EXPECT_EQ(resolved("my file.pdf", "w/doc.md", false), "null");
}

TEST_F(ResolveTest, LocalImagesStayInsideTheVault) {
  arrange({"n/", "pics/a.png", "doc.pdf", "dir.png/"});
  put("pics/v.svg", "<svg/>");
  const std::string outside = dir.at("outside.png");
  dir.write("outside.png", "SECRET");
  std::filesystem::create_symlink(outside, os("n/link.png"));
  // A folder link is refused as well, although a bare a.png from the same note is found by name.
  std::filesystem::create_symlink(dir.at("v/pics"), os("n/pics-link"));
  relist();
  // arrange() fills a file with "text of " and its path, so the expected bytes can be spelled out.
  const std::string a_png = "data:image/png;base64," + base64_encode("text of pics/a.png");
  struct Case {
    std::string note, target, answer;
  };
  const std::vector<Case> cases = {
      {"n/x.md", "../pics/a.png", a_png},
      {"n/x.md", "a.png", a_png},  // by name from another folder
      {"n/x.md", "/pics/a.png", a_png},
      {"x.md", "pics/v.svg", "data:image/svg+xml;base64," + base64_encode("<svg/>")},
      {"x.md", "doc.pdf", "null"},
      {"x.md", "dir.png", "null"},
      {"x.md", "../outside.png", "null"},
      {"n/x.md", "../../outside.png", "null"},
      {"n/x.md", "link.png", "null"},
      {"n/x.md", "pics-link/a.png", "null"},
      {"x.md", "https://example.com/pics/a.png", "null"},
      {"x.md", "file:///" + outside, "null"},
      {"x.md", "data:image/png;base64,iVBORw0KGgo=", "null"},
      {"x.md", "#pics/a.png", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(image(c.note, c.target), c.answer) << c.target;
  // A target that is not an image is not read at all.
  const std::size_t reads = fs.calls(FsOp::ReadFile);
  EXPECT_EQ(image("x.md", "doc.pdf"), "null");
  EXPECT_EQ(fs.calls(FsOp::ReadFile), reads);
  // A file window reaches only what the candidates name.
  put("w/doc.md", "d");
  make_file_window("w/doc.md");
  // Without keys nothing can be found by name, so only the candidate path ../pics/a.png, taken
  // from w/, still reaches the picture.
  s().image_keys.clear();
  EXPECT_EQ(image("w/doc.md", "a.png"), "null");
  EXPECT_EQ(image("w/doc.md", "../pics/a.png"), a_png);
}

}  // namespace
}  // namespace mf
