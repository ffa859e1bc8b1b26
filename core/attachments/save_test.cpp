/*
 * Checks saving pasted and dropped files end to end: the name chosen, the link returned, the files
 * left in the vault and the session state afterwards. The table tests go through store(), which
 * uses a fixed random source so that generated names are known in advance; tests that count draws
 * or need real randomness call store_attachment directly. Table cases share one fixture, so each
 * starts with arrange() and then compares the whole tree. Storage faults stay on until fs.clear().
 */
#include "core/attachments/save.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fileops/fileops_test_fixture.h"

namespace mf {
namespace {

using ::testing::ElementsAreArray;

// The random part of every generated name in these tests: 2^80 - 1.
constexpr std::string_view kDigits = "1208925819614629174706175";

Ulid fixed_ulid() {
  Ulid ulid;
  // 80 one bits, so that the decimal form is kDigits and has the greatest length the number can
  // get, 25 digits.
  ulid.random.fill(0xFF);
  return ulid;
}

class SaveAttachmentTest : public testing::FileopsFixture {
 protected:
  void set_attachment_folder(std::string_view setting) const {
    // Doubled braces are fmt escapes: the setting att gives {"attachmentFolderPath": "att"}. The
    // setting goes in unescaped, so it must not hold quotes or backslashes.
    put(".mirefolio/settings.json", fmt::format(R"({{"attachmentFolderPath": "{}"}})", setting));
  }
  // "path -> link", or the failure text.
  std::string store(std::string_view note, std::string_view name, std::string_view mime,
                    std::string_view bytes = "BYTES") {
    auto saved = store_attachment(s(), vp(note), name, mime, bytes, fixed_ulid);
    if (!saved) return error_text(saved.error());
    return saved->path.str() + " -> " + saved->link;
  }
};

TEST_F(SaveAttachmentTest, NamesFoldersAndLinks) {
  const std::string image = fmt::format("image-{}", kDigits);
  struct Case {
    const char* label;
    std::string setting;  // "" leaves the vault without a settings file ("./")
    std::vector<std::string> existing;
    std::string note, name, mime;
    std::string answer;
    std::vector<std::string> tree_after;  // besides `existing`
  };
  // In the numbered cases the existing files force the next number: report.pdf and report 2.pdf
  // lead to report 3.pdf. The Windows path ending in image.png is kept as a name because only the
  // whole given text is compared with the generic names.
  const std::vector<Case> cases = {
      {"a nameless picture beside the note", "", {"notes/"}, "notes/a.md", "", "image/PNG",
       "notes/" + image + ".png -> " + image + ".png", {"notes/" + image + ".png"}},
      {"a generic name is nameless, the type decides", "", {}, "a.md", " Image.JPEG ", "image/webp",
       image + ".webp -> " + image + ".webp", {image + ".webp"}},
      {"image.svg is an ordinary name", "", {}, "a.md", "image.svg", "", "image.svg -> image.svg", {"image.svg"}},
      {"image.avif is an ordinary name", "", {}, "a.md", "image.avif", "image/png", "image.avif -> image.avif",
       {"image.avif"}},
      {"a named file keeps its name", "", {}, "a.md", "report.pdf", "", "report.pdf -> report.pdf", {"report.pdf"}},
      {"a taken name is numbered", "", {"report.pdf", "report 2.pdf"}, "a.md", "report.pdf", "",
       "report 3.pdf -> report 3.pdf", {"report 3.pdf"}},
      {"a name without extension", "", {"README"}, "a.md", "README", "", "README 2 -> README 2", {"README 2"}},
      {"the last dot splits", "", {"a.tar.gz"}, "a.md", "a.tar.gz", "", "a.tar 2.gz -> a.tar 2.gz", {"a.tar 2.gz"}},
      {"a folder taken by the name is skipped", "", {"x.pdf/"}, "a.md", "x.pdf", "", "x 2.pdf -> x 2.pdf",
       {"x 2.pdf"}},
      {"a Windows path keeps its file name", "", {}, "a.md", R"(C:\Users\x\photo.png)", "image/png",
       "photo.png -> photo.png", {"photo.png"}},
      {"a generic name only as the whole name", "", {}, "a.md", R"(C:\x\image.png)", "image/png",
       "image.png -> image.png", {"image.png"}},
      {"spaces and Hangul stay unescaped", "", {"notes/"}, "notes/a.md", "내 사진 1.png", "",
       "notes/내 사진 1.png -> 내 사진 1.png", {"notes/내 사진 1.png"}},
      {"the attachment folder is made with its parents", "첨부/2024", {}, "notes/day/a.md", "x.pdf", "",
       "첨부/2024/x.pdf -> ../../첨부/2024/x.pdf", {"첨부/", "첨부/2024/", "첨부/2024/x.pdf"}},
      {"a folder below the note's", "./assets", {"n/"}, "n/a.md", "x.pdf", "", "n/assets/x.pdf -> assets/x.pdf",
       {"n/assets/", "n/assets/x.pdf"}},
      {"the vault root", "/", {"n/"}, "n/a.md", "x.pdf", "", "x.pdf -> ../x.pdf", {"x.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Must clear what the case before left, since the tree is compared as a whole.
    arrange(c.existing);
    if (!c.setting.empty()) set_attachment_folder(c.setting);
    EXPECT_EQ(store(c.note, c.name, c.mime), c.answer);
    std::vector<std::string> expected = c.existing;
    expected.insert(expected.end(), c.tree_after.begin(), c.tree_after.end());
    // tree() lists in sorted order, while the two parts were simply joined.
    std::sort(expected.begin(), expected.end());
    // The settings file is not among the expected paths: tree() leaves .mirefolio out.
    EXPECT_THAT(tree(), ElementsAreArray(expected));
    for (const std::string& rel : c.existing) {
      if (!rel.ends_with('/')) {
        EXPECT_EQ(get(rel), "text of " + rel) << rel;  // taken names untouched
      }
    }
  }
}

TEST_F(SaveAttachmentTest, RefusalsLeaveTheVaultAsItWas) {
  const std::string refused = "잘못된 경로: 이 이름의 파일은 넣지 않습니다: ";
  struct Case {
    const char* label;
    std::string setting;
    std::string name, mime, bytes;
    std::string answer;
  };
  // The expected text tells which check answered: CON.pdf has its own message, without the common
  // prefix. "dir/" has nothing after the separator, so its message ends with an empty name.
  const std::vector<Case> cases = {
      {"no bytes", "", "x.pdf", "", "", "잘못된 경로: 파일 내용이 비어 있습니다"},
      {"a nameless SVG", "", "", "image/svg+xml", "B", "잘못된 경로: 이름 없는 파일은 그림만 붙여 넣을 수 있습니다: image/svg+xml"},
      {"a type not in the table", "", "image.png", "image/jpg", "B",
       "잘못된 경로: 이름 없는 파일은 그림만 붙여 넣을 수 있습니다: image/jpg"},
      {"a type with parameters", "", "", "image/png; q=1", "B",
       "잘못된 경로: 이름 없는 파일은 그림만 붙여 넣을 수 있습니다: image/png; q=1"},
      {"no type at all", "", "", "", "B", "잘못된 경로: 이름 없는 파일은 그림만 붙여 넣을 수 있습니다: "},
      {"a hidden name", "", ".env", "", "B", refused + ".env"},
      {"a note", "", "x.MD", "", "B", refused + "x.MD"},
      {"a colon", "", "a:b.png", "", "B", refused + "a:b.png"},
      {"a path ending in a separator", "", "dir/", "", "B", refused},
      {"an asterisk", "", "a*b.png", "", "B", refused + "a*b.png"},
      {"a question mark", "", "why?.pdf", "", "B", refused + "why?.pdf"},
      {"a double quote", "", "say \"hi\".txt", "", "B", refused + "say \"hi\".txt"},
      {"angle brackets", "", "<x>.pdf", "", "B", refused + "<x>.pdf"},
      {"a bar", "", "a|b.pdf", "", "B", refused + "a|b.pdf"},
      {"a control character", "", "a\tb.pdf", "", "B", refused + "a\tb.pdf"},
      {"a name Windows reserves", "", "CON.pdf", "", "B", "Windows가 예약한 이름이라 쓸 수 없습니다: CON.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    arrange({"n/"});
    if (!c.setting.empty()) set_attachment_folder(c.setting);
    EXPECT_EQ(store("n/a.md", c.name, c.mime, c.bytes), c.answer);
    // n/ stays the sole entry: no new folder or partial file may remain after a refusal.
    EXPECT_THAT(tree(), ElementsAreArray({"n/"}));
  }
}

TEST_F(SaveAttachmentTest, BytesAreWrittenIntact) {
  std::string bytes;
  // 1,048,583 bytes, an odd length just past 1 MiB. The i >> 8 term changes the pattern every 256
  // bytes, so that a lost or swapped block would show.
  for (int i = 0; i < (1 << 20) + 7; ++i) bytes += static_cast<char>((i * 131) ^ (i >> 8));
  // NUL, line ends and a UTF-8 byte order mark would betray any text handling. The length 6 is
  // given because the literal starts with NUL and would otherwise make an empty string.
  bytes += std::string("\0\r\n\xEF\xBB\xBF", 6);
  auto saved = store_attachment(s(), vp("a.md"), "blob.bin", "", bytes);
  ASSERT_TRUE(saved) << error_text(saved.error());
  EXPECT_EQ(get(saved->path.str()), bytes);
  // No source is passed here, so the default new_ulid_parts supplies the number.
  auto pasted = store_attachment(s(), vp("a.md"), "", "image/png", bytes);
  ASSERT_TRUE(pasted) << error_text(pasted.error());
  EXPECT_EQ(get(pasted->path.str()), bytes);
  // Real random bits: a decimal number below 2^80 in the name.
  const std::string name = pasted->path.str();
  ASSERT_TRUE(name.starts_with("image-") && name.ends_with(".png")) << name;
  // The 6 characters of "image-" and the 4 of ".png" make the 10 taken off.
  const std::string digits = name.substr(6, name.size() - 10);
  EXPECT_LE(digits.size(), 25u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
  // A plain decimal number is expected, with no padding zeros in front.
  EXPECT_TRUE(digits == "0" || digits.front() != '0') << digits;
}

TEST_F(SaveAttachmentTest, UsedUpNamesAreReported) {
  // Every generated name is the same one here, so eight tries all find it taken.
  put(fmt::format("image-{}.png", kDigits), "old");
  int drawn = 0;
  auto counting = [&] {
    ++drawn;
    return fixed_ulid();
  };
  auto pasted = store_attachment(s(), vp("a.md"), "", "image/png", "new", counting);
  ASSERT_FALSE(pasted);
  EXPECT_EQ(error_text(pasted.error()), "잘못된 경로: 이미지 파일 이름을 만들지 못했습니다");
  EXPECT_EQ(drawn, 8);
  // Creation is exclusive, so the old picture keeps its bytes after eight collisions.
  EXPECT_EQ(get(fmt::format("image-{}.png", kDigits)), "old");

  put("r.pdf", "old");
  // With r.pdf these 998 files take all 999 names of the series; a thousandth must not be made.
  for (int n = 2; n <= 999; ++n) put(fmt::format("r {}.pdf", n), "old");
  EXPECT_EQ(store("a.md", "r.pdf", ""), "잘못된 경로: 첨부 파일 이름을 만들지 못했습니다");
  EXPECT_FALSE(has("r 1000.pdf"));
}

TEST_F(SaveAttachmentTest, StorageFailuresStopAtOnce) {
  fs.fail_always(FsOp::CreateExclusive, EIO);
  int drawn = 0;
  auto pasted = store_attachment(s(), vp("a.md"), "", "image/png", "x", [&] {
    ++drawn;
    return new_ulid_parts();
  });
  ASSERT_FALSE(pasted);
  EXPECT_THAT(error_text(pasted.error()), ::testing::StartsWith("입출력 오류: image-"));
  // EIO does not mean a taken name, so the first failure ends the loop and no second number is
  // drawn.
  EXPECT_EQ(drawn, 1);
  fs.clear();
  EXPECT_THAT(tree(), ElementsAreArray(std::vector<std::string>{}));
}

TEST_F(SaveAttachmentTest, SessionStateAndFileWindows) {
  // The setting is read from disk and kept, also when the save then fails.
  s().attachment_folder = "stale";
  set_attachment_folder("att");
  // Gives the session a cached listing to lose: a save has to drop it even when the write fails,
  // as a kept one could be out of date.
  s().listing_cache = VaultScan{};
  fs.fail_always(FsOp::CreateExclusive, EIO);
  EXPECT_THAT(store("a.md", "x.pdf", ""), ::testing::StartsWith("입출력 오류: att/x.pdf"));
  fs.clear();
  EXPECT_EQ(s().attachment_folder, "att");
  EXPECT_FALSE(s().listing_cache);

  put("doc.md", "text");
  make_file_window("doc.md");
  s().listing_cache = VaultScan{};
  // Saving beside the window's own document is refused too, and the cache is still dropped.
  EXPECT_EQ(store("doc.md", "x.pdf", ""), testing::kOutside);
  EXPECT_FALSE(s().listing_cache);
  EXPECT_FALSE(has("x.pdf"));
}

TEST(GenericImageNames, WholeNameAnyAsciiCase) {
  for (std::string_view name : {"image.png", "IMAGE.JPG", "Image.Jpeg", "image.gif", "image.webp", "image.BMP",
                                " image.png "}) {
    EXPECT_TRUE(is_generic_image_name(name)) << name;
  }
  // Near misses: a generic name with more text after or before it, one without extension, and one
  // with a dotless i, which ASCII case folding does not match to i.
  for (std::string_view name : {"image.avif", "image.svg", "image.png.pdf", "my image.png", "image", "images.png",
                                "ımage.png"}) {
    EXPECT_FALSE(is_generic_image_name(name)) << name;
  }
}

}  // namespace
}  // namespace mf
