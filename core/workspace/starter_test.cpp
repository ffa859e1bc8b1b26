/*
 * Checks the two built-in starter sets, Fresh and Tour, and the function that writes one of them
 * to disk as a new vault. The StarterData tests read the entries in memory and compare them with
 * the path lists and settings text below, then look into links, pictures and the PDF. The
 * WriteStarterVault tests work on real temporary folders: `tree` lists what is on disk and
 * `expected_tree` derives what should be there from the same path lists. Refusals and injected
 * failures are judged by the exact error text and by the folder tree being unchanged afterwards.
 */
#include "core/workspace/starter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/base/utf8.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"
#include "core/vault/name.h"
#include "core/workspace/identity.h"

namespace mf {
namespace {

// Compared byte for byte with the settings entry of both sets, so spacing, key order and the final
// newline all count. The folder names here have to agree with the folders in the path lists below.
const std::string kSettings =
    "{\n"
    "  \"slipBoxFolder\": \"0. Slip Box\",\n"
    "  \"inboxFolder\": \"00. Inbox\",\n"
    "  \"quickMemoFolder\": \"수첩\",\n"
    "  \"newFileLocation\": \"folder\",\n"
    "  \"newFileFolderPath\": \"00. Inbox\",\n"
    "  \"attachmentFolderPath\": \"첨부\",\n"
    "  \"templateFolder\": \"서식\"\n"
    "}\n";

// In byte order of the UTF-8 paths, which puts "0. Slip Box" before "00. Inbox" because '.' sorts
// below '0'. The comparison is between vectors, so a new note has to go in at its sorted place. No
// file lies under 첨부, though the settings name it; `expected_tree` adds that folder by itself.
const std::vector<std::string> kFreshPaths = {
    ".mirefolio/settings.json",
    "0. Slip Box/다 다듬은 생각을 여기에 둡니다.md",
    "00. Inbox/다듬을 글을 여기에 둡니다.md",
    "1. Projects/끝이 있는 일을 여기에 둡니다.md",
    "2. Areas/꾸준히 챙기는 일을 여기에 둡니다.md",
    "3. Resources/노트 관리법/PARA로 자료 정리하기.md",
    "3. Resources/노트 관리법/둘을 함께 쓰는 하루.md",
    "3. Resources/노트 관리법/제텔카스텐으로 생각 키우기.md",
    "4. Archive/끝난 것을 여기에 둡니다.md",
    "서식/내 생각 메모.md",
    "서식/읽은 글 정리.md",
    "수첩/첫 메모.md",
    "처음 읽어 주세요.md",
};

// Holds 31 paths. The failure test further down counts on that number to hit the identity file as
// the 32nd file created, so adding or removing a path here means changing that case too.
const std::vector<std::string> kTourPaths = {
    ".mirefolio/settings.json",
    "0. Slip Box/내 말로 쓴 문장만 남는다.md",
    "0. Slip Box/메모는 생각을 위한 것이다.md",
    "0. Slip Box/자료와 메모는 다르다.md",
    "00. Inbox/다시 읽지 않는 메모는 없는 것과 같다.md",
    "1. Projects/블로그 열기/계획.md",
    "1. Projects/블로그 열기/첫 글 초안.md",
    "2. Areas/건강/운동 기록.md",
    "3. Resources/orvane 둘러보기/1. 글 쓰기와 꾸미기.md",
    "3. Resources/orvane 둘러보기/2. 단추 눌러 보기.md",
    "3. Resources/orvane 둘러보기/3. 그림과 파일 붙이기.md",
    "3. Resources/orvane 둘러보기/4. 읽기 모드와 화면.md",
    "3. Resources/orvane 둘러보기/5. 메모 잇기.md",
    "3. Resources/orvane 둘러보기/6. 찾기와 즐겨찾기.md",
    "3. Resources/orvane 둘러보기/7. 폰에서 쓰기.md",
    "3. Resources/orvane 둘러보기/8. 내 글은 안전한가.md",
    "3. Resources/노트 관리법/PARA로 자료 정리하기.md",
    "3. Resources/노트 관리법/둘을 함께 쓰는 하루.md",
    "3. Resources/노트 관리법/제텔카스텐으로 생각 키우기.md",
    "3. Resources/읽을거리/메모 상자 이야기.md",
    "4. Archive/이사 준비/할 일.md",
    "서식/내 생각 메모.md",
    "서식/읽은 글 정리.md",
    "수첩/2026-12-13-081204.md",
    "수첩/장 볼 것.md",
    "수첩/주말에 읽을 것.md",
    "여기서 시작하세요.md",
    "첨부/글 위 단추.png",
    "첨부/메모가 자라는 길.png",
    "첨부/목록 위 단추.png",
    "첨부/예시 문서.pdf",
};

std::vector<std::string> paths_of(StarterKind kind) {
  std::vector<std::string> out;
  for (const StarterEntry& entry : starter_entries(kind)) out.emplace_back(entry.path);
  return out;
}

// A missing path is recorded as a non-fatal failure and yields an empty view, so the calling test
// goes on. Callers that index into the result must check its size first, as the picture test does.
std::string_view bytes_of(StarterKind kind, std::string_view path) {
  for (const StarterEntry& entry : starter_entries(kind)) {
    if (entry.path == path) return entry.bytes;
  }
  ADD_FAILURE() << "no entry " << path;
  return {};
}

// Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
// Extensions other than ".md" stay: "첨부/a.png" gives "a.png".
std::string stem_of(std::string_view path) {
  std::string name(path.substr(path.rfind('/') + 1));
  if (name.ends_with(".md")) name.resize(name.size() - 3);
  return name;
}

// The wikilink targets of a note, in order (alias and heading dropped, code spans skipped).
std::vector<std::string> wikilinks(std::string_view text) {
  // Inline code goes first, so that a link shown as sample text is not taken for a real one. The
  // iterator below points into `plain`, which therefore has to be a named string that outlives the
  // loop.
  std::string plain = std::regex_replace(std::string(text), std::regex("`[^`\n]*`"), "");
  std::vector<std::string> out;
  // The captured part stops at '|', '#' or ']', so "[[a#b|c]]" gives "a". An embed such as
  // "![[x.png]]" matches as well and gives "x.png". A link with a heading alone, "[[#b]]", does
  // not match because the target needs at least one character.
  static const std::regex link(R"(\[\[([^\]|#]+)[^\]]*\]\])");
  for (auto it = std::sregex_iterator(plain.begin(), plain.end(), link); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

TEST(StarterData, SetsHoldTheirFilesInOrder) {
  EXPECT_EQ(paths_of(StarterKind::Fresh), kFreshPaths);
  EXPECT_EQ(paths_of(StarterKind::Tour), kTourPaths);
  EXPECT_EQ(starter_first_note(StarterKind::Fresh), "처음 읽어 주세요.md");
  EXPECT_EQ(starter_first_note(StarterKind::Tour), "여기서 시작하세요.md");
  for (StarterKind kind : {StarterKind::Fresh, StarterKind::Tour}) {
    SCOPED_TRACE(starter_kind_name(kind));
    EXPECT_EQ(parse_starter_kind(starter_kind_name(kind)), kind);
    // The size is in bytes, where a Hangul syllable takes three. It guards the expected text
    // itself against an accidental edit here.
    EXPECT_EQ(kSettings.size(), 231u);
    EXPECT_EQ(bytes_of(kind, ".mirefolio/settings.json"), kSettings);
  }
  // Parsing is case-sensitive: the enumerator's spelling is not an accepted name.
  EXPECT_FALSE(parse_starter_kind("Fresh"));
  // These notes appear in both sets and must stay identical, so an edit to one copy has to reach
  // the other.
  for (std::string_view shared : {"3. Resources/노트 관리법/PARA로 자료 정리하기.md", "3. Resources/노트 관리법/둘을 함께 쓰는 하루.md",
                                  "3. Resources/노트 관리법/제텔카스텐으로 생각 키우기.md", "서식/내 생각 메모.md",
                                  "서식/읽은 글 정리.md"}) {
    EXPECT_EQ(bytes_of(StarterKind::Fresh, shared), bytes_of(StarterKind::Tour, shared)) << shared;
  }
}

TEST(StarterData, NotesAreCleanTextAndTheirLinksResolve) {
  for (StarterKind kind : {StarterKind::Fresh, StarterKind::Tour}) {
    // Filled in a full pass before any link is checked, since a note may link to one that comes
    // later in the set. Both the stem and the full file name go in: notes are linked as "첫 메모",
    // attachments as "예시 문서.pdf". Folders are dropped, so a link written with a folder path would
    // fail.
    std::set<std::string> titles;
    for (const StarterEntry& entry : starter_entries(kind)) {
      titles.insert(stem_of(entry.path));
      titles.insert(std::string(entry.path.substr(entry.path.rfind('/') + 1)));
    }
    for (const StarterEntry& entry : starter_entries(kind)) {
      if (!has_md_extension(entry.path)) continue;
      SCOPED_TRACE(entry.path);
      EXPECT_TRUE(is_valid_utf8(entry.bytes));
      EXPECT_FALSE(entry.bytes.starts_with("\xEF\xBB\xBF"));
      EXPECT_EQ(entry.bytes.find('\r'), std::string_view::npos);
      EXPECT_TRUE(entry.bytes.ends_with("\n"));
      for (const std::string& target : wikilinks(entry.bytes)) EXPECT_TRUE(titles.contains(target)) << target;
    }
  }
}

// The tour is a ring: the start note lists the eight tour notes first and in order, the last link
// of each note leads to the next, and the eighth leads back to the start.
TEST(StarterData, TourNotesLeadFromOneToTheNext) {
  const std::string folder = "3. Resources/orvane 둘러보기/";
  std::vector<std::string> tour;
  for (const std::string& path : kTourPaths) {
    if (path.starts_with(folder)) tour.push_back(stem_of(path));
  }
  ASSERT_EQ(tour.size(), 8u);

  std::vector<std::string> from_start = wikilinks(bytes_of(StarterKind::Tour, "여기서 시작하세요.md"));
  // The min keeps the end iterator inside the vector when the start note has fewer than eight
  // links; the comparison then fails normally instead of reading past the end.
  std::vector<std::string> first_eight(from_start.begin(), from_start.begin() + std::min<std::size_t>(8, from_start.size()));
  EXPECT_EQ(first_eight, tour);
  EXPECT_NE(std::find(from_start.begin(), from_start.end(), "둘을 함께 쓰는 하루"), from_start.end());
  for (std::size_t i = 0; i < tour.size(); ++i) {
    std::vector<std::string> links = wikilinks(bytes_of(StarterKind::Tour, folder + tour[i] + ".md"));
    ASSERT_FALSE(links.empty()) << tour[i];
    // For i = 6 the expected link is tour[7]; for i = 7 there is no next note, so the start note
    // is expected.
    EXPECT_EQ(links.back(), i + 1 < tour.size() ? tour[i + 1] : "여기서 시작하세요") << tour[i];
  }
  std::string_view buttons = bytes_of(StarterKind::Tour, folder + "2. 단추 눌러 보기.md");
  EXPECT_NE(buttons.find("![[글 위 단추.png]]"), std::string_view::npos);
  EXPECT_NE(buttons.find("![[목록 위 단추.png]]"), std::string_view::npos);
  std::string_view files = bytes_of(StarterKind::Tour, folder + "3. 그림과 파일 붙이기.md");
  EXPECT_NE(files.find("![[메모가 자라는 길.png]]"), std::string_view::npos);
  EXPECT_NE(files.find("[[예시 문서.pdf]]"), std::string_view::npos);
}

TEST(StarterData, PicturesAndDocument) {
  struct Picture {
    std::string path;
    std::uint32_t width, height;
  };
  for (const Picture& p : {Picture{"첨부/글 위 단추.png", 1480, 148}, Picture{"첨부/메모가 자라는 길.png", 1520, 312},
                           Picture{"첨부/목록 위 단추.png", 530, 148}}) {
    SCOPED_TRACE(p.path);
    std::string_view png = bytes_of(StarterKind::Tour, p.path);
    // Guards the fixed offsets below: the height field occupies bytes 20 to 23. It is an ASSERT
    // because indexing a shorter view would be undefined.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    // A PNG has an 8-byte signature, then a 4-byte chunk length, so the first chunk's type sits at
    // 12, its width at 16 and its height at 20.
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // PNG stores numbers with the high byte first. The cast through uint8_t matters where char is
    // signed: width 1480 is 00 00 05 C8, and C8 would otherwise widen to a negative number and
    // spoil the upper bytes.
    auto be32 = [&](std::size_t at) {
      return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
             std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), p.width);
    EXPECT_EQ(be32(20), p.height);
  }
  std::string_view pdf = bytes_of(StarterKind::Tour, "첨부/예시 문서.pdf");
  EXPECT_TRUE(pdf.starts_with("%PDF-1."));
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
  EXPECT_NE(pdf.find("/Count 1"), std::string_view::npos);
}

// Every folder and file below `root`, "/"-separated and relative, folders with a trailing "/".
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string relative = std::filesystem::relative(item.path(), root).generic_string();
    out.insert(item.is_directory() ? relative + "/" : relative);
  }
  return out;
}

// Derives the folders from the files: "3. Resources/노트 관리법/x.md" adds "3. Resources/" and "3.
// Resources/노트 관리법/". Duplicates collapse in the set. The identity file is added here because it
// is written along with the entries but is not one of them.
std::set<std::string> expected_tree(StarterKind kind) {
  std::set<std::string> out;
  std::vector<std::string> files = paths_of(kind);
  files.push_back(".mirefolio/vault.json");
  for (const std::string& file : files) {
    out.insert(file);
    for (std::size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
      out.insert(file.substr(0, slash + 1));
    }
  }
  // Fresh has no attachment, so no path implies this folder, yet it has to exist on disk, empty.
  if (kind == StarterKind::Fresh) out.insert("첨부/");
  return out;
}

TEST(WriteStarterVault, WritesTheWholeSet) {
  for (StarterKind kind : {StarterKind::Fresh, StarterKind::Tour}) {
    SCOPED_TRACE(starter_kind_name(kind));
    // A new parent for each kind, because both vaults take the same name and the second would be
    // refused as already existing.
    TempDir parent;
    // The blanks around the name are trimmed: the folder is "내 서재", as the next lines expect.
    auto made = write_starter_vault(parent.path(), "  내 서재  ", kind);
    ASSERT_TRUE(made) << error_text(made.error());
    std::string root = parent.at("내 서재");
    EXPECT_EQ(*made, (StarterVault{root, std::string(starter_first_note(kind))}));
    EXPECT_EQ(starter_vault_json(*made),
              nlohmann::ordered_json({{"root", root}, {"firstNote", std::string(starter_first_note(kind))}}));

    EXPECT_EQ(tree(root), expected_tree(kind));
    for (const StarterEntry& entry : starter_entries(kind)) {
      EXPECT_EQ(parent.read("내 서재/" + std::string(entry.path)), entry.bytes) << entry.path;
    }
    std::string identity = parent.read("내 서재/.mirefolio/vault.json");
    EXPECT_EQ(identity.size(), 68u);
    EXPECT_TRUE(parse_vault_identity(identity));
  }
}

TEST(WriteStarterVault, ParentPathIsMadeAbsolute) {
  TempDir parent;
  parent.mkdir("sub");
  auto made = write_starter_vault(parent.at("sub/../sub/./"), "a", StarterKind::Fresh);
  ASSERT_TRUE(made) << error_text(made.error());
  EXPECT_EQ(made->root, parent.at("sub/a"));

  // The working directory belongs to the whole process. It is put back before the result is
  // asserted, so a failing write does not leave later tests running inside a temporary folder that
  // is gone.
  std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(::chdir(parent.path().c_str()), 0);
  auto relative = write_starter_vault("sub", "b", StarterKind::Fresh);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  ASSERT_TRUE(relative) << error_text(relative.error());
  EXPECT_EQ(relative->root, parent.at("sub/b"));
}

TEST(WriteStarterVault, RefusesAndWritesNothing) {
  TempDir parent;
  parent.mkdir("내 서재");
  parent.write("내 서재/mine.md", "mine");
  parent.write("file", "x");
  parent.mkdir("obsidian/.obsidian");
  parent.mkdir("obsidian/deep/er");
  parent.mkdir("ours/.mirefolio");
  // The presence of this file marks the folder as a vault, even with nothing but "{}" in it. The
  // half folder below has the same subfolder without the file and is accepted at the end.
  parent.write("ours/.mirefolio/vault.json", "{}");
  parent.mkdir("ours/inside");
  parent.mkdir("half/.mirefolio");  // no identity file: not a vault
  parent.write("half/.mirefolio/settings.json", "{}");

  // Works only for names that validate_name refuses, since calling error() on a success is
  // undefined.
  auto name_text = [](std::string_view name) { return error_text(validate_name(name).error()); };
  struct Case {
    std::string parent;
    std::string name;
    std::string text;
  };
  // Covers a taken name (a plain file blocks it as much as a folder), invalid names, places inside
  // another vault, and unusable parents. The vault search includes the chosen folder itself and
  // goes upward from there, so "obsidian/deep/er" is refused in the name of "obsidian". A missing
  // parent is an error and is not created.
  const Case cases[] = {
      {parent.path(), "내 서재",
       "고른 위치에 “내 서재” 폴더가 이미 있습니다. 이름이나 위치를 바꿔 주세요. 그 폴더가 쓰던 서재라면 “서재 폴더 열기”로 "
       "여세요"},
      {parent.path(), "file",
       "고른 위치에 “file” 폴더가 이미 있습니다. 이름이나 위치를 바꿔 주세요. 그 폴더가 쓰던 서재라면 “서재 폴더 열기”로 여세요"},
      {parent.path(), "a:b", name_text("a:b")},
      {parent.path(), "CON", name_text("CON")},
      {parent.path(), "   ", name_text("   ")},
      {parent.path(), ".vault", name_text(".vault")},
      {parent.path(), "끝.", name_text("끝.")},
      {parent.at("obsidian/deep/er"), "v",
       "고른 위치는 이미 다른 서재 안입니다: " + parent.at("obsidian") + ". 서재 밖의 위치를 골라 주세요"},
      {parent.at("obsidian"), "v",
       "고른 위치는 이미 다른 서재 안입니다: " + parent.at("obsidian") + ". 서재 밖의 위치를 골라 주세요"},
      {parent.at("ours/inside"), "v",
       "고른 위치는 이미 다른 서재 안입니다: " + parent.at("ours") + ". 서재 밖의 위치를 골라 주세요"},
      {parent.at("ours"), "v", "고른 위치는 이미 다른 서재 안입니다: " + parent.at("ours") + ". 서재 밖의 위치를 골라 주세요"},
      {"", "v", "고른 위치에 폴더를 만들지 못했습니다: cannot make an empty path absolute"},
      {parent.at("missing"), "v", "고른 위치에 폴더를 만들지 못했습니다: No such file or directory (os error 2)"},
      {parent.at("file"), "v", "고른 위치에 폴더를 만들지 못했습니다: Not a directory (os error 20)"},
  };
  // The table takes its name errors from validate_name itself, so these two lines pin the actual
  // wording.
  EXPECT_EQ(name_text("a:b"), "이름에 쓸 수 없는 문자 ':'가 있습니다 (\\ / : * ? \" < > | 는 쓸 수 없습니다)");
  EXPECT_EQ(name_text("CON"), "Windows가 예약한 이름이라 쓸 수 없습니다: CON");

  // One snapshot serves all cases, as none may leave anything behind. It holds names only, which
  // is why the contents of mine.md are checked separately.
  std::set<std::string> before = tree(parent.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent + " | " + c.name);
    auto made = write_starter_vault(c.parent, c.name, StarterKind::Tour);
    ASSERT_FALSE(made);
    EXPECT_EQ(error_text(made.error()), c.text);
  }
  EXPECT_EQ(tree(parent.path()), before);
  EXPECT_EQ(parent.read("내 서재/mine.md"), "mine");

