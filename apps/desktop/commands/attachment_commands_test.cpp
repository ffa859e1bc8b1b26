#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "apps/desktop/commands/vault_test_fixture.h"
#include "core/base/json.h"
#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;
using ::testing::ElementsAre;

// No vault is open when a test starts, so a command asked before open() shows the refusal for a
// missing session. Files may be put before or after open(), and some tests depend on which.
class AttachmentCommands : public testing::VaultCommandTest {
 protected:
  std::vector<std::string> tree() const { return testing::vault_tree(vault.path()); }

  // save_attachment as the page sends it.
  Answer save(const json& args, std::string bytes, std::string window = "main") {
    // The body is taken up by the file's bytes, so the arguments go into the header that
    // args_header_of builds. Tests of a malformed header bypass this helper and use call_raw
    // directly.
    return call_raw("save_attachment", std::move(bytes), args_header_of(args), std::move(window));
  }
  // The answer as the page sees it: the JSON text, or the failure text itself.
  static std::string shown(const Answer& answer) { return answer ? answer->dump() : answer.error(); }
};

// The refusals come first and the saves after them, so the tree check at the end also shows that
// no refused call left a file behind.
TEST_F(AttachmentCommands, SaveAttachmentReadsItsBodyAndHeader) {
  put("notes/a.md", "note");
  ASSERT_TRUE(open());
  // call() sends the arguments as JSON, so there is no raw body to save. The arguments themselves
  // are well formed, and the failure is about the contents alone.
  EXPECT_EQ(shown(call("save_attachment", {{"note", "notes/a.md"}, {"name", "x.pdf"}})), "파일 내용을 받지 못했습니다");
  EXPECT_EQ(shown(call_raw("save_attachment", "RAW", {})), "파일 정보를 받지 못했습니다");
  // The three bytes are the UTF-8 form of 가, put into the header without percent-encoding. Such a
  // header is answered like an absent one, so a sender must encode everything outside ASCII.
  EXPECT_EQ(shown(call_raw("save_attachment", "RAW", {{"x-miref-args", "{\"name\":\"\xEA\xB0\x80\"}"}})),
            "파일 정보를 받지 못했습니다");
  // %7B decodes to "{", so the parser is given "{bad" and its own error text is passed on
  // unchanged.
  EXPECT_EQ(shown(call_raw("save_attachment", "RAW", {{"x-miref-args", "%7Bbad"}})), parse_json_strict("{bad").error());
  EXPECT_EQ(shown(save({{"note", "/abs.md"}, {"name", "x.pdf"}}, "RAW")), error_text(parse_vault_path("/abs.md").error()));
  // A header that is not an object reads as three empty texts: a nameless file of no type.
  EXPECT_EQ(shown(call_raw("save_attachment", "RAW", {{"x-miref-args", "%5B1%5D"}})),
            "잘못된 경로: 이름 없는 파일은 그림만 붙여 넣을 수 있습니다: ");

  // The length is given because the bytes hold a NUL: built from the literal alone, the string
  // would stop after 8 bytes and lose the last two. NUL and 0xff also show that the body is not
  // handled as text.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
  auto pasted = save({{"note", "notes/a.md"}, {"name", ""}, {"mime", "image/png"}}, bytes);
  ASSERT_TRUE(pasted) << pasted.error();
  const std::string path = (*pasted)["path"];
  // A pasted image without a name gets a generated one beside the note, with the extension taken
  // from its mime type. The digits can't be foretold, so the path is captured and reused in the
  // checks below.
  EXPECT_THAT(path, ::testing::MatchesRegex("notes/image-[0-9]+\\.png"));
  // substr(6) drops "notes/", leaving the link relative to the note's folder. Comparing dumps of
  // ordered JSON also fixes the key order, path before link.
  EXPECT_EQ(pasted->dump(), json({{"path", path}, {"link", path.substr(6)}}).dump());
  EXPECT_EQ(vault.read(path), bytes);

  // A mime that is not text does not refuse the save when the file has a name. The space and the
  // Hangul come back unescaped in both path and link.
  EXPECT_EQ(shown(save({{"note", "notes/a.md"}, {"name", "보고서 1.pdf"}, {"mime", 7}}, "PDF")),
            R"({"path":"notes/보고서 1.pdf","link":"보고서 1.pdf"})");
  // The name is taken now, so " 2" goes in before the extension. The 1 already in the name is not
  // counted up: "보고서 1.pdf" becomes "보고서 1 2.pdf", and the first file stays.
  EXPECT_EQ(shown(save({{"note", "notes/a.md"}, {"name", "보고서 1.pdf"}}, "PDF2")),
            R"({"path":"notes/보고서 1 2.pdf","link":"보고서 1 2.pdf"})");
  EXPECT_EQ(shown(save({{"note", "notes/a.md"}, {"name", "a|b.pdf"}}, "X")),
            "잘못된 경로: 이 이름의 파일은 넣지 않습니다: a|b.pdf");
  // ElementsAre also checks order. "보고서 1 2.pdf" comes before "보고서 1.pdf" because a space sorts
  // before a dot.
  EXPECT_THAT(tree(), ElementsAre("notes/", "notes/a.md", path, "notes/보고서 1 2.pdf", "notes/보고서 1.pdf"));
}

