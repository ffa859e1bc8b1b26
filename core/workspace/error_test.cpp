/*
 * Checks the error texts, the translation of storage errors, and folder creation including its
 * failures. The first two parts compare tables of errors with exact texts. The folder tests run on
 * a temporary directory through a file system double that counts calls, fails a chosen one or runs
 * a hook during it, which makes races and I/O failures repeatable.
 */
#include "core/workspace/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

using WK = WorkspaceError::Kind;

VaultPath vp(std::string_view text) { return parse_vault_path(text).value(); }

TEST(WorkspaceErrorText, EveryVariant) {
  NameError colon;
  colon.kind = NameError::Kind::InvalidChar;
  colon.character = ":";
  struct Case {
    WorkspaceError error;
    std::string text;
  };
  // The name error's expected text is computed with its own error_text, so that row checks the
  // delegation and not the wording.
  const Case cases[] = {
      {WorkspaceError::from_name(colon), error_text(colon)},
      {WorkspaceError::already_exists("a.md"), "같은 이름의 노트가 이미 있습니다: a.md"},
      {WorkspaceError::not_found("a.md"), "파일이나 폴더가 없습니다: a.md"},
      {WorkspaceError::read_only("a.md"), "읽기 전용 파일이라 바꾸지 않았습니다: a.md"},
      {WorkspaceError::in_use("a.md"), "다른 프로그램이 파일을 사용 중입니다. 잠시 후 다시 해 보세요: a.md"},
      {WorkspaceError::outside_vault(), "서재 밖 파일 창에서는 할 수 없습니다"},
      {WorkspaceError::move_into_itself(), "폴더를 자기 자신이나 그 안으로 옮길 수 없습니다"},
      {WorkspaceError::attachments_only(), "첨부 파일만 옮기거나 이름을 바꿀 수 있습니다 (노트·숨김 파일은 안 됨)"},
      {WorkspaceError::resolve_conflict_first(),
       "충돌을 먼저 해결하세요 (디스크 버전 다시 읽기 또는 내 버전으로 저장)"},
      {WorkspaceError::from_storage(StorageError::cannot_modify("a.md")),
       "이 저장소는 기존 파일을 수정하지 않는다: a.md"},
      {WorkspaceError::from_path(parse_vault_path("/a").error()),
       "잘못된 경로: 절대 경로는 VaultPath가 될 수 없다: /a"},
      {WorkspaceError::cannot_open("파일이 없다: a.md"), "문서를 열지 못했습니다: 파일이 없다: a.md"},
      {WorkspaceError::annotation_mismatch(), "첨삭할 글의 위치가 맞지 않습니다. 글을 다시 골라 주세요"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(c.error), c.text);
    EXPECT_EQ(display_workspace_error(c.error), c.text);
  }
}

