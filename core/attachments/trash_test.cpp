/*
 * Runs the trashing calls on a fixture vault and compares their answers and the tree left behind.
 * Refusals are matched by their full user-facing text, so a changed wording fails here just as a
 * changed rule does. The cases lead from the path check alone, through trashing one picked file,
 * to lists in which some entries are refused, a move fails, or the session is a file window.
 */
#include "core/attachments/trash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string kAttachmentsOnly = "첨부 파일만 옮기거나 이름을 바꿀 수 있습니다 (노트·숨김 파일은 안 됨)";

class AttachmentTrashTest : public testing::FileopsFixture {
 protected:
  static std::string answer(const WorkspaceResult<void>& result) { return result ? "ok" : error_text(result.error()); }
  std::vector<VaultPath> paths(std::initializer_list<std::string_view> texts) {
    std::vector<VaultPath> out;
    for (std::string_view text : texts) out.push_back(vp(text));
    return out;
  }
  std::vector<UnlinkedAttachment> unlinked(std::initializer_list<std::string_view> texts) {
    std::vector<UnlinkedAttachment> out;
    for (std::string_view text : texts) out.push_back({vp(text), std::nullopt});
    return out;
  }
  // A failure becomes a list holding just its text, so a wrong outcome shows up in the matcher's
  // message.
  static std::vector<std::string> texts(const WorkspaceResult<std::vector<VaultPath>>& kept) {
    if (!kept) return {error_text(kept.error())};
    std::vector<std::string> out;
    for (const VaultPath& path : *kept) out.push_back(path.str());
    return out;
  }
};

TEST_F(AttachmentTrashTest, OnlyExistingWritableAttachmentsPass) {
  // A trailing "!" arranges a read-only file and a trailing "/" a folder.
  arrange({"a/x.png", "a/r.pdf!", "n.md", "README", "x.canvas", "sub/"});
  put(".hidden/h.png", "h");
  struct Case {
    std::string path, answer;
  };
  // "a/.x.png" is not on disk, yet it gets the kind refusal and not the missing-file one: the name
  // is judged before existence.
  const std::vector<Case> cases = {
      {"a/x.png", "ok"},
      {"", kAttachmentsOnly},
      {"n.md", kAttachmentsOnly},
      {"README", kAttachmentsOnly},
      {"x.canvas", kAttachmentsOnly},
      {".hidden/h.png", kAttachmentsOnly},
      {"a/.x.png", kAttachmentsOnly},
      {"a/gone.png", "파일이나 폴더가 없습니다: a/gone.png"},
      {"a/r.pdf", "읽기 전용 파일이라 바꾸지 않았습니다: a/r.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(check_attachment_path(s().storage, vp(c.path))), c.answer) << c.path;
}

TEST_F(AttachmentTrashTest, TrashAttachmentMovesIntoTheVaultTrash) {
  arrange({"a/x.png", "n.md"});
  // An empty scan stands in the cache so that its removal can be seen; even the refused note below
  // must leave the cache dropped.
  s().listing_cache = VaultScan{};
  EXPECT_EQ(answer(trash_attachment_file(s(), vp("n.md"))), kAttachmentsOnly);
  EXPECT_FALSE(s().listing_cache);
  EXPECT_EQ(answer(trash_attachment_file(s(), vp("a/x.png"))), "ok");
  EXPECT_THAT(tree(), ElementsAre(".trash/", ".trash/x.png", "a/", "n.md"));
  EXPECT_EQ(get(".trash/x.png"), "text of a/x.png");

  make_file_window("n.md");
  // The file exists and is an attachment, so the refusal can come only from the window's kind.
  put("b.png", "b");
  EXPECT_EQ(answer(trash_attachment_file(s(), vp("b.png"))), testing::kOutside);
  EXPECT_TRUE(has("b.png"));
}

TEST_F(AttachmentTrashTest, TrashUnlinkedKeepsWhatIsNoLongerUnlinked) {
  arrange({"a.png", "b.pdf", "c.png!", "d.gif", "n.md"});
  s().listing_cache = VaultScan{};
  // d.gif follows three refused entries and is still trashed: a refused path is handed back and
  // the call goes on, unlike after a failed move.
  auto kept = trash_unlinked_paths(s(), paths({"a.png", "b.pdf", "c.png", "a.png", "d.gif", "n.md"}),
                                   unlinked({"a.png", "c.png", "d.gif", "n.md"}));
  // b.pdf is linked now, c.png read-only, the second a.png gone, and a note is no attachment.
  EXPECT_THAT(texts(kept), ElementsAre("b.pdf", "c.png", "a.png", "n.md"));
  EXPECT_FALSE(s().listing_cache);
  EXPECT_THAT(tree(), ElementsAre(".trash/", ".trash/a.png", ".trash/d.gif", "b.pdf", "c.png", "n.md"));

  EXPECT_THAT(texts(trash_unlinked_paths(s(), {}, unlinked({"b.pdf"}))), ::testing::IsEmpty());
  // With nothing unlinked, the whole request comes back and b.pdf stays where it is.
  EXPECT_THAT(texts(trash_unlinked_paths(s(), paths({"b.pdf"}), {})), ElementsAre("b.pdf"));
}

TEST_F(AttachmentTrashTest, ATrashFailureEndsTheCallAfterWhatWasTrashed) {
  arrange({"a.png", "b.png", "c.png"});
  // The second move into .trash fails.
  fs.fail_nth(FsOp::RenameNoReplace, 2, EIO);
  auto failed = trash_unlinked_paths(s(), paths({"a.png", "b.png", "c.png"}), unlinked({"a.png", "b.png", "c.png"}));
  fs.clear();
  // The caller gets the error alone, without a list of kept paths; that a.png has moved shows only
  // in the tree, and c.png is not tried.
  ASSERT_FALSE(failed);
  EXPECT_THAT(error_text(failed.error()), ::testing::StartsWith("입출력 오류: "));
  EXPECT_THAT(tree(), ElementsAre(".trash/", ".trash/a.png", "b.png", "c.png"));
}

TEST_F(AttachmentTrashTest, AFileWindowTrashesNothing) {
  arrange({"a.png", "n.md"});
  make_file_window("n.md");
  // a.png is both requested and unlinked, so the window is the one reason left, and it gives an
  // error instead of a list of kept paths.
  EXPECT_THAT(texts(trash_unlinked_paths(s(), paths({"a.png"}), unlinked({"a.png"}))), ElementsAre(testing::kOutside));
  EXPECT_TRUE(has("a.png"));
}

}  // namespace
}  // namespace mf
