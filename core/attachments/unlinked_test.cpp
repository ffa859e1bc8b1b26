/*
 * Builds small vaults, scans them whole and compares the entries as short strings; the last tests
 * call the candidate filter and the mention index directly, without a disk. A file leaves the
 * answer when a note's link resolves to it, while a file that is merely named stays and carries
 * the first note naming it. Answers are sorted by path bytes, which is why the matchers can fix
 * the order.
 */
#include "core/attachments/unlinked.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/name_key.h"
#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UnlinkedTest : public testing::FileopsFixture {
 protected:
  // "path" or "path<-note" for each entry, or the failure text.
  std::vector<std::string> unlinked() {
    // Each call scans again from a new handle, so a test can change the vault between two calls.
    auto found = scan_unlinked_attachments(clone_session_handle(s()));
    if (!found) return {error_text(found.error())};
    std::vector<std::string> out;
    for (const UnlinkedAttachment& entry : *found) {
      out.push_back(entry.mentioned_in ? entry.path.str() + "<-" + entry.mentioned_in->str() : entry.path.str());
    }
    return out;
  }
};

TEST_F(UnlinkedTest, LinksOfEveryFormKeepTheirFiles) {
  arrange({"pics/a.png", "x/b.png", "docs/my manual.pdf", "manual.pdf", "deep/c.pdf", "w/d.pdf", "e.png",
           "fenced.png", "note-like.pdf", "spare.gif"});
  // "b.png" and "c.pdf" are found by name in other folders, and the page fragment and the alias do
  // not hinder a match. The fenced image is no link, but the mention search reads the raw text, so
  // fenced.png stays with n.md as its mention.
  put("n.md",
      "![](pics/a.png) ![[b.png]]\n"
      "[manual](my%20manual.pdf) [[manual.pdf#page=2]]\n"
      "[[c.pdf|the c]] [[w/d.pdf]] [e](<e.png>) [[Other note]]\n"
      "```\n![](fenced.png)\n```\n");
  EXPECT_THAT(unlinked(), ElementsAre("fenced.png<-n.md", "note-like.pdf", "spare.gif"));
}

TEST_F(UnlinkedTest, TheFirstFileALinkReachesStopsIt) {
  // "x%2Epng" decodes to an image name, but a file of the name as written is there first.
  arrange({"pics/x.png", "x%2Epng"});
  // The name as written has no image extension, so the listing cannot vouch for it and the scan
  // has to ask the disk.
  put("n.md", "![](x%2Epng)");
  EXPECT_THAT(unlinked(), ElementsAre("pics/x.png"));
  remove("x%2Epng");
  EXPECT_THAT(unlinked(), IsEmpty());
}

TEST_F(UnlinkedTest, MentionsNameTheFirstNoteInListingOrder) {
  arrange({"a/x.pdf", "b/X.pdf", "my scan.png", "report.pdf", "img.png", "only.pdf", "scan 2.png"});
  // B.md and a.md both name report.pdf and a.md wins: the listing does not follow byte order,
  // which would put "B" first. One "x.pdf" counts for both a/x.pdf and b/X.pdf, since names are
  // compared in lower case.
  put("B.md", "see REPORT.PDF and x.pdf");
  put("a.md", "see report.pdf");
  put("c.md", "MY SCAN.PNG and my%20scan.png");
  put("d.md", "![](img.png) scan%202.png");
  EXPECT_THAT(unlinked(), ElementsAre("a/x.pdf<-B.md", "b/X.pdf<-B.md", "my scan.png<-c.md", "only.pdf",
                                      "report.pdf<-a.md", "scan 2.png<-d.md"));
}

TEST_F(UnlinkedTest, NotesThatAreNotEditableTextStillCount) {
  arrange({"u.png", "lat.pdf", "free.png"});
  // UTF-16 with a byte-order mark: "![](u.png) lat.pdf".
  std::string utf16 = "\xFF\xFE";
  // A zero byte after each ASCII character makes little-endian UTF-16, matching the mark above.
  for (char c : std::string("![](u.png) lat.pdf")) utf16 += std::string{c, '\0'};
  put("wide.md", utf16);
  // 0xC3 opens a two-byte sequence that the space breaks, and the length 15 takes in the literal's
  // closing NUL after its 14 bytes. The link still counts, so free.png is not in the answer.
  put("bad.md", std::string("\xC3 [[free.png]]", 15));
  EXPECT_THAT(unlinked(), ElementsAre("lat.pdf<-wide.md"));
}

