/*
 * Checks note creation, template listing and folder creation against a real temporary vault,
 * comparing both the answer and what is left on disk. Tables that need starting files rebuild the
 * vault for each row, run one operation on the session, then compare the resulting path or the
 * exact error text and the sorted tree. Failures of single file-system calls are injected through
 * `fs` by kind of call and position, so those numbers depend on the order in which an operation
 * touches the disk. The open document, a pending conflict and the listing cache are planted
 * beforehand to see whether they survive.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class CreateTest : public testing::FileopsFixture {};

// Spelled as separate jamo of three UTF-8 bytes each, so it differs byte for byte from the
// composed literal in the table below. The two collide only if names are compared by a normalised
// key.
constexpr const char* kNfdHangul = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xB3\xE1\x86\xAF";  // 한글

// Success and refusal share one table: `answer` is compared with the new path or the error text,
// whichever came back. Refusals quote the spelling that was asked for, so "IDEA" against
// notes/idea.md reports notes/IDEA.md.
TEST_F(CreateTest, CreateDocumentOutcomesAndRefusals) {
  struct Case {
    const char* label;
    std::vector<std::string> existing;
    std::string folder;
    std::string title;
    std::string answer;  // the new path, or the error text
    // Listed in the order tree() sorts, which is by bytes: "IDEA.md" comes before "notes/", and a
    // folder before its contents.
    std::vector<std::string> tree_after;
  };
  const std::vector<Case> cases = {
      {"title with .md", {}, "", "Idea.md", "Idea.md", {"Idea.md"}},
      {"title trimmed", {}, "", "  Idea \t", "Idea.md", {"Idea.md"}},
      {"into a folder", {"notes/a.md"}, "notes", "Plan", "notes/Plan.md", {"notes/", "notes/Plan.md", "notes/a.md"}},
      {"same name key in the folder",
       {"notes/idea.md"}, "notes", "IDEA", "같은 이름의 노트가 이미 있습니다: notes/IDEA.md", {"notes/", "notes/idea.md"}},
      {"same name in another folder", {"notes/idea.md"}, "", "IDEA", "IDEA.md", {"IDEA.md", "notes/", "notes/idea.md"}},
      {"decomposed against composed", {"한글.md"}, "", kNfdHangul,
       std::string("같은 이름의 노트가 이미 있습니다: ") + kNfdHangul + ".md", {"한글.md"}},
      {"a hidden note does not block", {".trash/x.md"}, "", "x", "x.md", {".trash/", ".trash/x.md", "x.md"}},
      {"bad title", {}, "", "a/b", "이름에 쓸 수 없는 문자 '/'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)", {}},
      {"empty title", {}, "", " .md ", "이름이 비어 있습니다", {}},
      {"missing folder", {}, "nope", "x", "파일이나 폴더가 없습니다: nope/x.md", {}},
      {"a folder of that name", {"x.md/in.md"}, "", "x", "같은 이름의 노트가 이미 있습니다: x.md", {"x.md/", "x.md/in.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arrange(c.existing);
    // An empty scan is planted so that the check after the call can tell a dropped cache from one
    // that was never filled. Refused rows must drop it too.
    s().listing_cache = VaultScan{};

    auto made = create_document_core(s(), vp(c.folder), c.title);
    EXPECT_EQ(made ? made->path : failure(made), c.answer);
    EXPECT_FALSE(s().listing_cache);
    EXPECT_THAT(tree(), ElementsAreArray(c.tree_after));
    // arrange() dropped the session's document, so a document found here was opened by the call
    // itself.
    if (made) {
      EXPECT_EQ(get(made->path), "");
      EXPECT_EQ(made->text, "");
      EXPECT_EQ(made->read_only, std::nullopt);
      ASSERT_TRUE(s().document);
      EXPECT_EQ(s().document->path.str(), made->path);
      EXPECT_EQ(s().doc_state, DocState::Loaded);
    }
  }
}

// Creation does not refuse over an unresolved conflict, unlike renaming the open note: the
// conflict goes away with the document it belonged to, and the old file keeps its bytes.
TEST_F(CreateTest, ANewNoteReplacesTheOpenDocumentAndItsConflict) {
  open("old.md", "old text");
  add_conflict();
  auto made = create_document_core(s(), vp(""), "new");
  ASSERT_TRUE(made) << failure(made);
  EXPECT_EQ(s().document->path.str(), "new.md");
  EXPECT_FALSE(s().pending_conflict);
  EXPECT_EQ(get("old.md"), "old text");
}

// "NEW" and new.md share a name key, so the refusal comes before the session's document is
// touched.
TEST_F(CreateTest, ARefusedNoteLeavesTheOpenDocument) {
  open("old.md", "old text");
  put("new.md", "x");
  auto made = create_document_core(s(), vp(""), "NEW");
  EXPECT_EQ(failure(made), "같은 이름의 노트가 이미 있습니다: NEW.md");
  EXPECT_EQ(s().document->path.str(), "old.md");
}

// The vault is empty, so the name check passes and the error comes from the exclusive create
// itself. EEXIST there must read like an ordinary name clash, as when another program makes the
// file just after the check.
TEST_F(CreateTest, ACreateFailureIsMappedAndLeavesNoFile) {
  struct Case {
    int err;
    std::string text;
  };
  const Case cases[] = {
      {EEXIST, "같은 이름의 노트가 이미 있습니다: n.md"},
      {EBUSY, "다른 프로그램이 파일을 사용 중입니다. 잠시 후 다시 해 보세요: n.md"},
      {EIO, "입출력 오류: n.md: Input/output error (OS 오류 Some(5))"},
  };
  for (const Case& c : cases) {
    fs.fail_nth(FsOp::CreateExclusive, 1, c.err);
    EXPECT_EQ(failure(create_document_core(s(), vp(""), "n")), c.text);
    EXPECT_THAT(tree(), ElementsAre());
    // Removes this row's injected failure before the next row sets its own.
    fs.clear();
  }
}

// The file is created before it is read back for opening. When that read fails the caller gets an
// error, yet the new note stays on disk and no document is open.
TEST_F(CreateTest, ANoteThatCannotBeOpenedStaysCreated) {
  fs.fail_nth(FsOp::ReadFile, 1, EIO);
  auto made = create_document_core(s(), vp(""), "n");
  EXPECT_EQ(failure(made), "문서를 열지 못했습니다: 입출력 오류: n.md: Input/output error (OS 오류 Some(5))");
  EXPECT_THAT(tree(), ElementsAre("n.md"));
  EXPECT_FALSE(s().document);
}

TEST_F(CreateTest, AListingFailureRefusesTheNote) {
  put("sub/a.md", "");
  // The first directory read lists the root and the second lists sub, which is why the error names
  // sub. Without a complete listing a name clash could go unnoticed, so nothing is created.
  fs.fail_nth(FsOp::ReadDir, 2, EIO);
  EXPECT_EQ(failure(create_document_core(s(), vp(""), "n")), "입출력 오류: sub: Input/output error (OS 오류 Some(5))");
  EXPECT_THAT(tree(), ElementsAre("sub/", "sub/a.md"));
}

TEST_F(CreateTest, ContentTakesTheVaultsEndingWhereItHasBreaks) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> notes;
    std::string text;
    std::string bytes;
  };
  // In the first row CRLF prevails with three breaks against one, so each "\n" of the text is
  // written as "\r\n". A text whose sole break is a lone "\r" is expected with "\n" even in a CRLF
  // vault, and an empty vault gives "\n".
  const std::vector<Case> cases = {
      {"crlf vault", {{"a.md", "1\r\n2\r\n"}, {"b.md", "1\r\n2"}, {"c.md", "1\n2"}}, "x\ny\n", "x\r\ny\r\n"},
      {"lone cr in a crlf vault", {{"a.md", "1\r\n2\r\n"}}, "x\ry", "x\ny"},
      {"no break", {{"a.md", "1\r\n2\r\n"}}, "xy", "xy"},
      {"mixed breaks in an lf vault", {{"a.md", "1\n2"}}, "x\r\ny\rz\n", "x\ny\nz\n"},
      {"empty vault", {}, "x\ny", "x\ny"},
      {"a bom-like start is text", {}, "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arrange({});
    // The session remembers the ending it worked out; without this reset a row would be written
    // with the ending of the row before.
    s().vault_eol = kVaultEolNotComputed;
    // Written with put() rather than through arrange(), which would fill the files with its own
    // text instead of these exact line breaks.
    for (const auto& [rel, bytes] : c.notes) put(rel, bytes);
    auto made = create_document_with_content_core(s(), vp(""), "new", c.text);
    ASSERT_TRUE(made) << failure(made);
    EXPECT_EQ(get("new.md"), c.bytes);
    EXPECT_EQ(made->text, s().document->content.text());
  }
}

TEST_F(CreateTest, ContentIsRefusedLikeAnEmptyNote) {
  put("Notes/Idea.md", "keep");
  // Whole paths are compared, so another spelling of the folder collides too.
  EXPECT_EQ(failure(create_document_with_content_core(s(), vp("notes"), "idea", "x")),
            "같은 이름의 노트가 이미 있습니다: notes/idea.md");
  EXPECT_EQ(failure(create_document_with_content_core(s(), vp("Notes"), "IDEA", "x")),
            "같은 이름의 노트가 이미 있습니다: Notes/IDEA.md");
  EXPECT_THAT(tree(), ElementsAre("Notes/", "Notes/Idea.md"));
  // The refused text must not have reached the existing note.
  EXPECT_EQ(get("Notes/Idea.md"), "keep");
}

// Entries are left out for different reasons: "md" lacks the dot, x.md is a folder, deep.md lies
// one level down, utf16.md is not editable text, link.md is a link and notes.txt has another
// extension. A read-only note still counts, and ".md" gives a template with an empty name.
TEST_F(CreateTest, TemplatesAreTheEditableNotesOfOneFolderByLowerCasedName) {
  put("tpl/b.md", "bee\r\nline");
  put("tpl/A.md", "a");
  put("tpl/c.MD", "c");
  put("tpl/.md", "empty name");
  put("tpl/md", "not a note");
  put("tpl/x.md/inner.md", "a folder named like a note");
  put("tpl/sub/deep.md", "not searched");
  // The length is given because the text ends in a zero byte, where a plain C string would stop.
  // The literal is split so that the "a" is not read as a further hex digit of the escape before
  // it.
  put("tpl/utf16.md", std::string("\xFF\xFE" "a\0", 4));
  put("tpl/ro.md", "read-only is fine");
  set_read_only("tpl/ro.md");
  put("elsewhere.md", "linked");
  dir.symlink(dir.at("v/elsewhere.md"), "v/tpl/link.md");
  put("tpl/notes.txt", "");

  auto templates = note_templates_core(s(), vp("tpl"));
  ASSERT_TRUE(templates) << failure(templates);
  std::vector<std::string> got;
  for (const auto& t : *templates) got.push_back(t.path + "|" + t.name + "|" + t.text);
  EXPECT_THAT(got, ElementsAre("tpl/.md||empty name", "tpl/A.md|A|a", "tpl/b.md|b|bee\nline", "tpl/c.MD|c|c",
                               "tpl/ro.md|ro|read-only is fine"));
  // Index 1 is A.md, because ".md" sorts ahead of it.
  EXPECT_EQ(note_template_json((*templates)[1]).dump(), R"({"path":"tpl/A.md","name":"A","text":"a"})");
}

// All three names lower-case to "ab", so the sort must be stable to keep them in listing order.
// The test needs a file system that tells letter case apart; otherwise the three puts would share
// one file.
TEST_F(CreateTest, TemplatesWithEqualKeysKeepTheListingOrder) {
  put("t/Ab.md", "1");
  put("t/aB.md", "2");
  put("t/ab.md", "3");
  auto templates = note_templates_core(s(), vp("t"));
  ASSERT_TRUE(templates);
  std::vector<std::string> names;
  for (const auto& t : *templates) names.push_back(t.name);
  EXPECT_THAT(names, ElementsAre("Ab", "aB", "ab"));
}

// Only a missing folder counts as having no templates. A folder that cannot be listed, or one note
// in it that cannot be read, fails the whole call instead of giving a shorter list.
TEST_F(CreateTest, TemplateFolderFailures) {
  EXPECT_THAT(note_templates_core(s(), vp("missing")).value(), ElementsAre());

  put("t/a.md", "a");
  fs.fail_nth(FsOp::ReadDir, 1, EIO);
  EXPECT_EQ(failure(note_templates_core(s(), vp("t"))), "입출력 오류: t: Input/output error (OS 오류 Some(5))");
  fs.clear();
  fs.fail_nth(FsOp::ReadFile, 1, EBUSY);
  EXPECT_EQ(failure(note_templates_core(s(), vp("t"))),
            "다른 프로그램이 파일을 사용 중입니다. 잠시 후 다시 해 보세요: t/a.md");
}

TEST_F(CreateTest, CreateFolderOutcomesAndRefusals) {
  struct Case {
    const char* label;
    std::vector<std::string> existing;  // names ending in "/" are folders
    std::string parent;
    std::string name;
    std::string answer;
    std::vector<std::string> tree_after;
  };
  // Folder names go through the same trimming and character rules as titles but keep ".md" as
  // typed, so "x.md" becomes a folder of that name. A file of the same name blocks a folder just
  // as another folder does.
  const std::vector<Case> cases = {
      {"in the root", {}, "", "New", "New", {"New/"}},
      {"trimmed", {"a/"}, "a", "  Sub ", "a/Sub", {"a/", "a/Sub/"}},
      {"no .md is appended", {}, "", "x.md", "x.md", {"x.md/"}},
      {"existing folder", {"New/"}, "", "New", "같은 이름의 노트가 이미 있습니다: New", {"New/"}},
      {"existing file", {"New"}, "", "New", "같은 이름의 노트가 이미 있습니다: New", {"New"}},
      {"missing parent", {}, "a", "b", "파일이나 폴더가 없습니다: a/b", {}},
      {"hidden name", {}, "", ".trash", "이름은 점으로 시작할 수 없습니다 (숨김 파일이 됩니다)", {}},
      {"bad character", {}, "", "a:b", "이름에 쓸 수 없는 문자 ':'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arrange(c.existing);
    s().listing_cache = VaultScan{};
    auto made = create_folder_core(s(), vp(c.parent), c.name);
    EXPECT_EQ(made ? made->str() : failure(made), c.answer);
    EXPECT_FALSE(s().listing_cache);
    EXPECT_THAT(tree(), ElementsAreArray(c.tree_after));
  }
}

// Unlike a new note, a new folder is not opened, so the current document stays.
TEST_F(CreateTest, CreatingAFolderLeavesTheOpenDocument) {
  open("n.md", "text");
  ASSERT_TRUE(create_folder_core(s(), vp(""), "f"));
  EXPECT_EQ(s().document->path.str(), "n.md");
}

TEST_F(CreateTest, AFileWindowRefusesAllFour) {
  put("single.md", "x");
  make_file_window("single.md");
  // Planted once for the four calls, so the check below shows that the cache is gone after them,
  // not which call dropped it.
  s().listing_cache = VaultScan{};
  const std::string refused = "서재 밖 파일 창에서는 할 수 없습니다";
  EXPECT_EQ(failure(create_document_core(s(), vp(""), "n")), refused);
  EXPECT_EQ(failure(create_document_with_content_core(s(), vp(""), "n", "t")), refused);
  EXPECT_EQ(failure(note_templates_core(s(), vp(""))), refused);
  EXPECT_EQ(failure(create_folder_core(s(), vp(""), "f")), refused);
  EXPECT_FALSE(s().listing_cache);
  EXPECT_THAT(tree(), ElementsAre("single.md"));
}

}  // namespace
}  // namespace mf
