#include "core/workspace/names.h"

#include <gtest/gtest.h>

namespace mf {
namespace {

TEST(NotePathForTitle, JoinsTheNoteFileName) {
  struct Case {
    const char* folder;
    std::string title;
    std::string result;  // the path, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"", "Plan.MD", "Plan.md", true},
      {"notes/daily", "  회의  ", "notes/daily/회의.md", true},
      {"", "a.md.md", "a.md.md", true},
      {"", "a:b", "이름에 쓸 수 없는 문자 ':'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)", false},
      {"", ".md", "이름이 비어 있습니다", false},
      {"x", "end .md", "이름 끝에 점이나 공백을 둘 수 없습니다", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto path = note_path_for_title(parse_vault_path(c.folder).value(), c.title);
    ASSERT_EQ(path.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(path->str(), c.result);
    } else {
      EXPECT_EQ(path.error().kind, WorkspaceError::Kind::Name);
      EXPECT_EQ(error_text(path.error()), c.result);
    }
  }
}

TEST(CheckInsertableName, TakesTheLastComponent) {
  struct Case {
    std::string name;
    bool allow_markdown;
    const char* result;  // the name, or the part that was refused
    bool ok;
  };
  const Case cases[] = {
      {"C:\\Users\\me\\photo.png", false, "photo.png", true},
      {"  dir/ b.png  ", false, "b.png", true},
      {"notes.md", true, "notes.md", true},
      {"notes.md", false, "notes.md", false},
      {"Notes.MD", false, "Notes.MD", false},
      {"dir/.hidden", false, ".hidden", false},
      {"dir/", false, "", false},
      {"", true, "", false},
      {"a:b.png", false, "a:b.png", false},
      {std::string("a\0b.png", 7), false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto name = check_insertable_name(c.name, c.allow_markdown);
    ASSERT_EQ(name.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*name, c.result);
      continue;
    }
    EXPECT_EQ(name.error().kind, WorkspaceError::Kind::Storage);
    std::string part = c.name.find('\0') != std::string::npos ? c.name : c.result;
    EXPECT_EQ(error_text(name.error()), "잘못된 경로: 이 이름의 파일은 넣지 않습니다: " + part);
  }
}

TEST(CheckInsertableName, ThenTheNameRulesOfEveryNewName) {
  struct Case {
    std::string name;
    const char* text;
  };
  const Case cases[] = {
      {"a\nb.png", "이름에 쓸 수 없는 문자 '\n'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)"},
      {"dir/con.txt", "Windows가 예약한 이름이라 쓸 수 없습니다: con.txt"},
      {"photo.", "이름 끝에 점이나 공백을 둘 수 없습니다"},
      {"what?.pdf", "이름에 쓸 수 없는 문자 '?'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)"},
      {std::string(252, 'p') + ".png", "이름이 너무 깁니다 (256자, 200자까지)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto name = check_insertable_name(c.name, true);
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().kind, WorkspaceError::Kind::Name);
    EXPECT_EQ(error_text(name.error()), c.text);
  }
}

}  // namespace
}  // namespace mf