TEST_F(UnlinkedTest, EmptyVaultsFileWindowsAndFailures) {
  // A folder with a note's name and a link to a missing file must bring neither an entry nor a
  // failure.
  arrange({"n.md/"});
  put("a.md", "[[x.pdf]]");
  EXPECT_THAT(unlinked(), IsEmpty());

  put("x.pdf", "X");
  put("y.pdf", "Y");
  put(".hidden/z.png", "Z");
  // A note gone between the listing and its read is passed over; any other failure ends the scan.
  fs.fail_path(FsOp::ReadFile, os("a.md"), ENOENT);
  // With a.md unread its link is lost, so x.pdf counts as unlinked until the note can be read
  // again below.
  EXPECT_THAT(unlinked(), ElementsAre("x.pdf", "y.pdf"));
  fs.clear();
  fs.fail_path(FsOp::ReadFile, os("a.md"), EIO);
  EXPECT_THAT(unlinked(), ElementsAre(::testing::StartsWith("입출력 오류: a.md")));
  fs.clear();
  EXPECT_THAT(unlinked(), ElementsAre("y.pdf"));

  make_file_window("a.md");
  EXPECT_THAT(unlinked(), ElementsAre(testing::kOutside));
}

// 300 notes allow up to (300 + 63) / 64 = 5 threads, so the merge of findings from several threads
// is tested where the machine has the cores.
TEST_F(UnlinkedTest, ManyNotesAreScannedAsOne) {
  std::vector<std::string> files;
  for (int i = 0; i < 300; ++i) files.push_back(fmt::format("f/{:03}.pdf", i));
  arrange(files);
  // Every note but the last links one file; mentions point at the earliest note.
  for (int i = 0; i < 299; ++i) put(fmt::format("n/{:03}.md", i), fmt::format("[[{:03}.pdf]] 299.pdf", i % 298 + 1));
  put("n/299.md", "nothing");
  // i % 298 + 1 runs from 1 to 298 and then gives 1 again, so files 000 and 299 get no link; only
  // 299 is named in the texts.
  EXPECT_THAT(unlinked(), ElementsAre("f/000.pdf", "f/299.pdf<-n/000.md"));
}

TEST(UnlinkedCandidates, ComparedByNameKey) {
  // Keys cover the whole path, ignoring case and whether the accent is composed: "other/image.png"
  // therefore stays a candidate.
  const std::unordered_set<std::string> linked = {name_key_of("Image.PNG"), name_key_of("docs/Cafe\xCC\x81.pdf")};
  EXPECT_FALSE(is_unlinked_candidate(linked, *parse_vault_path("image.png")));
  EXPECT_FALSE(is_unlinked_candidate(linked, *parse_vault_path("DOCS/caf\xC3\xA9.pdf")));
  EXPECT_TRUE(is_unlinked_candidate(linked, *parse_vault_path("other/image.png")));
  EXPECT_FALSE(is_unlinked_candidate(linked, *parse_vault_path("note.md")));
  EXPECT_FALSE(is_unlinked_candidate(linked, *parse_vault_path("x.canvas")));
  EXPECT_FALSE(is_unlinked_candidate(linked, *parse_vault_path(".assets/a.png")));
  EXPECT_FALSE(is_unlinked_candidate(linked, *parse_vault_path("README")));
}

TEST(AttachmentMentions, NeedlesExtensionsAndBoundaries) {
  // Case is kept here, so ".PNG" and ".png" are two entries; MentionIndex lower-cases its names
  // before it collects extensions.
  EXPECT_THAT(collect_name_extensions(std::vector<std::string>{"a.png", "b.tar.gz", "noext", "c.PNG", "d.png"}),
              ElementsAre(".PNG", ".gz", ".png"));
  const std::vector<VaultPath> paths = {*parse_vault_path("x/사진.png"), *parse_vault_path("a b.pdf"),
                                        *parse_vault_path("b.pdf"), *parse_vault_path("y/B.PDF")};
  const std::vector<std::pair<VaultPath, std::string>> notes = {
      {*parse_vault_path("1.md"), "옛사진.png"},       // a name inside a longer word still counts
      {*parse_vault_path("2.md"), "a%20b.pdf"},         // only the encoded form
      {*parse_vault_path("3.md"), "b.pdf a b.pdf"},
  };
  const auto mentions = index_attachment_mentions(paths, notes);
  // 3.md names three of these paths too, but the first note to name a path keeps it.
  EXPECT_EQ(mentions.size(), 4u);
  EXPECT_EQ(mentions.at(paths[0]).str(), "1.md");
  EXPECT_EQ(mentions.at(paths[1]).str(), "2.md");
  EXPECT_EQ(mentions.at(paths[2]).str(), "2.md");  // "a%20b.pdf" ends in "b.pdf"
  EXPECT_EQ(mentions.at(paths[3]).str(), "2.md");  // names are lower-cased, so "B.PDF" is "b.pdf"
  // The index copies the names it needs, so the temporary vector may end with this statement;
  // results are positions in it.
  const MentionIndex index(std::vector<VaultPath>{*parse_vault_path("진.png"), *parse_vault_path("z.gif")});
  // At ".gif" the five-byte length of "z.gif" would start on the last byte of "진", a continuation
  // byte, and is skipped.
  EXPECT_THAT(index.mentioned("사진.png 진.gif"), ElementsAre(0u));
  // ".gi " is not the extension, while "z.gifs" counts because nothing after the extension is
  // checked.
  EXPECT_THAT(index.mentioned("z.gi z.gifs"), ElementsAre(1u));
  EXPECT_THAT(index.mentioned(""), IsEmpty());
}

}  // namespace
}  // namespace mf
