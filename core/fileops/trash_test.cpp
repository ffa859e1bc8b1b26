/*
 * Sends notes and folders to both kinds of trash and compares the answer, the tree left in the
 * vault and the contents of a fake bin. The fixture swaps the session's storage for one connected
 * to that bin, so the same calls can be checked with either setting. Failures are injected into
 * the file system or the bin to show what is left when a step breaks off. The remaining tests
 * follow the session's document and its pending conflict through the calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::kIntoItself;
using testing::kOutside;
using testing::kResolve;


class TrashTest : public testing::FileopsFixture {
 protected:
  // The base SetUp has to run first, because it provides the session whose storage is replaced
  // here. The bin's folder lies beside the vault "v", not in it, so items in the bin never show up
  // in tree().
  void SetUp() override {
    FileopsFixture::SetUp();
    dir.mkdir("bin");
    // The session's storage hands items to a bin that really takes them away.
    auto storage = check_vault_folder(dir.at("v"), fs, moving_bin);
    ASSERT_TRUE(storage);
    s().storage = *storage;
  }

  // A success carries no value, so "ok" stands for it in the tables.
  static std::string answer(const WorkspaceResult<void>& result) { return result ? "ok" : error_text(result.error()); }

  // The bin's items relative to the vault.
  std::vector<std::string> binned() const {
    std::vector<std::string> out;
    const std::string root = dir.at("v") + "/";
    // An item remembers its full original path; cutting off the vault's path and the slash leaves
    // a form that compares with the `path` of a case.
    for (const auto& item : moving_bin.items()) out.push_back(item.original.substr(root.size()));
    return out;
  }

  // Tests make this same object fail and read its items, so it has to be the one that the
  // session's storage was given.
  FakeRecycleBin moving_bin{dir.at("bin")};
};

// Selects which of the two trash calls a table row makes.
enum class Op { Document, Folder };

// Shared by the tables for both kinds of trash. In `existing`, "/" at the end makes a folder and
// "!" a read-only file; `tree_after` is compared in order.
struct TrashCase {
  const char* label;
  std::vector<std::string> existing;
  Op op;
  std::string path;
  std::string answer;
  std::vector<std::string> tree_after;
};

TEST_F(TrashTest, VaultTrashNamesAndRefusals) {
  // The numbered rows follow the name tries: with report.md and "report 1.md" taken, the third try
  // gives "report 2.md". The refused rows show the order of steps through .trash/. For a single
  // read-only or missing file the folder has already been made when the rename fails, so it stays.
  // A read-only file inside a folder is found by the tree check before that, so no .trash/
  // appears.
  const std::vector<TrashCase> cases = {
      {"into a new .trash", {"notes/report.md"}, Op::Document, "notes/report.md", "ok",
       {".trash/", ".trash/report.md", "notes/"}},
      {"the name is taken", {"notes/report.md", ".trash/report.md"}, Op::Document, "notes/report.md", "ok",
       {".trash/", ".trash/report 1.md", ".trash/report.md", "notes/"}},
      {"numbers count on", {"report.md", ".trash/report.md", ".trash/report 1.md"}, Op::Document, "report.md", "ok",
       {".trash/", ".trash/report 1.md", ".trash/report 2.md", ".trash/report.md"}},
      {"a file without a dot", {"memo", ".trash/memo"}, Op::Document, "memo", "ok",
       {".trash/", ".trash/memo", ".trash/memo 1"}},
      {"a file whose only dot is first", {".env", ".trash/.env"}, Op::Document, ".env", "ok",
       {".trash/", ".trash/.env", ".trash/.env 1"}},
      {"only the last dot splits", {"a.tar.gz", ".trash/a.tar.gz"}, Op::Document, "a.tar.gz", "ok",
       {".trash/", ".trash/a.tar 1.gz", ".trash/a.tar.gz"}},
      {"any file, not only notes", {"pic.png"}, Op::Document, "pic.png", "ok", {".trash/", ".trash/pic.png"}},
      {"a folder", {"old/x.md"}, Op::Folder, "old", "ok", {".trash/", ".trash/old/", ".trash/old/x.md"}},
      {"a folder is never split", {"Draft 2.0/", ".trash/Draft 2.0/"}, Op::Folder, "Draft 2.0", "ok",
       {".trash/", ".trash/Draft 2.0 1/", ".trash/Draft 2.0/"}},
      {"a missing item", {}, Op::Document, "gone.md", "파일이나 폴더가 없습니다: gone.md", {".trash/"}},
      {"a read-only file", {"ro.md!"}, Op::Document, "ro.md", "읽기 전용 파일이라 바꾸지 않았습니다: ro.md",
       {".trash/", "ro.md"}},
      {"a read-only file inside the folder", {"f/a.md", "f/s/ro.md!"}, Op::Folder, "f",
       "읽기 전용 파일이라 바꾸지 않았습니다: f/s/ro.md", {"f/", "f/a.md", "f/s/", "f/s/ro.md"}},
      {"the root folder", {"a.md"}, Op::Folder, "", kIntoItself, {"a.md"}},
      {"the root as a document", {"a.md"}, Op::Document, "", kIntoItself, {"a.md"}},
  };
  for (const TrashCase& c : cases) {
    SCOPED_TRACE(c.label);
    arrange(c.existing);
    s().listing_cache = VaultScan{};
    // Refused rows must lose these caches too, even those for the root, because the vault change
    // begins before the root is looked at.
    set_stale_favorites();
    auto result = c.op == Op::Document ? trash_document_core(s(), vp(c.path)) : trash_folder_core(s(), vp(c.path));
    EXPECT_EQ(answer(result), c.answer);
    EXPECT_FALSE(s().listing_cache);
    EXPECT_FALSE(s().favorite_events);
    EXPECT_THAT(tree(), ElementsAreArray(c.tree_after));
  }
  // None of the rows switches to the system trash, so an item in the bin would mean that the
  // setting was ignored.
  EXPECT_THAT(moving_bin.items(), ElementsAre());
}

TEST_F(TrashTest, SystemTrashTakesTheItemAndMakesNoTrashFolder) {
  const std::vector<TrashCase> cases = {
      {"a note", {"notes/report.md"}, Op::Document, "notes/report.md", "ok", {"notes/"}},
      {"a folder", {"old/x.md", "old/s/"}, Op::Folder, "old", "ok", {}},
      {"a read-only file", {"ro.md!"}, Op::Document, "ro.md", "읽기 전용 파일이라 바꾸지 않았습니다: ro.md", {"ro.md"}},
      {"a read-only file inside the folder", {"f/ro.md!"}, Op::Folder, "f",
       "읽기 전용 파일이라 바꾸지 않았습니다: f/ro.md", {"f/", "f/ro.md"}},
      {"a missing item", {}, Op::Document, "gone.md", "파일이나 폴더가 없습니다: gone.md", {}},
  };
  // One bin collects the items of all rows, so it is compared once after the loop, in the order in
  // which the rows succeeded.
  std::vector<std::string> expected_bin;
  for (const TrashCase& c : cases) {
    SCOPED_TRACE(c.label);
    arrange(c.existing);
    use_system_trash();
    auto result = c.op == Op::Document ? trash_document_core(s(), vp(c.path)) : trash_folder_core(s(), vp(c.path));
    EXPECT_EQ(answer(result), c.answer);
    EXPECT_THAT(tree(), ElementsAreArray(c.tree_after));
    // Refused rows must add nothing to the bin.
    if (result) expected_bin.push_back(c.path);
  }
  EXPECT_THAT(binned(), ElementsAreArray(expected_bin));
}

TEST_F(TrashTest, ABinThatFailsLeavesTheItem) {
  put("n.md", "x");
  use_system_trash();
  moving_bin.fail_with("Trashing on system internal mounts is not supported");
  // The bin's failure has a message but no error number, hence "None" at the end of the text.
  EXPECT_EQ(answer(trash_document_core(s(), vp("n.md"))),
            "입출력 오류: n.md: Trashing on system internal mounts is not supported (OS 오류 None)");
  EXPECT_THAT(tree(), ElementsAre("n.md"));
}

TEST_F(TrashTest, AThousandTakenNamesRefuseTheTrash) {
  put("n.md", "x");
  mkdir(".trash");
  // Makes each rename report a taken name, which saves creating a thousand files.
  fs.fail_always(FsOp::RenameNoReplace, EEXIST);
  EXPECT_EQ(answer(trash_document_core(s(), vp("n.md"))), "같은 이름의 노트가 이미 있습니다: n.md");
  // One call for the plain name and 999 for the numbered ones. The error then names the note
  // itself, not the last name tried.
  EXPECT_EQ(fs.calls(FsOp::RenameNoReplace), 1000u);
  EXPECT_THAT(tree(), ElementsAre(".trash/", "n.md"));
}

TEST_F(TrashTest, TrashFolderFailuresAreMapped) {
  put("n.md", "x");
  // The folder that cannot be made is .trash, so the error names it and the rename is never
  // reached.
  fs.fail_nth(FsOp::Mkdir, 1, EIO);
  EXPECT_EQ(answer(trash_document_core(s(), vp("n.md"))), "입출력 오류: .trash: Input/output error (OS 오류 Some(5))");
  EXPECT_THAT(tree(), ElementsAre("n.md"));
  // Lifts the planned failures so that the next call can make .trash and get as far as the rename.
  fs.clear();
  // Only a taken name leads to another try. A busy file ends the loop at once, so no "n 1.md" is
  // attempted, and the new .trash/ stays behind.
  fs.fail_nth(FsOp::RenameNoReplace, 1, EBUSY);
  EXPECT_EQ(answer(trash_document_core(s(), vp("n.md"))),
            "다른 프로그램이 파일을 사용 중입니다. 잠시 후 다시 해 보세요: n.md");
  EXPECT_THAT(tree(), ElementsAre(".trash/", "n.md"));
}

TEST_F(TrashTest, TrashingTheOpenNoteEndsTheDocument) {
  open("n.md", "x");
  put("other.md", "y");
  // Trashing another note must leave the open document alone; only the second call, for n.md
  // itself, ends it.
  ASSERT_EQ(answer(trash_document_core(s(), vp("other.md"))), "ok");
  EXPECT_EQ(s().document->path.str(), "n.md");
  ASSERT_EQ(answer(trash_document_core(s(), vp("n.md"))), "ok");
  EXPECT_FALSE(s().document);
  EXPECT_EQ(s().doc_state, DocState::NoDocument);
  EXPECT_THAT(tree(), ElementsAre(".trash/", ".trash/n.md", ".trash/other.md"));
}

TEST_F(TrashTest, TheOpenNotesConflictRefusesOnlyWhatWouldRemoveIt) {
  open("f/n.md", "x");
  put("f/other.md", "y");
  // "fg" begins with the same letter as the open note's folder "f" but is not inside it, so the
  // conflict must not block it.
  put("fg/z.md", "z");
  add_conflict();
  EXPECT_EQ(answer(trash_document_core(s(), vp("f/n.md"))), kResolve);
  EXPECT_EQ(answer(trash_folder_core(s(), vp("f"))), kResolve);
  // Lying in the same folder as the open note is no reason to refuse: a document call compares the
  // exact path only.
  EXPECT_EQ(answer(trash_document_core(s(), vp("f/other.md"))), "ok");
  EXPECT_EQ(answer(trash_folder_core(s(), vp("fg"))), "ok");
  EXPECT_TRUE(s().document);
  EXPECT_TRUE(s().pending_conflict);
  EXPECT_THAT(tree(), ElementsAre(".trash/", ".trash/fg/", ".trash/fg/z.md", ".trash/other.md", "f/", "f/n.md"));
}

TEST_F(TrashTest, TrashingTheFolderOfTheOpenNote) {
  open("f/s/n.md", "x");
  put("f/ro.md", "ro");
  set_read_only("f/ro.md");
  EXPECT_EQ(answer(trash_folder_core(s(), vp("f"))), "읽기 전용 파일이라 바꾸지 않았습니다: f/ro.md");
  // The refusal comes before the move, so the document stays open at its old path.
  EXPECT_EQ(s().document->path.str(), "f/s/n.md");
  ::chmod(os("f/ro.md").c_str(), 0644);
  // The same call succeeds once the file is writable, and it takes the whole folder, so the first
  // attempt had moved nothing.
  EXPECT_EQ(answer(trash_folder_core(s(), vp("f"))), "ok");
  EXPECT_FALSE(s().document);
  EXPECT_THAT(tree(), ElementsAre(".trash/", ".trash/f/", ".trash/f/ro.md", ".trash/f/s/", ".trash/f/s/n.md"));
}

TEST_F(TrashTest, AFileWindowRefusesTrashing) {
  put("single.md", "x");
  make_file_window("single.md");
  set_stale_favorites();
  EXPECT_EQ(answer(trash_document_core(s(), vp("single.md"))), "서재 밖 파일 창에서는 할 수 없습니다");
  EXPECT_FALSE(s().favorite_events);
  // The root would normally be refused as a move into itself. The window's refusal wins because
  // beginning the vault change comes before the root check.
  EXPECT_EQ(answer(trash_folder_core(s(), vp(""))), "서재 밖 파일 창에서는 할 수 없습니다");
  EXPECT_THAT(tree(), ElementsAre("single.md"));
}

}  // namespace
}  // namespace mf