TEST_F(AttachmentCommands, SaveAttachmentNeedsTheVaultWindow) {
  put("doc.md", "text");
  EXPECT_EQ(shown(save({{"note", "doc.md"}, {"name", "x.pdf"}}, "X")), "열린 서재가 없다");
  add_file_window("doc.md");
  // The file window is refused even for the very document it shows; saving belongs to the vault
  // window.
  EXPECT_EQ(shown(save({{"note", "doc.md"}, {"name", "x.pdf"}}, "X", "file-1")), testing::kOutside);
  EXPECT_THAT(tree(), ElementsAre("doc.md"));
}

TEST_F(AttachmentCommands, ListingAndResolving) {
  // Four kinds of reference: an image path in angle brackets because of its space, a relative
  // Markdown link, a wikilink that gives only a file name and an alias, and an embed that matches
  // no file.
  put("notes/n.md", "![](<../img/a b.png>) [spec](../docs/spec.pdf) [[Report.PDF|r]] ![[missing.png]]");
  put("img/a b.png", "PNG");
  put("docs/spec.pdf", "PDF");
  put("far/Report.PDF", "PDF");
  EXPECT_EQ(shown(call("list_attachments", {{"note", "notes/n.md"}})), "열린 서재가 없다");
  ASSERT_TRUE(open());
  // The answer does not follow the note's text: spec.pdf is linked second but listed last.
  // missing.png resolves to nothing and is left out without a failure.
  EXPECT_EQ(shown(call("list_attachments", {{"note", "notes/n.md"}})),
            R"([{"path":"img/a b.png","name":"a b.png"},{"path":"far/Report.PDF","name":"Report.PDF"},)"
            R"({"path":"docs/spec.pdf","name":"spec.pdf"}])");
  EXPECT_EQ(shown(call("list_attachments", {{"note", "gone.md"}})), "파일이나 폴더가 없습니다: gone.md");
  EXPECT_EQ(shown(call("list_attachments", {{"note", "a\\b.md"}})), error_text(parse_vault_path("a\\b.md").error()));

  // The #page=2 part is dropped, letter case is ignored, and the bare name is found in far/
  // although the note lies in notes/.
  EXPECT_EQ(shown(call("resolve_attachment", {{"target", "report.pdf#page=2"}, {"from", "notes/n.md"}, {"wikilink", false}})),
            R"("far/Report.PDF")");
  // A bare name with an unescaped space finds nothing as a Markdown target, though img/a b.png
  // exists. Null means unresolved and is not a failure.
  EXPECT_EQ(shown(call("resolve_attachment", {{"target", "a b.png"}, {"from", "notes/n.md"}, {"wikilink", false}})),
            "null");
  // With wikilink true, the alias after the pipe is cut off before the lookup.
  EXPECT_EQ(shown(call("resolve_attachment", {{"target", "spec.pdf|s"}, {"from", "notes/n.md"}, {"wikilink", true}})),
            R"("docs/spec.pdf")");
  EXPECT_EQ(shown(call("resolve_attachment", {{"target", "x"}, {"from", "/n.md"}, {"wikilink", true}})),
            error_text(parse_vault_path("/n.md").error()));
  // The flag has to be a JSON boolean. Text is not converted, and the case below shows that a
  // missing flag does not fall back to false.
  EXPECT_EQ(shown(call("resolve_attachment", {{"target", "x"}, {"from", "n.md"}, {"wikilink", "yes"}})),
            "invalid args `wikilink` for command `resolve_attachment`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(shown(call("resolve_attachment", {{"target", "x"}, {"from", "n.md"}})),
            "invalid args `wikilink` for command `resolve_attachment`: command resolve_attachment missing required key "
            "wikilink");

  // UE5H is base64 for the three bytes "PNG", which need no padding. They are not a real PNG
  // signature, so image/png follows from the file's name.
  EXPECT_EQ(shown(call("resolve_local_image_asset", {{"note", "notes/n.md"}, {"target", "../img/a b.png"}})),
            "\"data:image/png;base64,UE5H\"");
  // %20 is decoded to a space, and the bare name is then found in img/, outside the note's own
  // folder.
  EXPECT_EQ(shown(call("resolve_local_image_asset", {{"note", "notes/n.md"}, {"target", "a%20b.png"}})),
            "\"data:image/png;base64,UE5H\"");
  // The file exists but is no image, which is answered with null instead of a failure.
  EXPECT_EQ(shown(call("resolve_local_image_asset", {{"note", "notes/n.md"}, {"target", "../docs/spec.pdf"}})), "null");
  // From notes/ the first ".." reaches the vault root and the second leaves it. The answer is
  // null, with no fallback to the a b.png that exists in img/.
  EXPECT_EQ(shown(call("resolve_local_image_asset", {{"note", "notes/n.md"}, {"target", "../../a b.png"}})), "null");
  // A note path that leaves the vault is an error, unlike a target that does so, which is only
  // unresolved.
  EXPECT_EQ(shown(call("resolve_local_image_asset", {{"note", ".."}, {"target", "x.png"}})),
            error_text(parse_vault_path("..").error()));
}