  // A .mirefolio folder without an identity file does not make a vault.
  EXPECT_TRUE(write_starter_vault(parent.at("half"), "v", StarterKind::Fresh));
}

TEST(WriteStarterVault, FailureTakesBackEverythingItMade) {
  struct Case {
    const char* name;
    FsOp op;
    std::size_t nth;
    int err;
    std::string text;
  };
  // `nth` counts calls of that one operation. With 31 entries, the 20th write fails midway through
  // the set, and the 32nd exclusive create is the identity file, made after them. The last case
  // fails when the files have already been written, so even a complete vault must be taken back.
  const Case cases[] = {
      {"disk full on the 20th file", FsOp::WriteAll, 20, ENOSPC, "No space left on device (os error 28)"},
      {"the identity file", FsOp::CreateExclusive, 32, EIO, "Input/output error (os error 5)"},
      {"a subfolder", FsOp::Mkdir, 4, EROFS, "Read-only file system (os error 30)"},
      {"a flush", FsOp::Fsync, 7, EIO, "Input/output error (os error 5)"},
      {"the closing flush of the folders", FsOp::FsyncDir, 3, EIO, "Input/output error (os error 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir parent;
    parent.write("keep.md", "keep");
    FaultFs fs;
    fs.fail_nth(c.op, c.nth, c.err);
    auto made = write_starter_vault(parent.path(), "v", StarterKind::Tour, fs);
    ASSERT_FALSE(made);
    EXPECT_EQ(error_text(made.error()), "고른 위치에 폴더를 만들지 못했습니다: " + c.text);
    // Read straight from the disk and not through `fs`. Equality with the one kept file shows that
    // the vault folder itself is gone too and that nothing beside it was touched.
    EXPECT_EQ(tree(parent.path()), std::set<std::string>{"keep.md"});
  }
}

TEST(StarterPlace, OneDriveOnlyWhenItIsAFolder) {
  const char* saved = std::getenv("OneDrive");
  // Copied before the environment changes, because the pointer from getenv may become invalid with
  // the next setenv or unsetenv.
  std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::unsetenv("OneDrive");
  // The fallback depends on the machine and may be empty, so it is recorded here and compared
  // later instead of being written out.
  std::optional<std::string> documents = starter_place();

  TempDir one_drive;
  ::setenv("OneDrive", one_drive.path().c_str(), 1);
  EXPECT_EQ(starter_place(), one_drive.path());
  ::setenv("OneDrive", one_drive.at("missing").c_str(), 1);
  EXPECT_EQ(starter_place(), documents);

  if (old) {
    ::setenv("OneDrive", old->c_str(), 1);
  } else {
    ::unsetenv("OneDrive");
  }
}

}  // namespace
}  // namespace mf