TEST(MapStorageError, WorkspaceTextsForTheFourCommonCases) {
  struct Case {
    StorageError in;
    std::string text;
  };
  // Only the NotFound with an empty path picks up the fallback. The code 16 given to in_use does
  // not appear in its text, while the I/O error keeps its code, and its row expects EIO to be 5.
  const Case cases[] = {
      {StorageError::not_found("a.md"), "파일이나 폴더가 없습니다: a.md"},
      {StorageError::not_found(""), "파일이나 폴더가 없습니다: fallback/x.md"},
      {StorageError::already_exists("a.md"), "같은 이름의 노트가 이미 있습니다: a.md"},
      {StorageError::read_only("a.md"), "읽기 전용 파일이라 바꾸지 않았습니다: a.md"},
      {StorageError::in_use("a.md", 16), "다른 프로그램이 파일을 사용 중입니다. 잠시 후 다시 해 보세요: a.md"},
      {StorageError::cannot_modify("a.md"), "이 저장소는 기존 파일을 수정하지 않는다: a.md"},
      {StorageError::invalid_path("x"), "잘못된 경로: x"},
      {StorageError::io("a.md", "Input/output error", EIO), "입출력 오류: a.md: Input/output error (OS 오류 Some(5))"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(map_storage_error(c.in, "fallback/x.md")), c.text);
  // Compares the wrapped error as a whole, since equal texts alone would not prove that every
  // field survived.
  EXPECT_EQ(map_storage_error(StorageError::io("a.md", "m", 5), "x").storage, StorageError::io("a.md", "m", 5));
}

class EnsureFolderTest : public ::testing::Test {
 protected:
  TempDir dir;
  FaultFs fs;
  FakeRecycleBin bin;
  // The comma expression creates the folder "v" before it is checked. Members are initialized in
  // declaration order, so dir, fs and bin must stay declared above storage.
  VaultStorage storage = (dir.mkdir("v"), check_vault_folder(dir.at("v"), fs, bin).value());
};

TEST_F(EnsureFolderTest, CreatesMissingParentsOnce) {
  ASSERT_TRUE(ensure_folder(storage, vp("a/b/c")));
  EXPECT_TRUE(dir.exists("v/a/b/c"));
  // One Mkdir for each of "a", "a/b" and "a/b/c"; the count stays at three on the second call
  // because listing "a/b/c" succeeds at once.
  EXPECT_EQ(fs.calls(FsOp::Mkdir), 3u);
  ASSERT_TRUE(ensure_folder(storage, vp("a/b/c")));
  EXPECT_EQ(fs.calls(FsOp::Mkdir), 3u) << "a second call changes nothing";
  ASSERT_TRUE(ensure_folder(storage, VaultPath()));
}

TEST_F(EnsureFolderTest, AFileInTheWayIsAlreadyExists) {
  dir.write("v/a", "a file");
  // For "a/b" the failure arises while the parent is ensured, so both requests report "a".
  for (const char* folder : {"a", "a/b"}) {
    auto ensured = ensure_folder(storage, vp(folder));
    ASSERT_FALSE(ensured) << folder;
    EXPECT_EQ(error_text(ensured.error()), "같은 이름의 노트가 이미 있습니다: a");
  }
  EXPECT_EQ(dir.read("v/a"), "a file");
}

TEST_F(EnsureFolderTest, AFolderMadeMeanwhileIsFine) {
  // The folder appears during the Mkdir call, after the first listing found nothing, which is the
  // case the second listing in ensure_folder exists for.
  fs.hook(FsOp::Mkdir, [&](const FsCall&) { dir.mkdir("v/a"); });
  ASSERT_TRUE(ensure_folder(storage, vp("a")));
  EXPECT_TRUE(dir.exists("v/a"));
}

TEST_F(EnsureFolderTest, OtherFailuresAreWrapped) {
  // The first Mkdir is the one for the parent "a", so the error names "a" although "a/b" was asked
  // for.
  fs.fail_nth(FsOp::Mkdir, 1, EIO);
  auto ensured = ensure_folder(storage, vp("a/b"));
  ASSERT_FALSE(ensured);
  EXPECT_EQ(ensured.error().kind, WK::Storage);
  EXPECT_EQ(error_text(ensured.error()), "입출력 오류: a: Input/output error (OS 오류 Some(5))");
  EXPECT_FALSE(dir.exists("v/a"));

  // Works on a copy, so the restriction does not reach the fixture's own storage. With it, "x" is
  // refused, yet folders under ".mirefolio" can still be created, missing parent included.
  VaultStorage restricted = storage;
  restricted.set_whole_vault(false);
  EXPECT_EQ(error_text(ensure_folder(restricted, vp("x")).error()), "이 저장소는 기존 파일을 수정하지 않는다: x");
  EXPECT_TRUE(ensure_folder(restricted, vp(".mirefolio/favorites")));
  EXPECT_TRUE(dir.exists("v/.mirefolio/favorites"));
}

}  // namespace
}  // namespace mf