// No file is put and no vault is opened here, so the link has to be worked out from the two path
// texts alone.
TEST_F(AttachmentCommands, AttachmentLinkIsAnsweredAtOnceWithoutASession) {
  const CommandRow* row = harness.table.find("attachment_link");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->mode, RunMode::AtOnce);
  // The note's folder is a/b and the shared part is a, so one step up and then img/ reaches the
  // file. The space stays as it is.
  EXPECT_EQ(shown(call("attachment_link", {{"note", "a/b/c.md"}, {"path", "a/img/x y.png"}})), R"("../img/x y.png")");
  // A literal % is not escaped either; whoever writes the link into a Markdown note has to take
  // care of that.
  EXPECT_EQ(shown(call("attachment_link", {{"note", "c.md"}, {"path", "첨부/%.png"}})), R"("첨부/%.png")");
  EXPECT_EQ(shown(call("attachment_link", {{"note", "/abs.md"}, {"path", "x.png"}})),
            error_text(parse_vault_path("/abs.md").error()));
  EXPECT_EQ(shown(call("attachment_link", {{"note", "a.md"}, {"path", "a:b.png"}})),
            error_text(parse_vault_path("a:b.png").error()));
  // The commands that work on a session's files run as tasks instead of being answered at once.
  // The lookup is asserted first because the next line dereferences its result.
  for (const char* name : {"save_attachment", "list_attachments", "resolve_attachment", "resolve_local_image_asset"}) {
    ASSERT_NE(harness.table.find(name), nullptr) << name;
    EXPECT_EQ(harness.table.find(name)->mode, RunMode::Task) << name;
  }
}

