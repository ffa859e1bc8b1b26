/*
 * Runs duplicate_document_core, copy_in_core and write_unique_file against the fixture's files and
 * compares the answer, the resulting tree and the bytes. Outcomes and refusals sit in tables,
 * where one string holds either the new path or the error text. Other tests make file system calls
 * fail through `fs`, to reach a full disk, a used-up series and a name taken at the last moment.
 * Injected failures stay in force until they are used up or cleared, so fs.clear() separates the
 * steps of a test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class CopyTest : public testing::FileopsFixture {
 protected:
  // Folds success and failure into one string, so a table needs a single expected column and a
  // surprise error shows its text.
  template <class T>
  static std::string answer(const WorkspaceResult<T>& result) {
    return result ? std::string(*result) : error_text(result.error());
  }
};

// Each row arranges its own files, duplicates one path, and checks the answer and the whole tree,
// so that a refusal which leaves something behind fails too. In the row with a folder named "Ideas
// (2).md/", the create rather than the note listing has to reject the name.
TEST_F(CopyTest, DuplicateOutcomesAndRefusals) {
  struct Case {
    const char* label;
    std::vector<std::string> existing;
    std::string path;
    std::string answer;
    std::vector<std::string> tree_after;
  };
  const std::vector<Case> cases = {
      {"first copy", {"f/Ideas.md"}, "f/Ideas.md", "f/Ideas (2).md", {"f/", "f/Ideas (2).md", "f/Ideas.md"}},
      {"at the root", {"Ideas.md"}, "Ideas.md", "Ideas (2).md", {"Ideas (2).md", "Ideas.md"}},
      {"a listed copy of another case is skipped",
       {"Ideas.md", "ideas (2).MD"}, "Ideas.md", "Ideas (3).md", {"Ideas (3).md", "Ideas.md", "ideas (2).MD"}},
      {"an unlisted file of that name is skipped, never replaced",
       {"Ideas.md", "Ideas (2).md/"}, "Ideas.md", "Ideas (3).md", {"Ideas (2).md/", "Ideas (3).md", "Ideas.md"}},
      {"a note of .md only", {".md"}, ".md", " (2).md", {" (2).md", ".md"}},
      {"missing source", {}, "gone.md", "파일이나 폴더가 없습니다: gone.md", {}},
      {"a name too long for a numbered title",
       {std::string(199, 'x') + ".md"}, std::string(199, 'x') + ".md", "이름이 너무 깁니다 (203자, 200자까지)",
       {std::string(199, 'x') + ".md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arrange(c.existing);
    // Plants a cached listing so that the check below can see the call drop it. That is expected
    // in the failing rows as well.
    s().listing_cache = VaultScan{};
    auto copied = duplicate_document_core(s(), vp(c.path));
    EXPECT_EQ(answer(copied), c.answer);
    EXPECT_FALSE(s().listing_cache);
    EXPECT_THAT(tree(), ElementsAreArray(c.tree_after));
    if (copied) {
      EXPECT_EQ(get(*copied), get(c.path));
    }
  }
}

// The bytes hold a byte order mark and all three line ending styles, so any decoding or
// normalizing on the way would change them.
TEST_F(CopyTest, DuplicatesCopyTheBytesAsTheyAreAndCountOn) {
  const std::string bytes = "\xEF\xBB\xBF" "a\r\nb\rc\n";
  put("Ideas.md", bytes);
  open("Ideas.md", bytes);
  // Duplicating the same source again finds "(2)" taken and moves on to "(3)"; numbers are not
  // nested as "(2) (2)".
  EXPECT_EQ(answer(duplicate_document_core(s(), vp("Ideas.md"))), "Ideas (2).md");
  EXPECT_EQ(answer(duplicate_document_core(s(), vp("Ideas.md"))), "Ideas (3).md");
  EXPECT_EQ(get("Ideas (2).md"), bytes);
  EXPECT_EQ(get("Ideas (3).md"), bytes);
  EXPECT_EQ(s().document->path.str(), "Ideas.md");  // the copy is not opened
}

// The stem loses its last three bytes whatever they are. These names put the cut before ".md",
// before a whole character and inside one; only the last gives an empty stem.
TEST_F(CopyTest, AStemThatWouldEndInsideACharacterIsEmpty) {
  put("가.md", "x");  // 3 bytes of Hangul, then ".md"
  EXPECT_EQ(answer(duplicate_document_core(s(), vp("가.md"))), "가 (2).md");
  put("ab가", "y");  // no ".md": the last three bytes are the character itself
  EXPECT_EQ(answer(duplicate_document_core(s(), vp("ab가"))), "ab (2).md");
  put("a가x", "z");  // the cut falls after the character's first byte
  EXPECT_EQ(answer(duplicate_document_core(s(), vp("a가x"))), " (2).md");
}

TEST_F(CopyTest, DuplicateFailures) {
  put("n.md", "x");
  // A full disk is not a taken name, so the first failed create ends the search and no second
  // number is tried.
  fs.fail_nth(FsOp::CreateExclusive, 1, ENOSPC);
  EXPECT_EQ(answer(duplicate_document_core(s(), vp("n.md"))),
            "입출력 오류: n (2).md: No space left on device (OS 오류 Some(28))");
  EXPECT_THAT(tree(), ElementsAre("n.md"));
  fs.clear();

  // The counter runs on from the calls above, so the test compares a difference.
  const std::size_t before = fs.calls(FsOp::CreateExclusive);
  fs.fail_always(FsOp::CreateExclusive, EEXIST);
  EXPECT_EQ(answer(duplicate_document_core(s(), vp("n.md"))), "같은 이름의 노트가 이미 있습니다: n.md");
  // With every create reporting a taken name, the numbers 2 to 999 are each tried once.
  EXPECT_EQ(fs.calls(FsOp::CreateExclusive) - before, 998u);
  fs.clear();

  // The source is read before the folder listing, so this failure comes after a good read and must
  // still leave no copy.
  fs.fail_nth(FsOp::ReadDir, 1, EIO);
  EXPECT_EQ(answer(duplicate_document_core(s(), vp("n.md"))), "입출력 오류: : Input/output error (OS 오류 Some(5))");
  EXPECT_THAT(tree(), ElementsAre("n.md"));
}

// Rows cover where the name comes from, how it is numbered and what is refused. "Meeting.md" meets
// the listed "meeting.md" and is numbered, whereas "photo.png" beside "Photo.png" is not, because
// only notes are compared by name key. In "a.tar.gz" the number goes before the last extension,
// giving "a.tar 2.gz".
TEST_F(CopyTest, CopyInOutcomesAndRefusals) {
  struct Case {
    const char* label;
    std::vector<std::string> existing;
    std::string dir, name;
    std::string answer;
    std::vector<std::string> tree_after;
  };
  const std::vector<Case> cases = {
      {"own name", {"in/"}, "in", "report.pdf", "in/report.pdf", {"in/", "in/report.pdf"}},
      {"taken on disk", {"in/report.pdf"}, "in", "report.pdf", "in/report 2.pdf", {"in/", "in/report 2.pdf", "in/report.pdf"}},
      {"another letter case is another file", {"Photo.png"}, "", "photo.png", "photo.png", {"Photo.png", "photo.png"}},
      {"a listed note of that name key", {"meeting.md"}, "", "Meeting.md", "Meeting 2.md", {"Meeting 2.md", "meeting.md"}},
      {"a note elsewhere does not count", {"x/meeting.md"}, "", "Meeting.md", "Meeting.md",
       {"Meeting.md", "x/", "x/meeting.md"}},
      {"a windows path gives its last part", {}, "", "C:\\temp\\photo.png", "photo.png", {"photo.png"}},
      {"a slash path gives its last part", {}, "", " /home/u/memo ", "memo", {"memo"}},
      {"no extension", {"memo"}, "", "memo", "memo 2", {"memo", "memo 2"}},
      {"only the last dot splits", {"a.tar.gz"}, "", "a.tar.gz", "a.tar 2.gz", {"a.tar 2.gz", "a.tar.gz"}},
      {"a hidden name", {}, "", ".env", "잘못된 경로: 이 이름의 파일은 넣지 않습니다: .env", {}},
      {"an empty name", {}, "", "  ", "잘못된 경로: 이 이름의 파일은 넣지 않습니다: ", {}},
      {"a name with a colon", {}, "", "a:b", "잘못된 경로: 이 이름의 파일은 넣지 않습니다: a:b", {}},
      {"a hidden folder", {"notes/.cache/"}, "notes/.cache", "x.png", "잘못된 경로: 점으로 시작하는 폴더에는 넣지 않습니다: notes/.cache",
       {"notes/", "notes/.cache/"}},
      {"a missing folder", {}, "nope", "x.png", "파일이나 폴더가 없습니다: nope", {}},
      {"a file as the folder", {"f"}, "f", "x.png", "파일이나 폴더가 없습니다: f", {"f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arrange(c.existing);
    s().listing_cache = VaultScan{};
    auto written = copy_in_core(s(), vp(c.dir), c.name, "BYTES");
    EXPECT_EQ(answer(written), c.answer);
    EXPECT_FALSE(s().listing_cache);
    EXPECT_THAT(tree(), ElementsAreArray(c.tree_after));
    if (written) {
      EXPECT_EQ(get(*written), "BYTES");
    }
  }
}

TEST_F(CopyTest, CopyInUsesUpItsSeries) {
  put("p.png", "1");
  fs.fail_always(FsOp::CreateExclusive, EEXIST);
  EXPECT_EQ(answer(copy_in_core(s(), vp(""), "p.png", "x")), "같은 이름의 노트가 이미 있습니다: p.png");
  // One more than for duplicates, since number 1, the plain name, is tried as well.
  EXPECT_EQ(fs.calls(FsOp::CreateExclusive), 999u);
  fs.clear();
  // A busy file is reported at once under the name being tried, and no further number is used.
  fs.fail_nth(FsOp::CreateExclusive, 1, EBUSY);
  EXPECT_EQ(answer(copy_in_core(s(), vp(""), "q.png", "x")),
            "다른 프로그램이 파일을 사용 중입니다. 잠시 후 다시 해 보세요: q.png");
  EXPECT_THAT(tree(), ElementsAre("p.png"));
}

TEST_F(CopyTest, ANameTakenBetweenListingAndCreateIsSkipped) {
  // Another program creates the candidate just before the create.
  bool done = false;
  // The hook takes the name just before the first create only; without `done` it would take each
  // following candidate too. It goes through default_fs(), so its own create does not run the hook
  // again.
  fs.hook(FsOp::CreateExclusive, [&](const FsCall& call) {
    if (done) return;
    done = true;
    if (auto fd = default_fs().create_exclusive(call.path)) (void)default_fs().close(*fd);
  });
  EXPECT_EQ(answer(copy_in_core(s(), vp(""), "n.md", "mine")), "n 2.md");
  // The other program's empty file is left as it was, and the bytes went under the next number.
  EXPECT_EQ(get("n.md"), "");
  EXPECT_EQ(get("n 2.md"), "mine");
}

TEST_F(CopyTest, WriteUniqueFileHonoursItsRange) {
  put("a 3.txt", "");
  // The range 3 to 5 covers only 3 and 4. The first call finds 3 on disk and writes 4; the second
  // finds both taken and returns success with an empty optional, not an error.
  auto written = write_unique_file(s(), vp(""), {"a", ".txt"}, "x", NoteNames{}, 3, 5);
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)->str(), "a 4.txt");
  auto none = write_unique_file(s(), vp(""), {"a", ".txt"}, "x", NoteNames{}, 3, 5);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_THAT(tree(), ElementsAre("a 3.txt", "a 4.txt"));
}

// Both entry points refuse a window opened on a single file and leave the tree untouched, even
// though the source note exists.
TEST_F(CopyTest, AFileWindowRefusesBoth) {
  put("single.md", "x");
  make_file_window("single.md");
  EXPECT_EQ(answer(duplicate_document_core(s(), vp("single.md"))), "서재 밖 파일 창에서는 할 수 없습니다");
  EXPECT_EQ(answer(copy_in_core(s(), vp(""), "p.png", "x")), "서재 밖 파일 창에서는 할 수 없습니다");
  EXPECT_THAT(tree(), ElementsAre("single.md"));
}

}  // namespace
}  // namespace mf
