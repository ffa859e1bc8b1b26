/*
 * Checks which files may be opened, revealed or put on the clipboard. The first test feeds names,
 * bytes and execute flags straight to the program check, with no files involved. The fixture tests
 * create real files, folders, links and a fifo, and compare the returned absolute path or the
 * exact error text.
 */
#include "core/attachments/files.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

TEST(WouldRunAProgram, HeadersLaunchersAndContentTypes) {
  struct Case {
    const char* name;
    // Built from a C string, so the content ends at the first zero byte: the "MZ" case below holds
    // 3 bytes, not 4.
    std::string bytes;
    bool executable;
    bool runs;
  };
  const Case cases[] = {
      // Documents, with or without an execute bit.
      {"report.pdf", "%PDF-1.7\n", false, false},
      {"report.pdf", "%PDF-1.7\n", true, false},
      {"photo.png", "\x89PNG\r\n\x1a\n", true, false},
      {"letter.docx", "PK\x03\x04", true, false},
      {"notes.txt", "hello\n", false, false},
      {"table.csv", "a,b\n", false, false},
      {"archive.zip", "PK\x03\x04", false, false},
      // A program's first bytes, whatever the name says.
      {"report.pdf", "\x7f" "ELF\x02\x01\x01", false, true},
      {"setup.pdf", "MZ\x90\x00", false, true},
      {"run.txt", "#!/bin/sh\nrm -rf ~\n", false, true},
      {"tool.pdf", "\xcf\xfa\xed\xfe\x07", false, true},
      // Launchers and AppImages by name.
      {"app.desktop", "[Desktop Entry]\nExec=sh\n", false, true},
      {"App.DESKTOP", "", false, true},
      {"Tool.AppImage", "", false, true},
      // Program and script types by GIO's guess.
      {"install.sh", "echo hi\n", false, true},
      {"script.py", "print(1)\n", false, true},
      {"script.pl", "print 1;\n", false, true},
      {"tool.exe", "", false, true},
      {"tool.jar", "PK\x03\x04", false, true},
      {"lib.so", "", false, true},
      // An execute bit on a type that can be executed.
      {"notes.txt", "hello\n", true, true},
      {"page.html", "<html></html>", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(would_run_a_program(c.name, c.bytes, c.executable), c.runs)
        << c.name << " executable=" << c.executable;
  }
}

class FilesTest : public testing::FileopsFixture {
 protected:
  // Folds path and error into one string, so a single comparison covers both outcomes and a
  // failure prints the unexpected text.
  std::string openable(std::string_view rel) {
    auto path = openable_path(s().storage, vp(rel));
    return path ? *path : path.error();
  }
  // ASSERT_EQ needs a function returning void. A failed chmod ends this helper and marks the test
  // failed, but the test body goes on.
  void set_mode(std::string_view rel, mode_t mode) const { ASSERT_EQ(::chmod(os(rel).c_str(), mode), 0) << rel; }
};

TEST_F(FilesTest, OpenableFilesAndRefusals) {
  arrange({"docs/report.pdf", "docs/photo.png", "docs/folder/"});
  put("docs/run.pdf", "\x7f" "ELF\x02");
  put("docs/read me.txt", "plain");
  put("docs/exec.txt", "plain");
  set_mode("docs/exec.txt", 0755);
  put("docs/exec.pdf", "%PDF-1.4");
  set_mode("docs/exec.pdf", 0755);
  // The fifo has no writer, so a plain blocking open for reading would hang. Its type is refused
  // before any open.
  ASSERT_EQ(::mkfifo(os("docs/pipe.pdf").c_str(), 0644), 0);
  // The link's target starts like an ordinary PDF, so the refusal expected below comes from the
  // link and not from the content.
  dir.write("outside.pdf", "%PDF");
  std::filesystem::create_symlink(dir.at("outside.pdf"), os("docs/link.pdf"));

  EXPECT_EQ(openable("docs/report.pdf"), os("docs/report.pdf"));
  EXPECT_EQ(openable("docs/photo.png"), os("docs/photo.png"));
  EXPECT_EQ(openable("docs/read me.txt"), os("docs/read me.txt"));
  // exec.pdf and exec.txt have the same mode, 0755, yet only the PDF opens: the bit counts just
  // for types that can be executed, and plain text is one.
  EXPECT_EQ(openable("docs/exec.pdf"), os("docs/exec.pdf"));
  EXPECT_EQ(openable("docs/folder"), os("docs/folder"));
  EXPECT_EQ(openable("docs/run.pdf"), "실행 파일이나 스크립트는 열지 않습니다: docs/run.pdf");
  EXPECT_EQ(openable("docs/exec.txt"), "실행 파일이나 스크립트는 열지 않습니다: docs/exec.txt");
  // The refusal names the path inside the vault, whereas a successful result is the absolute path.
  EXPECT_EQ(openable("docs/pipe.pdf"), "실행 파일이나 스크립트는 열지 않습니다: docs/pipe.pdf");
  EXPECT_EQ(openable("docs/missing.pdf"), "No such file or directory (os error 2)");
  // A link is reported as missing, not as a refused file.
  EXPECT_EQ(openable("docs/link.pdf"), "No such file or directory (os error 2)");
  // A path that goes on below a regular file also reads as missing.
  EXPECT_EQ(openable("docs/report.pdf/x"), "No such file or directory (os error 2)");
}

TEST_F(FilesTest, RevealAndClipboardPaths) {
  arrange({"a/한글 파일.png", "a/sub/"});
  dir.write("outside.pdf", "%PDF");
  std::filesystem::create_symlink(dir.at("outside.pdf"), os("a/link.pdf"));
  auto revealed = revealable_path(s().storage, vp("a/sub"));
  // The fallback turns an unexpected error into an ordinary mismatch; calling value() on it would
  // throw.
  EXPECT_EQ(revealed.value_or("<failed>"), os("a/sub"));
  EXPECT_EQ(revealable_path(s().storage, vp("a/gone.png")).error(), "No such file or directory (os error 2)");

  EXPECT_EQ(clipboard_path(s().storage, vp("a/한글 파일.png")).value_or("<failed>"), os("a/한글 파일.png"));
  // A folder, a missing name and a link all give the same NotFound, so the caller cannot tell them
  // apart.
  for (std::string_view rel : {"a/sub", "a/gone.png", "a/link.pdf"}) {
    auto path = clipboard_path(s().storage, vp(rel));
    ASSERT_FALSE(path) << rel;
    EXPECT_EQ(error_text(path.error()), "파일이 없습니다");
  }
  // clipboard_path itself returns no code but NotFound, so the texts of the other codes are
  // checked directly.
  EXPECT_EQ(error_text(ClipboardError::ClipboardUnavailable),
            "클립보드를 쓰지 못했습니다 (다른 프로그램이 쓰는 중일 수 있습니다)");
  EXPECT_EQ(error_text(ClipboardError::OutOfMemory), "메모리를 얻지 못했습니다");
  EXPECT_EQ(error_text(ClipboardError::Unsupported), "이 운영체제에서는 파일을 클립보드에 올리지 못합니다");
}

}  // namespace
}  // namespace mf