TEST_F(AttachmentCommands, FileWindowsResolveBesideTheirFile) {
  put("w/doc.md", "![](pic.png) [r](r.pdf)");
  put("w/pic.png", "PNG");
  put("w/r.pdf", "PDF");
  put("elsewhere/far.pdf", "PDF");
  add_file_window("w/doc.md");
  // Listing is for the vault window, so it is refused even for the window's own document, while
  // the two resolving commands below do answer.
  EXPECT_EQ(shown(call("list_attachments", {{"note", "w/doc.md"}}, "file-1")), testing::kOutside);
  EXPECT_EQ(shown(call("resolve_attachment", {{"target", "r.pdf"}, {"from", "w/doc.md"}, {"wikilink", false}}, "file-1")),
            R"("w/r.pdf")");
  // far.pdf exists under the same root, but a file window does not search other folders by name as
  // the vault window does.
  EXPECT_EQ(shown(call("resolve_attachment", {{"target", "far.pdf"}, {"from", "w/doc.md"}, {"wikilink", false}}, "file-1")),
            "null");
  EXPECT_EQ(shown(call("resolve_local_image_asset", {{"note", "w/doc.md"}, {"target", "pic.png"}}, "file-1")),
            "\"data:image/png;base64,UE5H\"");
  // No window named file-9 was added, so there is no session to resolve in, and that is a failure
  // and not a null.
  EXPECT_EQ(shown(call("resolve_local_image_asset", {{"note", "w/doc.md"}, {"target", "pic.png"}}, "file-9")),
            "선택된 파일 탭이 없다");
}

TEST_F(AttachmentCommands, FilesHandedToTheDesktop) {
  put("docs/a b.pdf", "%PDF");
  put("docs/tool.sh", "echo hi");
  put("docs/sub/x.txt", "x");
  ASSERT_TRUE(open());
  const std::string root = vault.path();
  // One command with its expected answer and the desktop calls that it alone should add. An empty
  // list means the desktop must not be reached at all.
  struct Case {
    const char* command;
    std::string path;
    std::string answer;  // "null" or the failure text
    std::vector<std::string> calls;
  };
  // Opening accepts a folder, copying to the clipboard does not. The empty path reveals the vault
  // root itself. A missing file gives the system's error when opened or revealed, but the
  // clipboard command's own text when copied.
  const std::vector<Case> cases = {
      {"open_attachment", "docs/a b.pdf", "null", {"open " + root + "/docs/a b.pdf"}},
      {"open_attachment", "docs/sub", "null", {"open " + root + "/docs/sub"}},
      {"open_attachment", "docs/tool.sh", "실행 파일이나 스크립트는 열지 않습니다: docs/tool.sh", {}},
      {"open_attachment", "docs/gone.pdf", "No such file or directory (os error 2)", {}},
      {"reveal_in_explorer", "docs/a b.pdf", "null", {"reveal " + root + "/docs/a b.pdf"}},
      {"reveal_in_explorer", "", "null", {"reveal " + root}},
      {"reveal_in_explorer", "docs/gone.pdf", "No such file or directory (os error 2)", {}},
      {"copy_file_to_clipboard", "docs/a b.pdf", "null", {"clipboard " + root + "/docs/a b.pdf"}},
      {"copy_file_to_clipboard", "docs/sub", "파일이 없습니다", {}},
      {"copy_file_to_clipboard", "docs/gone.pdf", "파일이 없습니다", {}},
      {"open_attachment", "/x.png", error_text(parse_vault_path("/x.png").error()), {}},
      {"reveal_in_explorer", "a\\b.png", error_text(parse_vault_path("a\\b.png").error()), {}},
      {"copy_file_to_clipboard", "../x.png", error_text(parse_vault_path("../x.png").error()), {}},
  };
  // The shell's list of calls grows through the whole test, so this marks how many earlier cases
  // have accounted for.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(shown(call(c.command, {{"path", c.path}})), c.answer) << c.command << " " << c.path;
    const auto calls = shell.file_calls();
    // Compares only the calls added by this case. After the first case seen is 1, so the second
    // case's slice starts at index 1; a refused case gives an empty slice.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(seen), calls.end()), c.calls)
        << c.command << " " << c.path;
    seen = calls.size();
  }
  // The desktop's own failures are answered as they come.
  shell.fail_open = "No application is registered as handling this file";
  shell.fail_reveal = "no file manager";
  shell.fail_clipboard = ClipboardError::ClipboardUnavailable;
  EXPECT_EQ(shown(call("open_attachment", {{"path", "docs/a b.pdf"}})), "No application is registered as handling this file");
  EXPECT_EQ(shown(call("reveal_in_explorer", {{"path", "docs/a b.pdf"}})), "no file manager");
  EXPECT_EQ(shown(call("copy_file_to_clipboard", {{"path", "docs/a b.pdf"}})),
            "클립보드를 쓰지 못했습니다 (다른 프로그램이 쓰는 중일 수 있습니다)");
  shell.fail_clipboard.reset();
  EXPECT_EQ(shown(call("copy_file_to_clipboard", {{"path", "docs/a b.pdf"}})), "null");
  // fail_open is still set here, so this answer shows that the missing window is noticed before
  // the desktop is asked.
  EXPECT_EQ(shown(call("open_attachment", {{"path", "docs/a b.pdf"}}, "file-1")), "선택된 파일 탭이 없다");
}

