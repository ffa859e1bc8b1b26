#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/desktop/commands/vault_test_fixture.h"
#include "core/base/json.h"
#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;
using ::testing::ElementsAre;

class AttachmentCommands : public testing::VaultCommandTest {
 protected:
  std::vector<std::string> tree() const { return testing::vault_tree(vault.path()); }

  // save_attachment as the page sends it.
  Answer save(const json& args, std::string bytes, std::string window = "main") {
    return call_raw("save_attachment", std::move(bytes), args_header_of(args), std::move(window));
  }
  // The answer as the page sees it: the JSON text, or the failure text itself.
  static std::string shown(const Answer& answer) { return answer ? answer->dump() : answer.error(); }
};

TEST_F(AttachmentCommands, SaveAttachmentReadsItsBodyAndHeader) {
  put("notes/a.md", "note");
  ASSERT_TRUE(open());
  EXPECT_EQ(shown(call("save_attachment", {{"note", "notes/a.md"}, {"name", "x.pdf"}})), "파일 내용을 받지 못했습니다");
  EXPECT_EQ(shown(call_raw("save_attachment", "RAW", {})), "파일 정보를 받지 못했습니다");
  EXPECT_EQ(shown(call_raw("save_attachment", "RAW", {{"x-miref-args", "{\"name\":\"\xEA\xB0\x80\"}"}})),
            "파일 정보를 받지 못했습니다");
  EXPECT_EQ(shown(call_raw("save_attachment", "RAW", {{"x-miref-args", "%7Bbad"}})), parse_json_strict("{bad").error());
  EXPECT_EQ(shown(save({{"note", "/abs.md"}, {"name", "x.pdf"}}, "RAW")), error_text(parse_vault_path("/abs.md").error()));
  // A header that is not an object reads as three empty texts: a nameless file of no type.
  EXPECT_EQ(shown(call_raw("save_attachment", "RAW", {{"x-miref-args", "%5B1%5D"}})),
            "잘못된 경로: 이름 없는 파일은 그림만 붙여 넣을 수 있습니다: ");

  const std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
  auto pasted = save({{"note", "notes/a.md"}, {"name", ""}, {"mime", "image/png"}}, bytes);
  ASSERT_TRUE(pasted) << pasted.error();
  const std::string path = (*pasted)["path"];
  EXPECT_THAT(path, ::testing::MatchesRegex("notes/image-[0-9]+\\.png"));
  EXPECT_EQ(pasted->dump(), json({{"path", path}, {"link", path.substr(6)}}).dump());
  EXPECT_EQ(vault.read(path), bytes);

  EXPECT_EQ(shown(save({{"note", "notes/a.md"}, {"name", "보고서 1.pdf"}, {"mime", 7}}, "PDF")),
            R"({"path":"notes/보고서 1.pdf","link":"보고서 1.pdf"})");
  EXPECT_EQ(shown(save({{"note", "notes/a.md"}, {"name", "보고서 1.pdf"}}, "PDF2")),
            R"({"path":"notes/보고서 1 2.pdf","link":"보고서 1 2.pdf"})");
  EXPECT_EQ(shown(save({{"note", "notes/a.md"}, {"name", "a|b.pdf"}}, "X")),
            "잘못된 경로: 이 이름의 파일은 넣지 않습니다: a|b.pdf");
  EXPECT_THAT(tree(), ElementsAre("notes/", "notes/a.md", path, "notes/보고서 1 2.pdf", "notes/보고서 1.pdf"));
}

TEST_F(AttachmentCommands, SaveAttachmentNeedsTheVaultWindow) {
  put("doc.md", "text");
  EXPECT_EQ(shown(save({{"note", "doc.md"}, {"name", "x.pdf"}}, "X")), "열린 서재가 없다");
  add_file_window("doc.md");
  EXPECT_EQ(shown(save({{"note", "doc.md"}, {"name", "x.pdf"}}, "X", "file-1")), testing::kOutside);
  EXPECT_THAT(tree(), ElementsAre("doc.md"));
}

}  // namespace
}  // namespace mf
