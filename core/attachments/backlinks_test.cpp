#include "core/attachments/backlinks.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fileops/fileops_test_fixture.h"
#include "core/index/sqlite_index.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AttachmentBacklinksTest : public testing::FileopsFixture {
 protected:
  VaultScan listing() {
    auto scan = scan_vault(s().storage);
    EXPECT_TRUE(scan) << error_text(scan.error());
    return scan.value_or(VaultScan{});
  }
  // "path links: line | line" for each backlink.
  std::vector<std::string> backlinks(std::string_view attachment, std::string_view setting = "./") {
    const VaultScan scan = listing();
    const NameKeyGroups names = attachment_name_groups(scan);
    const AttachmentLinkContext context{s().storage, setting, names};
    std::vector<std::string> out;
    refresh_index(index, s().storage, scan);  // as the command's index job does first
    for (const Backlink& b : attachment_backlinks_core(index, s().storage, vp(attachment), context)) {
      std::string line = fmt::format("{} {}:", b.path, b.links);
      for (const std::string& excerpt : b.lines) line += " " + excerpt + " |";
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> mentioning(std::string_view attachment) {
    std::vector<std::string> out;
    for (const VaultPath& p : notes_mentioning_attachment(index, s().storage, listing(), vp(attachment)))
      out.push_back(p.str());
    return out;
  }
  IndexState index;
};

TEST_F(AttachmentBacklinksTest, EachRealReferenceCountsOnce) {
  arrange({"img/a.png", "docs/r.pdf", "elsewhere/x.pdf"});
  put("images.md", "![](img/a.png) and ![[a.png]]\n[a plain link](img/a.png) [[a.png]]\n");
  put("pdfs.md",
      "[r](docs/r.pdf) [[r.pdf|alias]] ![](docs/r.pdf) ![[r.pdf#page=2]]\n"
      "no reference to r.pdf here\n"
      "```\n[in a fence](docs/r.pdf) ![[r.pdf]]\n```\n");
  put("title r.pdf.md", "only the title names it\n");
  // Images count through images and embeds only; other files through every form, each form once
  // (also an image form, which the image pass and the line pass both find); a line inside a fence
  // is scanned by itself, but the fenced embed is no image reference there.
  EXPECT_THAT(backlinks("img/a.png"), ElementsAre("images.md 2: ![](img/a.png) and ![[a.png]] |"));
  EXPECT_THAT(backlinks("docs/r.pdf"),
              ElementsAre("pdfs.md 6: [r](docs/r.pdf) [[r.pdf|alias]] ![](docs/r.pdf) ![[r.pdf#page=2]] | "
                          "[in a fence](docs/r.pdf) ![[r.pdf]] |"));
  EXPECT_THAT(mentioning("docs/r.pdf"), ElementsAre("pdfs.md", "title r.pdf.md"));
}

TEST_F(AttachmentBacklinksTest, ResolutionDecidesWhichFileAReferenceCountsFor) {
  arrange({"n/x.pdf", "other/x.pdf", "my scan.png", "n/sub/"});
  put("n/a.md", "[[x.pdf]]\n![](my%20scan.png)\n![](<../my scan.png>)\n");
  put("b.md", "[[x.pdf]] and [[n/x.pdf]]");
  // From n/a.md the bare name is the file beside the note; from b.md at the root the first of
  // the name's files in lower-case order, which is n/x.pdf too.
  EXPECT_THAT(backlinks("n/x.pdf"), ElementsAre("b.md 2: [[x.pdf]] and [[n/x.pdf]] |", "n/a.md 1: [[x.pdf]] |"));
  EXPECT_THAT(backlinks("other/x.pdf"), IsEmpty());
  // A name with spaces is found written "%20" too, and resolves from that form.
  EXPECT_THAT(mentioning("my scan.png"), ElementsAre("n/a.md"));
  EXPECT_THAT(backlinks("my scan.png"),
              ElementsAre("n/a.md 2: ![](my%20scan.png) | ![](<../my scan.png>) |"));
  EXPECT_THAT(backlinks(""), IsEmpty());
  EXPECT_THAT(backlinks("n/gone.pdf"), IsEmpty());
}

TEST_F(AttachmentBacklinksTest, UnreadableAndReadOnlyNotesArePassedOver) {
  arrange({"x.pdf"});
  put("ok.md", "[[x.pdf]]");
  put("wide.md", std::string("\xFF\xFE[\0[\0x\0.\0p\0d\0f\0]\0]\0", 20));
  put("bad.md", "\xC3 [[x.pdf]]");
  put("gone.md", "[[x.pdf]]");
  fs.fail_path(FsOp::ReadFile, os("gone.md"), EIO);
  // Indexed before the read fails: gone.md is a candidate, then cannot be read.
  index = IndexState{};
  refresh_index(index, s().storage, listing());
  EXPECT_THAT(backlinks("x.pdf"), ElementsAre("ok.md 1: [[x.pdf]] |"));
}

TEST_F(AttachmentBacklinksTest, LongLinesAreCutAroundTheName) {
  arrange({"x.pdf"});
  const std::string before(100, 'a'), after(100, 'b');
  put("n.md", "  " + before + " [[x.pdf]] " + after + "  \n" + before + "[[x.pdf]]" + after + "\n");
  auto found = backlinks("x.pdf");
  ASSERT_EQ(found.size(), 1u);
  // The needle is the file name: 80 characters before "x.pdf" where the line allows.
  EXPECT_EQ(found[0], "n.md 2: …" + std::string(77, 'a') + " [[x.pdf]] " + std::string(72, 'b') + "… | …" +
                          std::string(78, 'a') + "[[x.pdf]]" + std::string(73, 'b') + "… |");
}

TEST_F(AttachmentBacklinksTest, TheStoredIndexFindsTheCandidates) {
  TempDir index_dir;
  auto store = open_index_database(index_dir.path(), "key");
  ASSERT_TRUE(store);
  index = load_index_state(std::move(*store));
  arrange({"pics/my scan.png", "a.pdf"});
  put("n.md", "![[my scan.png]]");
  put("m.md", "![](pics/my%20scan.png) [[a.pdf]]");
  put("t.md", "ab");
  EXPECT_THAT(backlinks("pics/my scan.png"),
              ElementsAre("m.md 1: ![](pics/my%20scan.png) [[a.pdf]] |", "n.md 1: ![[my scan.png]] |"));
  ASSERT_TRUE(index.store);  // the search was the store's
  EXPECT_THAT(mentioning("a.pdf"), ElementsAre("m.md"));
}

}  // namespace
}  // namespace mf