// No vault is opened: the window's own session is enough to hand over files lying beside its
// document.
TEST_F(AttachmentCommands, AFileWindowHandsFilesBesideItsFile) {
  put("w/doc.md", "d");
  put("w/pic.png", "PNG");
  add_file_window("w/doc.md");
  EXPECT_EQ(shown(call("reveal_in_explorer", {{"path", "w/pic.png"}}, "file-1")), "null");
  EXPECT_EQ(shown(call("copy_file_to_clipboard", {{"path", "w/pic.png"}}, "file-1")), "null");
  EXPECT_THAT(shell.file_calls(), ElementsAre("reveal " + vault.at("w/pic.png"), "clipboard " + vault.at("w/pic.png")));
}

TEST_F(AttachmentCommands, TrashAndUnlinkedAttachments) {
  // pics/a.png is linked, while b.pdf only appears as plain text. That is the difference between
  // being absent from the unlinked list and being listed with mentioned_in.
  put("n.md", "![](pics/a.png) see b.pdf");
  put("pics/a.png", "A");
  put("b.pdf", "B");
  put("docs/c.pdf", "C");
  put("ro.png", "R");
  // Asserted because the read-only answers further down depend on this mode being in effect.
  ASSERT_EQ(::chmod(vault.at("ro.png").c_str(), 0444), 0);
  EXPECT_EQ(shown(call("unlinked_attachments")), "열린 서재가 없다");
  ASSERT_TRUE(open());
  EXPECT_EQ(shown(call("unlinked_attachments")),
            R"([{"path":"b.pdf","mentioned_in":"n.md"},{"path":"docs/c.pdf","mentioned_in":null},)"
            R"({"path":"ro.png","mentioned_in":null}])");

  // Linked since the page's list: kept; read-only: kept; a bad path refuses the whole call first.
  put("m.md", "[[c.pdf]]");
  EXPECT_EQ(shown(call("trash_unlinked_attachments", {{"paths", {"b.pdf", "/abs.png"}}})),
            error_text(parse_vault_path("/abs.png").error()));
  // The answer names the files that were kept, in the order asked. docs/c.pdf is now linked from
  // m.md, ro.png is read-only and pics/a.png is linked from n.md, so only b.pdf moves; a mere
  // mention does not hold it back.
  EXPECT_EQ(shown(call("trash_unlinked_attachments", {{"paths", {"b.pdf", "docs/c.pdf", "ro.png", "pics/a.png"}}})),
            R"(["docs/c.pdf","ro.png","pics/a.png"])");
  EXPECT_EQ(shown(call("trash_unlinked_attachments", {{"paths", json::array()}})), "[]");
  // A single text is not taken as a list of one.
  EXPECT_EQ(shown(call("trash_unlinked_attachments", {{"paths", "b.pdf"}})),
            "invalid args `paths` for command `trash_unlinked_attachments`: invalid type: string \"b.pdf\", "
            "expected a sequence");

  EXPECT_EQ(shown(call("trash_attachment", {{"path", "n.md"}})),
            "첨부 파일만 옮기거나 이름을 바꿀 수 있습니다 (노트·숨김 파일은 안 됨)");
  // Trashing one file reports a read-only file as a failure, where the call for many files just
  // counts it among the kept.
  EXPECT_EQ(shown(call("trash_attachment", {{"path", "ro.png"}})), "읽기 전용 파일이라 바꾸지 않았습니다: ro.png");
  EXPECT_EQ(shown(call("trash_attachment", {{"path", "gone.png"}})), "파일이나 폴더가 없습니다: gone.png");
  // The empty path passes the path check, since it stands for the vault root, and is then refused
  // for not being an attachment.
  EXPECT_EQ(shown(call("trash_attachment", {{"path", ""}})),
            "첨부 파일만 옮기거나 이름을 바꿀 수 있습니다 (노트·숨김 파일은 안 됨)");
  // n.md still links this image, yet it is moved: unlike the call for many files, this command
  // does not hold back linked ones.
  EXPECT_EQ(shown(call("trash_attachment", {{"path", "pics/a.png"}})), "null");
  // Trashed files lie flat in .trash/, so pics/a.png loses its folder there, and the emptied pics/
  // folder remains.
  EXPECT_THAT(tree(), ElementsAre(".trash/", ".trash/a.png", ".trash/b.pdf", "docs/", "docs/c.pdf", "m.md", "n.md",
                                  "pics/", "ro.png"));

  add_file_window("n.md");
  for (const char* command : {"unlinked_attachments", "trash_unlinked_attachments", "trash_attachment"}) {
    // The arguments carry both paths and path so that one loop can serve all three commands.
    EXPECT_EQ(shown(call(command, {{"paths", json::array()}, {"path", "docs/c.pdf"}}, "file-1")), testing::kOutside)
        << command;
  }
}

TEST_F(AttachmentCommands, AttachmentBacklinksAsAnIndexJob) {
  put("n.md", "![](pics/a.png) and ![](pics/a.png)\n[[r.pdf]]");
  put("m.md", "![[a.png]]");
  put("pics/a.png", "A");
  put("docs/r.pdf", "R");
  const CommandRow* row = harness.table.find("attachment_backlinks");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->mode, RunMode::IndexJob);
  EXPECT_EQ(shown(call("attachment_backlinks", {{"path", "pics/a.png"}, {"attachmentFolder", "./"}})), "열린 서재가 없다");
  ASSERT_TRUE(open());
  // Two links on one line count as 2 but give one excerpt, and notes come in path order. The j
  // delimiter is needed because the text contains )" after a.png, which would end a plain raw
  // string.
  EXPECT_EQ(shown(call("attachment_backlinks", {{"path", "pics/a.png"}, {"attachmentFolder", "./"}})),
            R"j([{"path":"m.md","links":1,"lines":["![[a.png]]"]},)j"
            R"j({"path":"n.md","links":2,"lines":["![](pics/a.png) and ![](pics/a.png)"]}])j");
  EXPECT_EQ(shown(call("attachment_backlinks", {{"path", "docs/r.pdf"}, {"attachmentFolder", "docs"}})),
            R"([{"path":"n.md","links":1,"lines":["[[r.pdf]]"]}])");
  // The empty path is valid but is no attachment, so it has no backlinks and does not fail.
  EXPECT_EQ(shown(call("attachment_backlinks", {{"path", ""}, {"attachmentFolder", "./"}})), "[]");
  EXPECT_EQ(shown(call("attachment_backlinks", {{"path", "/x.png"}, {"attachmentFolder", "./"}})),
            error_text(parse_vault_path("/x.png").error()));
  EXPECT_EQ(shown(call("attachment_backlinks", {{"path", "x.png"}})),
            "invalid args `attachmentFolder` for command `attachment_backlinks`: command attachment_backlinks missing "
            "required key attachmentFolder");
  add_file_window("n.md");
  // A file window gets an empty list here, not the refusal that the trash and move commands give
  // it.
  EXPECT_EQ(shown(call("attachment_backlinks", {{"path", "pics/a.png"}, {"attachmentFolder", "./"}}, "file-1")), "[]");
}

TEST_F(AttachmentCommands, AttachmentBacklinksKeepTheListingTheNextJobsAnswerOver) {
  put("n.md", "![](pics/a.png)");
  put("pics/a.png", "A");
  ASSERT_TRUE(open());
  run_refreshes();
  // The watch has to be settled before the first question, otherwise the listing that this job
  // keeps could be replaced by the next one and the identity checks below would fail.
  settled_watch();
  const json args = {{"path", "pics/a.png"}, {"attachmentFolder", "./"}};
  const std::string only_n = R"j([{"path":"n.md","links":1,"lines":["![](pics/a.png)"]}])j";
  EXPECT_EQ(shown(call("attachment_backlinks", args)), only_n);
  const auto kept = kept_listing();
  ASSERT_TRUE(kept);
  EXPECT_EQ(shown(call("attachment_backlinks", args)), only_n);
  // Another command answers over the same listing. Nothing lies outside the vault root, so its
  // incoming links are zero although n.md has a link.
  EXPECT_EQ(shown(call("folder_info", {{"path", ""}})), R"j({"notes":1,"links":{"notes":0,"links":0}})j");
  // Compares the shared pointers, not the contents, so an equal listing from a new walk would fail
  // too.
  EXPECT_EQ(kept_listing(), kept);  // no walk since

  // Asked right after a change, before the watch may have read it: the vault as it is now.
  put("m.md", "![[a.png]]");
  EXPECT_EQ(shown(call("attachment_backlinks", args)),
            R"j([{"path":"m.md","links":1,"lines":["![[a.png]]"]},{"path":"n.md","links":1,"lines":["![](pics/a.png)"]}])j");
  put("n.md", "no image now");
  EXPECT_EQ(shown(call("attachment_backlinks", args)), R"j([{"path":"m.md","links":1,"lines":["![[a.png]]"]}])j");
  settled_watch();
  EXPECT_EQ(shown(call("attachment_backlinks", args)), R"j([{"path":"m.md","links":1,"lines":["![[a.png]]"]}])j");
  const auto quiet = kept_listing();
  // The notes changed in between, so a different listing is kept now; the checks after this show
  // that it is reused in turn.
  EXPECT_NE(quiet, kept);
  EXPECT_EQ(shown(call("folder_info", {{"path", ""}})), R"j({"notes":2,"links":{"notes":0,"links":0}})j");
  EXPECT_EQ(kept_listing(), quiet);
}

TEST_F(AttachmentCommands, AttachmentMovesAndTrashPreviews) {
  put("notes/n.md", "![](../img/a.png) [[r.pdf]]\n");
  put("img/a.png", "A");
  put("docs/r.pdf", "R");
  put("pics/keep.txt", "k");
  ASSERT_TRUE(open());
  for (const char* command : {"preview_attachment_move", "rename_attachment_with_links", "preview_attachment_trash"}) {
    ASSERT_NE(harness.table.find(command), nullptr) << command;
    EXPECT_EQ(harness.table.find(command)->mode, RunMode::IndexJob) << command;
  }
  // The preview only counts: the rename below still finds img/a.png at its old path.
  EXPECT_EQ(shown(call("preview_attachment_move", {{"from", "img/a.png"}, {"to", "pics/b.png"}})),
            R"({"items":[{"path":"notes/n.md","links":1}],"links":1,"unchanged_links":0,"image_links":1,)"
            R"("kept_images":0,"own_links":0})");
  EXPECT_EQ(shown(call("rename_attachment_with_links", {{"from", "img/a.png"}, {"to", "pics/b.png"}})),
            R"({"moved":{"path":"pics/b.png","doc":null},"links":1,"warning":null})");
  // The image link is rewritten relative to notes/, and the wikilink and the line's end stay as
  // they were.
  EXPECT_EQ(vault.read("notes/n.md"), "![](../pics/b.png) [[r.pdf]]\n");
  EXPECT_EQ(shown(call("rename_attachment_with_links", {{"from", "docs/r.pdf"}, {"to", "docs/보고서 1.pdf"}})),
            R"({"moved":{"path":"docs/보고서 1.pdf","doc":null},"links":1,"warning":null})");
  // The wikilink keeps its form as a bare file name instead of turning into a path, and the space
  // is not escaped.
  EXPECT_EQ(vault.read("notes/n.md"), "![](../pics/b.png) [[보고서 1.pdf]]\n");
  // This is the image link that the move preview counted under image_links; for the trash it
  // counts only in links, and image_links is 0.
  EXPECT_EQ(shown(call("preview_attachment_trash", {{"path", "pics/b.png"}})),
            R"({"items":[{"path":"notes/n.md","links":1}],"links":1,"unchanged_links":0,"image_links":0,)"
            R"("kept_images":0,"own_links":0})");
  EXPECT_EQ(shown(call("preview_attachment_trash", {{"path", "notes/n.md"}})),
            "첨부 파일만 옮기거나 이름을 바꿀 수 있습니다 (노트·숨김 파일은 안 됨)");

  EXPECT_EQ(shown(call("rename_attachment_with_links", {{"from", "/img/a.png"}, {"to", "x.png"}})),
            error_text(parse_vault_path("/img/a.png").error()));
  // Both paths are checked, and pics/b.png exists here, so only the colon in the target can be the
  // cause.
  EXPECT_EQ(shown(call("rename_attachment_with_links", {{"from", "pics/b.png"}, {"to", "a:b.png"}})),
            error_text(parse_vault_path("a:b.png").error()));
  EXPECT_EQ(shown(call("rename_attachment_with_links", {{"from", "pics/b.png"}, {"to", "a|b.png"}})),
            "경로에 쓸 수 없는 문자 '|'가 있다: a|b.png");
  EXPECT_EQ(shown(call("preview_attachment_move", {{"from", "pics/b.png"}})),
            "invalid args `to` for command `preview_attachment_move`: command preview_attachment_move missing "
            "required key to");

  add_file_window("notes/n.md");
  EXPECT_EQ(shown(call("rename_attachment_with_links", {{"from", "pics/b.png"}, {"to", "c.png"}}, "file-1")),
            testing::kOutside);
  EXPECT_EQ(shown(call("preview_attachment_move", {{"from", "pics/b.png"}, {"to", "c.png"}}, "file-1")),
            testing::kOutside);
  EXPECT_EQ(shown(call("preview_attachment_trash", {{"path", "pics/b.png"}}, "file-1")), testing::kOutside);
  // The refused calls, among them a rename of this very file, left it in place.
  EXPECT_TRUE(vault.exists("pics/b.png"));
}

}  // namespace
}  // namespace mf
