/*
 * Runs the storage primitives on a real folder tree and checks both the StorageError each refusal
 * returns and what is left on disk. The vault is the folder "v" of that tree: put, get, has and os
 * take names below it, while dir takes names below the whole tree. The storage reaches the disk
 * through fs, which counts calls, runs hooks and makes a chosen call fail, so that errors and
 * races can be placed at an exact step. Saving takes two steps: write_temp_file returns a
 * PendingReplace, and replace_from_temp swaps it in. Hooks and failures stay armed in fs, so tests
 * that loop clear it between rounds.
 */
#include "core/workspace/storage.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <chrono>
#include <functional>
#include <future>

#include "core/workspace/vault_test_fixture.h"

namespace mf {
namespace {

using SK = StorageError::Kind;

// value() throws when the text does not parse, so a mistyped path ends the test instead of letting
// it run on with another one.
VaultPath vp(std::string_view text) { return parse_vault_path(text).value(); }

// Uses lstat, so for a link this is the mode of the link itself. The mask drops the file type and
// keeps the permission bits: 0100640 becomes 0640. A failed lstat is reported and yields 0, as st
// starts zeroed.
std::uint32_t mode_of(const std::string& os_path) {
  struct stat st {};
  EXPECT_EQ(::lstat(os_path.c_str(), &st), 0) << os_path;
  return st.st_mode & 07777;
}

class StorageTest : public VaultFixture {
 protected:
  // A restricted copy of the fixture's storage. The mode belongs to the copy, but the allowed
  // folder is shared, so s() also reports the new folder while it may still touch everything. No
  // folder allows nothing; the empty text allows files directly in the root.
  VaultStorage restricted(std::optional<std::string> allowed) const {
    VaultStorage r = s();
    r.set_whole_vault(false);
    r.set_allowed_folder(std::move(allowed));
    return r;
  }
};

// ---- errors ----

TEST(StorageErrorText, EveryVariant) {
  struct Case {
    StorageError error;
    const char* text;
  };
  // The codes are written out as Linux errno numbers, EBUSY being 16 and ENOSPC 28. The InUse and
  // Io texts keep their code part when there is no code and then show None; an empty path leaves
  // the text ending after the colon and its space.
  const Case cases[] = {
      {StorageError::not_found("a.md"), "파일이 없다: a.md"},
      {StorageError::not_found(""), "파일이 없다: "},
      {StorageError::already_exists("n/a.md"), "이미 있다: n/a.md"},
      {StorageError::read_only("a.md"), "읽기 전용이다: a.md"},
      {StorageError::in_use("a.md", EBUSY), "다른 프로세스가 사용 중이다: a.md (OS 오류 Some(16))"},
      {StorageError::in_use("a.md", std::nullopt), "다른 프로세스가 사용 중이다: a.md (OS 오류 None)"},
      {StorageError::cannot_modify("a.md"), "이 저장소는 기존 파일을 수정하지 않는다: a.md"},
      {StorageError::invalid_path("x"), "잘못된 경로: x"},
      {StorageError::io("a.md", "No space left on device", ENOSPC),
       "입출력 오류: a.md: No space left on device (OS 오류 Some(28))"},
      {StorageError::io("a.md", "휴지통 없음", std::nullopt), "입출력 오류: a.md: 휴지통 없음 (OS 오류 None)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.error), c.text);
}

TEST(StorageErrorMapping, ErrnoToVariant) {
  struct Case {
    int err;
    SK kind;
    std::optional<int> code;
  };
  // Only InUse and Io keep the errno; for the other kinds the code must be dropped, or comparing
  // with a plain not_found(path) would fail.
  const Case cases[] = {
      {ENOENT, SK::NotFound, std::nullopt},  {ENOTDIR, SK::NotFound, std::nullopt},
      {EBUSY, SK::InUse, EBUSY},             {ETXTBSY, SK::InUse, ETXTBSY},
      {EEXIST, SK::AlreadyExists, std::nullopt},
      // A permission error is an I/O error, never "in use".
      {EACCES, SK::Io, EACCES},              {EPERM, SK::Io, EPERM},
      {EIO, SK::Io, EIO},                    {ENOSPC, SK::Io, ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    StorageError e = storage_error_from_io(errno_code(c.err), vp("n/a.md"));
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.path, "n/a.md");
    EXPECT_EQ(e.os_code, c.code);
  }
  // The message is the system's own text for the errno, with the number (EACCES is 13) after it.
  EXPECT_EQ(error_text(storage_error_from_io(errno_code(EACCES), vp("a.md"))),
            "입출력 오류: a.md: Permission denied (OS 오류 Some(13))");
}

TEST(FileTimeMs, SecondsAndNanosecondsWithinRange) {
  struct Case {
    FsTime time;
    std::optional<std::int64_t> ms;
  };
  // INT64_MAX is 9223372036854775807, so max_sec is 9223372036854775 with 807 ms left over. That
  // second plus 807 ms is exactly the largest value, 808 ms is one too many, and the next full
  // second is already out of range.
  const std::int64_t max_sec = INT64_MAX / 1000;
  // Nanoseconds are cut down to whole milliseconds, not rounded: 1 s and 999999999 ns give 1999,
  // not 2000.
  const Case cases[] = {
      {{0, 0}, 0},
      {{1, 999'999'999}, 1999},
      {{1700000000, 123'456'789}, 1700000000123},
      {{-1, 0}, std::nullopt},
      {{max_sec, 807'000'000}, INT64_MAX},
      {{max_sec, 808'000'000}, std::nullopt},
      {{max_sec + 1, 0}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_time_ms(c.time), c.ms) << c.time.sec << "." << c.time.nsec;
}

// ---- construction and paths ----

TEST_F(StorageTest, CheckVaultFolderRefusals) {
  dir.write("file.md", "x");
  dir.symlink(dir.at("v"), "link");
  struct Case {
    std::string folder;
    std::string text;
  };
  // A missing folder is reported with an empty path, unlike the others. The link is refused
  // although it leads to a real folder, and the last row shows that the path is normalised before
  // it is checked, since the error names file.md without the "v/..".
  const Case cases[] = {
      {"", "입출력 오류: : cannot make an empty path absolute (OS 오류 None)"},
      {dir.at("missing"), "파일이 없다: "},
      {dir.at("file.md"), "잘못된 경로: 폴더가 아니다: " + dir.at("file.md")},
      {dir.at("link"), "잘못된 경로: 폴더가 아니다: " + dir.at("link")},
      {dir.at("v/../file.md"), "잘못된 경로: 폴더가 아니다: " + dir.at("file.md")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto made = check_vault_folder(c.folder, fs, bin);
    ASSERT_FALSE(made);
    EXPECT_EQ(error_text(made.error()), c.text);
  }
}

TEST_F(StorageTest, CheckVaultFolderMakesTheRootAbsoluteAndNormal) {
  EXPECT_EQ(s().root(), dir.at("v"));
  EXPECT_TRUE(s().whole_vault());
  EXPECT_FALSE(s().allowed_folder());
  // The double slash, the ".", the "sub/.." and the trailing slash must all be gone from the root,
  // because storage_os_path later appends components to it as plain text.
  EXPECT_EQ(check_vault_folder(dir.path() + "//./v/sub/../", fs, bin)->root(), dir.at("v"));

  char old_cwd[PATH_MAX];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto relative = check_vault_folder("./v", fs, bin);
  // The current folder belongs to the whole process, so it is put back before the result is
  // asserted; a failing assertion returns at once and would leave later tests in the wrong folder.
  ASSERT_EQ(chdir(old_cwd), 0);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->root(), dir.at("v"));
}

TEST_F(StorageTest, OsPathsJoinComponentsToTheRoot) {
  EXPECT_EQ(s().storage_os_path(VaultPath()), dir.at("v"));
  // Nothing exists at a/b.md yet: joining is pure text and does not look at the disk.
  EXPECT_EQ(s().storage_os_path(vp("a/b.md")), dir.at("v") + "/a/b.md");
  put("a/b.md", "b");
  dir.symlink(dir.at("v/a"), "v/l");
  EXPECT_EQ(s().display_os_path(vp("a/b.md")), dir.at("v") + "/a/b.md");
  // The link stays inside the vault and its target exists, yet the path is refused: what counts is
  // that a link lies on the way, not where it leads.
  EXPECT_EQ(s().display_os_path(vp("l/b.md")).error(), StorageError::not_found("l/b.md"));
}

TEST_F(StorageTest, NoPrimitiveGoesThroughALink) {
  // "out" leads to a folder beside the vault, "in" to one inside it, "f.md" to a file outside.
  dir.mkdir("outside");
  dir.write("outside/x.md", "outside");
  dir.write("outside/.x.md.mirefolio-tmp", "outside temp");
  put("inside/x.md", "inside");
  dir.symlink(dir.at("outside"), "v/out");
  dir.symlink(os("inside"), "v/in");
  dir.symlink(dir.at("outside/x.md"), "v/f.md");
  put("a.md", "a");
  const std::vector<std::string> outside_before = {"outside/.x.md.mirefolio-tmp", "outside/x.md"};
  auto outside_now = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.at("outside")))
      names.push_back("outside/" + e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared
    // with outside_before, where the dot name comes first.
    std::sort(names.begin(), names.end());
    return names;
  };

  using Op = std::function<StorageResult<void>()>;
  // Drops the value and keeps the error, so that primitives with different result types fit the
  // one Op signature.
  auto done = [](auto result) -> StorageResult<void> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  struct Case {
    std::string what;
    Op op;
    std::string not_found;  // the path the NotFound names
  };
  // The error names the path that could not be reached, which is not always the first argument:
  // writing or deleting a temp names the temp, and a rename names whichever side runs through the
  // link.
  const std::vector<Case> cases = {
      {"read a file link", [&] { return done(s().read_vault_file(vp("f.md"))); }, "f.md"},
      {"read below a folder link", [&] { return done(s().read_vault_file(vp("out/x.md"))); }, "out/x.md"},
      {"read below a link to the vault", [&] { return done(s().read_vault_file(vp("in/x.md"))); }, "in/x.md"},
      {"metadata", [&] { return done(s().vault_file_metadata(vp("out/x.md"))); }, "out/x.md"},
      {"list a folder link", [&] { return done(s().list_vault_dir(vp("out"))); }, "out"},
      {"create below a folder link", [&] { return s().create_vault_file(vp("out/new.md"), "n"); }, "out/new.md"},
      {"create a folder below a folder link", [&] { return s().create_vault_folder(vp("out/d")); }, "out/d"},
      {"write a temp below a folder link", [&] { return done(s().write_temp_file(vp("out/x.md"), "n")); },
       "out/.x.md.mirefolio-tmp"},
      {"replace below a folder link",
       [&] { return s().replace_from_temp({vp("out/x.md"), vp("out/.x.md.mirefolio-tmp")}); }, "out/x.md"},
      {"replace a file link",
       [&] {
         // The temp is a real file here, so the link at the target is the only thing left to
         // refuse.
         put(".f.md.mirefolio-tmp", "n");
         return s().replace_from_temp({vp("f.md"), vp(".f.md.mirefolio-tmp")});
       },
       "f.md"},
      {"delete a temp below a folder link",
       [&] { return s().delete_temp_file({vp("out/x.md"), vp("out/.x.md.mirefolio-tmp")}); },
       "out/.x.md.mirefolio-tmp"},
      {"rename out of a folder link", [&] { return s().rename_vault_file(vp("out/x.md"), vp("y.md")); }, "out/x.md"},
      {"rename into a folder link", [&] { return s().rename_vault_file(vp("a.md"), vp("out/a.md")); }, "out/a.md"},
      {"rename a file link", [&] { return s().rename_vault_file(vp("f.md"), vp("g.md")); }, "f.md"},
      {"rename a folder link", [&] { return s().rename_vault_file(vp("out"), vp("o")); }, "out"},
      {"trash below a folder link", [&] { return s().trash_vault_file(vp("out/x.md")); }, "out/x.md"},
      {"trash a folder link", [&] { return s().trash_vault_file(vp("out")); }, "out"},
  };
  // The outside folder is compared after each operation, not once at the end, so a change is
  // reported under the operation that made it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = c.op();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), StorageError::not_found(c.not_found));
    EXPECT_EQ(outside_now(), outside_before);
  }
  EXPECT_EQ(dir.read("outside/x.md"), "outside");
  EXPECT_EQ(dir.read("outside/.x.md.mirefolio-tmp"), "outside temp");
  EXPECT_EQ(get("a.md"), "a");
  EXPECT_EQ(get("inside/x.md"), "inside");
  // Nothing reached the recycle bin either, so the two trash rows were refused before the bin was
  // asked to move anything.
  EXPECT_TRUE(bin.items().empty());
  // An existence check has no error to return, so a path through a link simply reads as missing,
  // even though both links here lead to regular files.
  EXPECT_FALSE(s().vault_file_exists(vp("f.md")));
  EXPECT_FALSE(s().vault_file_exists(vp("in/x.md")));
  EXPECT_TRUE(s().vault_file_exists(vp("inside/x.md")));
}

TEST_F(StorageTest, MayTouchPathGuardsARestrictedStorage) {
  // The same name in two spellings: é as one code point (C3 A9), and as a plain e followed by a
  // combining accent (CC 81). They differ as bytes and match only after normalisation.
  const std::string nfc = "caf\xC3\xA9", nfd = "cafe\xCC\x81";
  struct Case {
    std::optional<std::string> allowed;
    std::string path;
    bool may;
  };
  // Being allowed depends on the parent folder alone. "n" itself lies in the root, not in "n", so
  // it is refused; with the empty text the parent must be the root, which admits a.md but not
  // n/a.md.
  const Case cases[] = {
      {std::nullopt, "a.md", false},
      {std::string("n"), "n/a.md", true},
      {std::string("n"), "a.md", false},
      {std::string("n"), "n/sub/a.md", false},  // only files directly inside
      {std::string("n"), "N/a.md", false},      // letter case counts
      {std::string("n"), "n", false},
      {std::string(""), "a.md", true},
      {std::string(""), "n/a.md", false},
      {nfc, nfd + "/a.md", true},  // normalisation does not
      {std::string("x/") + nfd, "x/" + nfc + "/b.md", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allowed.value_or("<none>") + " / " + c.path);
    EXPECT_EQ(restricted(c.allowed).may_touch_path(vp(c.path)), c.may);
  }
  // The shared allowed folder still holds the value of the last row, but a whole-vault storage
  // does not consult it.
  EXPECT_TRUE(s().may_touch_path(vp("any/where.md")));
}

TEST_F(StorageTest, CopiesShareTheAllowedFolder) {
  VaultStorage a = restricted(std::nullopt);
  VaultStorage b = a;
  EXPECT_FALSE(b.may_touch_path(vp("n/a.md")));
  // Set through a after b was copied, and b sees it at once, because both hold the same shared
  // setting.
  a.set_allowed_folder("n");
  EXPECT_TRUE(b.may_touch_path(vp("n/a.md")));
  EXPECT_EQ(b.allowed_folder(), "n");
  EXPECT_TRUE(s().whole_vault()) << "the restriction is per copy";
}

// ---- reading ----

TEST_F(StorageTest, ReadVaultFile) {
  dir.mkdir("v/n");
  // The length is passed because a string built from the bare literal would stop at the zero byte;
  // the file has to come back with all three bytes.
  put("n/a.md", std::string("x\0y", 3));
  EXPECT_EQ(s().read_vault_file(vp("n/a.md")).value(), std::string("x\0y", 3));
  EXPECT_EQ(s().read_vault_file(vp("n/b.md")).error(), StorageError::not_found("n/b.md"));
  // The way leads through a regular file, which counts as a missing path and not as an I/O error.
  EXPECT_EQ(s().read_vault_file(vp("n/a.md/x")).error().kind, SK::NotFound);
  // A folder passes the check for links and missing components, so it is the reading itself that
  // fails, with Io.
  EXPECT_EQ(s().read_vault_file(vp("n")).error().kind, SK::Io);
}

TEST_F(StorageTest, ReadVaultFileRefusesAFifoAtOnce) {
  // A reader of a fifo would wait for a writer forever, and the save road reads under the
  // registry lock: every window would freeze with its unsaved text.
  ASSERT_EQ(::mkfifo(os("pipe.md").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(os("pipe.md").c_str(), os("link.md").c_str()), 0);
  for (std::string_view name : {"pipe.md", "link.md"}) {
    SCOPED_TRACE(name);
    // The read runs on its own thread so that the test can stop waiting after five seconds instead
    // of hanging with it.
    auto reading = std::async(std::launch::async, [&] { return s().read_vault_file(vp(name)); });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "reading waits for a writer";
      // A reader blocked on a fifo wakes once a writer opens it, and closing the writer gives it
      // end of file. Without this get() would block forever. O_NONBLOCK makes this open fail
      // rather than wait when nobody is reading.
      const int writer = ::open(os("pipe.md").c_str(), O_WRONLY | O_NONBLOCK);  // lets the reader go
      if (writer >= 0) ::close(writer);
    }
    auto read = reading.get();
    ASSERT_FALSE(read);
    // Two different refusals: the link is turned away while its path is checked, the fifo itself
    // with EINVAL because it is not a regular file.
    EXPECT_EQ(read.error(), name == "link.md" ? StorageError::not_found("link.md")
                                              : StorageError::io("pipe.md", errno_code(EINVAL).message(), EINVAL));
  }
}

TEST_F(StorageTest, VaultFileExistsOnlyForRegularFiles) {
  put("f.md", "x");
  dir.mkdir("v/d");
  dir.symlink(os("f.md"), "v/l.md");
  dir.symlink(os("gone.md"), "v/dangling.md");
  struct Case {
    const char* path;
    bool exists;
  };
  // Each kind of entry that is not a regular file reads as false, and so does l.md although its
  // target is one.
  for (auto c : {Case{"f.md", true}, Case{"l.md", false}, Case{"d", false}, Case{"dangling.md", false},
                 Case{"missing.md", false}}) {
    EXPECT_EQ(s().vault_file_exists(vp(c.path)), c.exists) << c.path;
  }
}

TEST_F(StorageTest, MetadataOfFilesNotOfLinks) {
  put("a.md", "12345");
  // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
  // time. 1700000000 s and 123456789 ns must read as 1700000000123 ms.
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, os("a.md").c_str(), times, 0), 0);
  ASSERT_EQ(chmod(os("a.md").c_str(), 0444), 0);
  dir.symlink(os("a.md"), "v/l.md");

  auto st = s().vault_file_metadata(vp("a.md"));
  ASSERT_TRUE(st);
  EXPECT_EQ(st->len, 5u);
  EXPECT_EQ(st->modified_ms, 1700000000123);
  EXPECT_TRUE(st->read_only);
  // Not every file system records a birth time. Where there is one, it is the moment this test
  // made the file, which is later than the modification time set by hand above.
  if (st->created_ms) {
    EXPECT_GT(*st->created_ms, 1700000000123);
  }
  EXPECT_EQ(s().vault_file_metadata(vp("l.md")).error(), StorageError::not_found("l.md"));
  ASSERT_EQ(chmod(os("a.md").c_str(), 0644), 0);
  EXPECT_FALSE(s().vault_file_metadata(vp("a.md"))->read_only);
  EXPECT_EQ(s().vault_file_metadata(vp("b.md")).error(), StorageError::not_found("b.md"));

  // Five seconds before 1970. The metadata call still succeeds; only the time is left empty.
  const timespec before_1970[2] = {{0, UTIME_OMIT}, {-5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, os("a.md").c_str(), before_1970, 0), 0);
  EXPECT_EQ(s().vault_file_metadata(vp("a.md"))->modified_ms, std::nullopt);
}

TEST_F(StorageTest, ListVaultDirSortsByBytesAndClassifies) {
  for (const char* name : {"b.md", "B.md", "a.md", "_x", "\xEA\xB0\x80.md"}) put(name, "1");
  dir.mkdir("v/folder");
  dir.symlink(os("a.md"), "v/link");
  dir.symlink(os("nowhere"), "v/dangling");
  ASSERT_EQ(mkfifo(os("pipe").c_str(), 0644), 0);
  // The byte FF cannot occur in UTF-8, so this entry is left out and the rest of the folder is
  // still listed.
  put("bad\xFF.md", "not listed");

  auto entries = s().list_vault_dir(VaultPath());
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  // Byte order, not alphabetical order: "B" (42) comes before "_" (5F), which comes before "a"
  // (61), and a name starting with EA follows all the ASCII ones.
  EXPECT_EQ(names, (std::vector<std::string>{"B.md", "_x", "a.md", "b.md", "dangling", "folder", "link", "pipe",
                                             "\xEA\xB0\x80.md"}));
  // A name that is not listed fails the test here; the File returned after that only satisfies the
  // return type.
  auto kind_of = [&](std::string_view name) {
    for (const auto& e : *entries)
      if (e.name == name) return e.kind;
    ADD_FAILURE() << name;
    return DirEntryKind::File;
  };
  EXPECT_EQ(kind_of("folder"), DirEntryKind::Folder);
  EXPECT_EQ(kind_of("link"), DirEntryKind::Link);
  EXPECT_EQ(kind_of("dangling"), DirEntryKind::Link);
  // There is no kind of its own for a fifo: what is neither a folder nor a link is listed as a
  // File, so a File entry is not necessarily readable.
  EXPECT_EQ(kind_of("pipe"), DirEntryKind::File);
  for (const auto& e : *entries) {
    // A link carries no file facts even when it leads to a file, so callers must check the kind
    // before they read them.
    EXPECT_EQ(e.file.has_value(), e.kind == DirEntryKind::File) << e.name;
    if (e.name == "a.md") {
      EXPECT_EQ(e.file->len, 1u);
    }
  }
}

TEST_F(StorageTest, ListVaultDirFailsWhole) {
  EXPECT_EQ(s().list_vault_dir(vp("missing")).error(), StorageError::not_found("missing"));
  dir.mkdir("v/d");
  put("d/1", "");
  put("d/2", "");
  // One failing lstat must fail the whole call: a list that silently lacks an entry would look
  // complete to its caller. The error names the folder that was listed.
  fs.fail_nth(FsOp::Lstat, 2, EIO);
  auto listed = s().list_vault_dir(vp("d"));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, SK::Io);
  EXPECT_EQ(listed.error().path, "d");
}

// ---- creating ----

TEST_F(StorageTest, CreateVaultFileNeverOverwrites) {
  dir.mkdir("v/n");
  ASSERT_TRUE(s().create_vault_file(vp("n/a.md"), "new"));
  EXPECT_EQ(get("n/a.md"), "new");
  // Flushing the file secures its bytes but not its name; the new entry survives a crash only once
  // the folder is flushed too.
  EXPECT_GE(fs.calls(FsOp::FsyncDir), 1u);

  EXPECT_EQ(s().create_vault_file(vp("n/a.md"), "other").error(), StorageError::already_exists("n/a.md"));
  EXPECT_EQ(get("n/a.md"), "new");
  // The link dangles, so a create that followed it would succeed and make elsewhere.md.
  dir.symlink(os("n/elsewhere.md"), "v/n/link.md");
  EXPECT_EQ(s().create_vault_file(vp("n/link.md"), "x").error().kind, SK::AlreadyExists);
  EXPECT_FALSE(has("n/elsewhere.md")) << "the link is not followed";
  // No parent folder is made on the way, and the error names the file asked for, not the missing
  // folder.
  EXPECT_EQ(s().create_vault_file(vp("m/a.md"), "x").error(), StorageError::not_found("m/a.md"));
}

TEST_F(StorageTest, CreateVaultFileFailingHalfWayLeavesNoFile) {
  struct Case {
    FsOp op;
    int err;
  };
  // The steps in the order they run. Even when only the last one fails, with the bytes already
  // written and flushed, the file is removed, so an error means there is no new file. That also
  // frees the name for the next row.
  for (auto c : {Case{FsOp::WriteAll, ENOSPC}, Case{FsOp::Fsync, EIO}, Case{FsOp::Close, EIO},
                 Case{FsOp::FsyncDir, EIO}}) {
    SCOPED_TRACE(std::string(fs_op_name(c.op)));
    fs.fail_nth(c.op, 1, c.err);
    auto made = s().create_vault_file(vp("a.md"), "text");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), StorageError::io("a.md", errno_code(c.err).message(), c.err));
    EXPECT_FALSE(has("a.md"));
  }
}

TEST_F(StorageTest, CreateVaultFileKeepsAFileThatTookItsNameMeanwhile) {
  // Another program replaces the new file before the flush fails: its file is not removed.
  fs.hook(FsOp::Fsync, [&](const FsCall&) {
    // Unlinking first puts a different file under the name, which the clean-up can tell from the
    // one it created. Writing into the old file would leave the same entry there, and it would be
    // removed.
    ASSERT_EQ(::unlink(os("a.md").c_str()), 0);
    put("a.md", "theirs");
  });
  fs.fail_nth(FsOp::Fsync, 1, EIO);
  EXPECT_FALSE(s().create_vault_file(vp("a.md"), "mine"));
  EXPECT_EQ(get("a.md"), "theirs");
}

TEST_F(StorageTest, CreateVaultFolder) {
  ASSERT_TRUE(s().create_vault_folder(vp("a")));
  EXPECT_TRUE(has("a"));
  EXPECT_EQ(s().create_vault_folder(vp("a")).error(), StorageError::already_exists("a"));
  // Only the last component is created, so a missing parent is an error.
  EXPECT_EQ(s().create_vault_folder(vp("x/y")).error(), StorageError::not_found("x/y"));

  VaultStorage r = restricted("a");
  // The allowed folder covers files directly inside it, not the making of folders there.
  EXPECT_EQ(r.create_vault_folder(vp("a/b")).error(), StorageError::cannot_modify("a/b"));
  // The parent has to come first, since one call makes one folder.
  for (const char* event_store : {".mirefolio", ".mirefolio/favorites", ".mirefolio/annotations"})
    EXPECT_TRUE(r.create_vault_folder(vp(event_store))) << event_store;
  EXPECT_FALSE(has("a/b"));
}

// ---- temp file and replace ----

TEST_F(StorageTest, WriteTempFileWritesTheSibling) {
  dir.mkdir("v/n");
  put("n/a.md", "old");
  auto pending = s().write_temp_file(vp("n/a.md"), "new");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->target, vp("n/a.md"));
  // The temp name is the target's name with a dot before it and a suffix after it, in the same
  // folder. Sharing the folder matters because a rename cannot cross file systems.
  EXPECT_EQ(pending->temp, vp("n/.a.md.mirefolio-tmp"));
  EXPECT_EQ(get("n/.a.md.mirefolio-tmp"), "new");
  EXPECT_EQ(get("n/a.md"), "old");
}

TEST_F(StorageTest, WriteTempFileReplacesAStaleTemp) {
  put("a.md", "old");
  // Longer than the new text on purpose: writing over it without emptying it would leave its tail
  // behind and show up in the comparison.
  put(".a.md.mirefolio-tmp", "left over from an earlier run, longer than the new text");
  ASSERT_TRUE(s().write_temp_file(vp("a.md"), "new"));
  EXPECT_EQ(get(".a.md.mirefolio-tmp"), "new");
}

TEST_F(StorageTest, WriteTempFileRefusesWhatIsNotAFileInThePlace) {
  put("a.md", "old");
  put("outside.md", "keep");
  auto arrange = [&](const std::string& kind) {
    const std::string temp = os(".a.md.mirefolio-tmp");
    if (kind == "symlink") dir.symlink(os("outside.md"), "v/.a.md.mirefolio-tmp");
    if (kind == "dangling symlink") dir.symlink(os("new.md"), "v/.a.md.mirefolio-tmp");
    if (kind == "folder") dir.mkdir("v/.a.md.mirefolio-tmp");
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0);
    }
  };
  // Only a regular file is taken for a left-over temp. Whatever else holds the name is refused and
  // stays there, and neither link may be written through: outside.md keeps its bytes and new.md
  // must not appear.
  for (std::string kind : {"symlink", "dangling symlink", "folder", "fifo"}) {
    SCOPED_TRACE(kind);
    arrange(kind);
    auto pending = s().write_temp_file(vp("a.md"), "new");
    ASSERT_FALSE(pending);
    EXPECT_EQ(error_text(pending.error()), "잘못된 경로: .a.md.mirefolio-tmp");
    EXPECT_EQ(get("outside.md"), "keep");
    EXPECT_FALSE(has("new.md"));
    EXPECT_TRUE(has(".a.md.mirefolio-tmp"));
    // Removes a link itself and not its target, so outside.md survives for the next kind.
    std::filesystem::remove(os(".a.md.mirefolio-tmp"));
  }
  EXPECT_EQ(get("a.md"), "old");
}

TEST_F(StorageTest, WriteTempFileRaceWithALinkIsRefused) {
  // A link appears after the stale check: the exclusive create refuses to follow it.
  put("outside.md", "keep");
  // The hook plants the link after the check that would have given InvalidPath, hence the other
  // error: AlreadyExists, from the exclusive create.
  fs.hook(FsOp::CreateExclusive, [&](const FsCall&) { dir.symlink(os("outside.md"), "v/.a.md.mirefolio-tmp"); });
  auto pending = s().write_temp_file(vp("a.md"), "new");
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error(), StorageError::already_exists(".a.md.mirefolio-tmp"));
  EXPECT_EQ(get("outside.md"), "keep");
}

TEST_F(StorageTest, WriteTempFileErrors) {
  // The root path has no last name from which a temp name could be made.
  EXPECT_EQ(error_text(s().write_temp_file(VaultPath(), "x").error()), "잘못된 경로: 빈 경로 구성요소가 있다: ");
  // The refusal names the target, as nothing has been attempted yet; from the next case on, the
  // errors name the temp, the file really being made.
  EXPECT_EQ(restricted("n").write_temp_file(vp("a.md"), "x").error(), StorageError::cannot_modify("a.md"));
  EXPECT_EQ(s().write_temp_file(vp("m/a.md"), "x").error(), StorageError::not_found("m/.a.md.mirefolio-tmp"));

  fs.fail_nth(FsOp::WriteAll, 1, ENOSPC);
  auto pending = s().write_temp_file(vp("a.md"), "x");
  ASSERT_FALSE(pending);
  EXPECT_EQ(error_text(pending.error()),
            "입출력 오류: .a.md.mirefolio-tmp: No space left on device (OS 오류 Some(28))");
  EXPECT_FALSE(has(".a.md.mirefolio-tmp"));
}

TEST_F(StorageTest, ReplaceFromTempSwapsAndKeepsTheMode) {
  dir.mkdir("v/n");
  put("n/a.md", "old");
  // A mode a freshly created file would not normally have, so finding it after the swap shows that
  // it was carried over from the target.
  ASSERT_EQ(chmod(os("n/a.md").c_str(), 0640), 0);
  auto pending = s().write_temp_file(vp("n/a.md"), "new");
  ASSERT_TRUE(pending);
  ASSERT_TRUE(s().replace_from_temp(*pending));
  EXPECT_EQ(get("n/a.md"), "new");
  EXPECT_EQ(mode_of(os("n/a.md")), 0640u);
  EXPECT_FALSE(has("n/.a.md.mirefolio-tmp"));
  // A single exchange and no plain rename: an exchange leaves the old bytes under the temp's name,
  // where they can still be inspected, while a rename would destroy them at once.
  EXPECT_EQ(fs.calls(FsOp::RenameExchange), 1u);
  EXPECT_EQ(fs.calls(FsOp::Rename), 0u);
}

TEST_F(StorageTest, TheDisplacedCheckSeesTheOldBytesAndDecidesTheirRemoval) {
  for (bool remove : {true, false}) {
    put("a.md", "old");
    auto pending = s().write_temp_file(vp("a.md"), "new");
    ASSERT_TRUE(pending);
    std::string seen;
    ASSERT_TRUE(s().replace_from_temp(*pending, [&](const PendingReplace& done) {
      // The check runs after the swap, so the temp's name now leads to the old bytes. "?" would
      // show that they could not be read.
      seen = s().read_vault_file(done.temp).value_or("?");
      return remove;
    }));
    EXPECT_EQ(seen, "old");
    EXPECT_EQ(get("a.md"), "new");
    EXPECT_EQ(has(".a.md.mirefolio-tmp"), !remove);
  }
}

TEST_F(StorageTest, TheTempIsFlushedOnceWithItsModeUnlessTheModeChangedSince) {
  std::vector<FsOp> order;
  for (FsOp op : {FsOp::Fchmod, FsOp::WriteAll, FsOp::Fsync, FsOp::RenameExchange})
    fs.hook(op, [&order, op](const FsCall&) { order.push_back(op); });
  put("a.md", "old");
  ASSERT_EQ(chmod(os("a.md").c_str(), 0640), 0);
  auto pending = s().write_temp_file(vp("a.md"), "new");
  ASSERT_TRUE(pending);
  ASSERT_TRUE(s().replace_from_temp(*pending));
  // The mode is set before the bytes are written, so the single flush covers both. It has to come
  // before the exchange, or a crash could leave the target's name on bytes that never reached the
  // disk.
  EXPECT_EQ(order, (std::vector<FsOp>{FsOp::Fchmod, FsOp::WriteAll, FsOp::Fsync, FsOp::RenameExchange}));
  EXPECT_EQ(mode_of(os("a.md")), 0640u);

  pending = s().write_temp_file(vp("a.md"), "newer");
  ASSERT_TRUE(pending);
  // The target's mode changes after the temp was written with 0640, so the replace has to set it
  // again and flush once more, but without writing the bytes again.
  ASSERT_EQ(chmod(os("a.md").c_str(), 0604), 0);
  // Drops the calls write_temp_file made, so that the list below holds those of the replace alone.
  order.clear();
  ASSERT_TRUE(s().replace_from_temp(*pending));
  EXPECT_EQ(order, (std::vector<FsOp>{FsOp::Fchmod, FsOp::Fsync, FsOp::RenameExchange}));
  EXPECT_EQ(get("a.md"), "newer");
  EXPECT_EQ(mode_of(os("a.md")), 0604u);
}

TEST_F(StorageTest, ReplaceFromTempWithoutExchangeChecksThenRenames) {
  // EINVAL is how renameat2 reports that the file system lacks the flag, and it sends the replace
  // down the road without an exchange. The visible result must be the same.
  fs.fail_always(FsOp::RenameExchange, EINVAL);
  put("a.md", "old");
  ASSERT_EQ(chmod(os("a.md").c_str(), 0600), 0);
  auto pending = s().write_temp_file(vp("a.md"), "new");
  ASSERT_TRUE(s().replace_from_temp(*pending));
  EXPECT_EQ(get("a.md"), "new");
  EXPECT_EQ(mode_of(os("a.md")), 0600u);
  EXPECT_FALSE(has(".a.md.mirefolio-tmp"));
}

TEST_F(StorageTest, ReplaceFromTempOnAVanishedTargetKeepsTheNewBytes) {
  // Gone before the replace, gone between its check and the swap, with and without the exchange.
  struct Case {
    const char* name;
    bool exchange;
    bool between;
  };
  for (auto c : {Case{"before", true, false}, Case{"between", true, true}, Case{"before, no exchange", false, false},
                 Case{"between, no exchange", false, true}}) {
    SCOPED_TRACE(c.name);
    fs.clear();
    if (!c.exchange) fs.fail_always(FsOp::RenameExchange, EINVAL);
    put("a.md", "old");
    // The temp left by the previous row is still there and is replaced here like any left-over
    // one.
    auto pending = s().write_temp_file(vp("a.md"), "new");
    ASSERT_TRUE(pending);
    if (c.between) {
      // The hook runs even where the exchange is set to fail, so in both "between" rows the target
      // vanishes after the first check. Without an exchange it therefore has to be checked again
      // before the rename, which would otherwise bring a.md back.
      fs.hook(FsOp::RenameExchange, [&](const FsCall&) { std::filesystem::remove(os("a.md")); });
    } else {
      std::filesystem::remove(os("a.md"));
    }
    auto replaced = s().replace_from_temp(*pending);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), StorageError::not_found("a.md"));
    EXPECT_FALSE(has("a.md"));
    // The temp is now the only copy of the new text, so a failed replace must not clean it up.
    EXPECT_EQ(get(".a.md.mirefolio-tmp"), "new");
  }
}

TEST_F(StorageTest, ReplaceFromTempRefusalsChangeNothing) {
  put("a.md", "old");
  dir.mkdir("v/d");
  put("outside.md", "keep");
  struct Case {
    const char* name;
    // Runs right before the replace and not when the table is built, because the rows change the
    // disk, the armed failures and the storage.
    std::function<PendingReplace()> arrange;
    std::function<std::string()> expected;
  };
  auto temp_for = [&](const char* target) {
    auto pending = s().write_temp_file(vp(target), "new");
    EXPECT_TRUE(pending);
    return *pending;
  };
  const std::vector<Case> cases = {
      {"read-only target",
       [&] {
         auto p = temp_for("a.md");
         // Renaming over a file needs write permission on its folder, not on the file, so the
         // system would let this through; the storage has to look at the mode itself.
         EXPECT_EQ(chmod(os("a.md").c_str(), 0444), 0);
         return p;
       },
       [] { return std::string("읽기 전용이다: a.md"); }},
      {"restricted storage",
       [&] {
         // Replaces the fixture's storage, so the s() used in the loop below is the restricted
         // one.
         storage = restricted("n");
         return PendingReplace{vp("a.md"), vp(".a.md.mirefolio-tmp")};
       },
       [] { return std::string("이 저장소는 기존 파일을 수정하지 않는다: a.md"); }},
      {"folder target", [&] { return PendingReplace{vp("d"), temp_for("a.md").temp}; },
       [] { return std::string("입출력 오류: d: Is a directory (OS 오류 Some(21))"); }},
      {"busy target",
       [&] {
         // Armed before the temp is written, which does no harm because write_temp_file makes no
         // exchange. Unlike EINVAL, EBUSY must be reported and not answered with a plain rename.
         fs.fail_nth(FsOp::RenameExchange, 1, EBUSY);
         return temp_for("a.md");
       },
       [] { return std::string("다른 프로세스가 사용 중이다: a.md (OS 오류 Some(16))"); }},
      {"permission denied",
       [&] {
         fs.fail_nth(FsOp::RenameExchange, 1, EACCES);
         return temp_for("a.md");
       },
       [] { return std::string("입출력 오류: a.md: Permission denied (OS 오류 Some(13))"); }},
      {"temp swapped for a link",
       [&] {
         auto p = temp_for("a.md");
         std::filesystem::remove(os(".a.md.mirefolio-tmp"));
         // Opening the temp without following links gives ELOOP, 40 on Linux. Had the link been
         // swapped in, a.md would have become a link to outside.md.
         dir.symlink(os("outside.md"), "v/.a.md.mirefolio-tmp");
         return p;
       },
       [] { return std::string("입출력 오류: .a.md.mirefolio-tmp: Too many levels of symbolic links (OS 오류 Some(40))"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingReplace pending = c.arrange();
    auto replaced = s().replace_from_temp(pending);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(error_text(replaced.error()), c.expected());
    EXPECT_EQ(get("a.md"), "old");
    EXPECT_EQ(get("outside.md"), "keep");
    EXPECT_TRUE(has("d"));
    // Put things back for the next case.
    ASSERT_EQ(chmod(os("a.md").c_str(), 0644), 0);
    std::filesystem::remove(os(".a.md.mirefolio-tmp"));
    // Gives s() back its whole-vault mode after the restricted row.
    storage = check_vault_folder(dir.at("v"), fs, bin).value();
    fs.clear();
  }
}

TEST_F(StorageTest, ALinkIsNotReplaced) {
  put("real.md", "old");
  dir.symlink(os("real.md"), "v/a.md");
  // Writing the temp succeeds although the target is a link, as only the way to the temp is
  // checked here; the refusal comes with the replace.
  auto pending = s().write_temp_file(vp("a.md"), "new");
  ASSERT_TRUE(pending);
  EXPECT_EQ(s().replace_from_temp(*pending).error(), StorageError::not_found("a.md"));
  EXPECT_EQ(get("real.md"), "old");
  EXPECT_EQ(std::filesystem::read_symlink(os("a.md")), os("real.md"));
}

TEST_F(StorageTest, ReplaceSurvivesACrashAtEveryStep) {
  // The target holds the old or the new bytes in full after a crash at any point; never less.
  put("a.md", "old");
  // A run without failures, to learn how many file calls a full save makes. A count that is too
  // high would only add rounds in which nothing is cut off.
  auto first = s().write_temp_file(vp("a.md"), "new");
  ASSERT_TRUE(first && s().replace_from_temp(*first));
  const std::size_t steps = fs.total_calls();

  // k is the number of calls that still work: with 0 even the first one fails, and with steps the
  // save runs to its end, so only then must the new bytes be there.
  for (std::size_t k = 0; k <= steps; ++k) {
    SCOPED_TRACE(k);
    fs.clear();
    put("a.md", "old");
    fs.crash_after(k);
    if (auto pending = s().write_temp_file(vp("a.md"), "new")) (void)s().replace_from_temp(*pending);
    fs.clear();
    ASSERT_TRUE(has("a.md"));
    std::string now = get("a.md");
    EXPECT_TRUE(now == "old" || now == "new") << now;
    if (k == steps) {
      EXPECT_EQ(now, "new");
    }
    // A left-over temp would cost the next round extra calls to remove it, and the count taken
    // above would no longer fit.
    std::filesystem::remove(os(".a.md.mirefolio-tmp"));
  }
}

TEST_F(StorageTest, DeleteTempFile) {
  put(".a.md.mirefolio-tmp", "x");
  put("a.md", "keep");
  PendingReplace pending{vp("a.md"), vp(".a.md.mirefolio-tmp")};
  ASSERT_TRUE(s().delete_temp_file(pending));
  EXPECT_FALSE(has(".a.md.mirefolio-tmp"));
  EXPECT_TRUE(s().delete_temp_file(pending)) << "a missing temp counts as deleted";

  // The pair is wrong on purpose: the name under temp is that of a note. The name alone decides,
  // so a mixed-up pair cannot delete one.
  auto refused = s().delete_temp_file(PendingReplace{vp("b.md"), vp("a.md")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "잘못된 경로: a.md");
  EXPECT_EQ(get("a.md"), "keep");
}

// ---- rename ----

TEST_F(StorageTest, RenameMovesFilesAndFolders) {
  put("a.md", "A");
  dir.mkdir("v/d");
  put("d/x.md", "X");
  ASSERT_TRUE(s().rename_vault_file(vp("a.md"), vp("d/b.md")));
  EXPECT_FALSE(has("a.md"));
  EXPECT_EQ(get("d/b.md"), "A");
  // The folder moves with everything in it, including the file that was renamed into it just
  // before.
  ASSERT_TRUE(s().rename_vault_file(vp("d"), vp("e")));
  EXPECT_EQ(get("e/x.md"), "X");
  EXPECT_EQ(get("e/b.md"), "A");
}

TEST_F(StorageTest, RenameOntoSomethingExistingIsRefusedAndChangesNothing) {
  for (bool exchange_supported : {true, false}) {
    SCOPED_TRACE(exchange_supported ? "renameat2" : "fallback");
    fs.clear();
    // Forces the road for file systems without a no-replace rename; both rounds must give the same
    // refusals.
    if (!exchange_supported) fs.fail_always(FsOp::RenameNoReplace, EINVAL);
    put("a.md", "A");
    put("b.md", "B");
    dir.mkdir("v/empty");
    dir.mkdir("v/full");
    put("full/x.md", "X");
    struct Case {
      const char* from;
      const char* to;
    };
    // The telling pair is full onto empty, since a plain rename silently replaces an empty folder
    // with another folder. For a folder onto a file it would give ENOTDIR, which maps to NotFound,
    // so AlreadyExists shows that the target was recognised.
    for (auto c : {Case{"a.md", "b.md"}, Case{"a.md", "empty"}, Case{"full", "empty"}, Case{"full", "b.md"},
                   Case{"empty", "full"}}) {
      SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
      auto renamed = s().rename_vault_file(vp(c.from), vp(c.to));
      ASSERT_FALSE(renamed);
      EXPECT_EQ(renamed.error(), StorageError::already_exists(c.to));
    }
    EXPECT_EQ(get("a.md"), "A");
    EXPECT_EQ(get("b.md"), "B");
    EXPECT_EQ(get("full/x.md"), "X");
    EXPECT_TRUE(has("empty"));
  }
}

TEST_F(StorageTest, RenameReadOnlyRules) {
  put("ro.md", "R");
  ASSERT_EQ(chmod(os("ro.md").c_str(), 0444), 0);
  dir.mkdir("v/rodir");
  ASSERT_EQ(chmod(os("rodir").c_str(), 0555), 0);
  dir.symlink(os("ro.md"), "v/link.md");

  // Again a rule of the storage: the system asks for write permission on the folder holding the
  // name, not on the file.
  EXPECT_EQ(s().rename_vault_file(vp("ro.md"), vp("x.md")).error(), StorageError::read_only("ro.md"));
  EXPECT_EQ(get("ro.md"), "R");
  // The read-only rule covers files only. Both names have the same parent, so the system needs no
  // write permission on the folder being renamed either.
  EXPECT_TRUE(s().rename_vault_file(vp("rodir"), vp("rodir2"))) << "a read-only folder is renamed";
  EXPECT_EQ(s().rename_vault_file(vp("link.md"), vp("link2.md")).error(), StorageError::not_found("link.md"))
      << "a link is not moved";
}

TEST_F(StorageTest, RenameErrors) {
  put("a.md", "A");
  EXPECT_EQ(s().rename_vault_file(vp("missing.md"), vp("x.md")).error(), StorageError::not_found("missing.md"));
  // The allowed folder is the root, so a.md is a file this storage may touch, yet renaming is
  // still refused.
  EXPECT_EQ(restricted("").rename_vault_file(vp("a.md"), vp("x.md")).error(), StorageError::cannot_modify("a.md"));
  fs.fail_nth(FsOp::RenameNoReplace, 1, EBUSY);
  EXPECT_EQ(s().rename_vault_file(vp("a.md"), vp("x.md")).error(), StorageError::in_use("a.md", EBUSY));
  fs.fail_nth(FsOp::RenameNoReplace, 1, EACCES);
  EXPECT_EQ(error_text(s().rename_vault_file(vp("a.md"), vp("x.md")).error()),
            "입출력 오류: a.md: Permission denied (OS 오류 Some(13))");
  // A move to another file system is reported and not turned into a copy and a delete, so a.md
  // stays where it was.
  fs.fail_nth(FsOp::RenameNoReplace, 1, EXDEV);
  EXPECT_EQ(s().rename_vault_file(vp("a.md"), vp("x.md")).error().kind, SK::Io);
  EXPECT_EQ(get("a.md"), "A");
  EXPECT_FALSE(has("x.md"));
}

TEST_F(StorageTest, RenameWithoutNoReplaceLinksAFile) {
  fs.fail_always(FsOp::RenameNoReplace, EINVAL);
  put("a.md", "A");
  ASSERT_TRUE(s().rename_vault_file(vp("a.md"), vp("b.md")));
  EXPECT_EQ(get("b.md"), "A");
  EXPECT_FALSE(has("a.md"));
  // Making a hard link fails when the new name is taken, so it keeps the promise not to replace
  // anything; the old name is removed afterwards. A plain rename has no such check, hence the
  // count of zero.
  EXPECT_EQ(fs.calls(FsOp::Link), 1u);
  EXPECT_EQ(fs.calls(FsOp::Rename), 0u);
}

// ---- trash ----

TEST_F(StorageTest, TrashGoesThroughTheRecycleBin) {
  put("a.md", "A");
  dir.mkdir("v/rodir");
  ASSERT_EQ(chmod(os("rodir").c_str(), 0555), 0);
  ASSERT_TRUE(s().trash_vault_file(vp("a.md")));
  ASSERT_TRUE(s().trash_vault_file(vp("rodir"))) << "folders are not refused";
  EXPECT_FALSE(has("a.md"));
  EXPECT_FALSE(has("rodir"));
  ASSERT_EQ(bin.items().size(), 2u);
  EXPECT_EQ(bin.items()[0].original, os("a.md"));
  // The test bin keeps what it takes in the folder "bin", with the item's number before its name.
  EXPECT_EQ(dir.read("bin/1-a.md"), "A");
}

TEST_F(StorageTest, TrashRefusals) {
  put("ro.md", "R");
  ASSERT_EQ(chmod(os("ro.md").c_str(), 0444), 0);
  put("a.md", "A");
  EXPECT_EQ(s().trash_vault_file(vp("ro.md")).error(), StorageError::read_only("ro.md"));
  EXPECT_EQ(s().trash_vault_file(vp("missing.md")).error(), StorageError::not_found("missing.md"));
  // As with a rename, the allowed folder does not help: a.md lies directly in it and still may not
  // be trashed.
  EXPECT_EQ(restricted("").trash_vault_file(vp("a.md")).error(), StorageError::cannot_modify("a.md"));
  // The bin gives a text and no errno, so the error is an Io with that text and None as its code,
  // and the note stays in place.
  bin.fail_with("Trashing on system internal mounts is not supported");
  EXPECT_EQ(error_text(s().trash_vault_file(vp("a.md")).error()),
            "입출력 오류: a.md: Trashing on system internal mounts is not supported (OS 오류 None)");
  EXPECT_EQ(get("a.md"), "A");
  EXPECT_EQ(get("ro.md"), "R");
  EXPECT_TRUE(bin.items().empty());
}

}  // namespace
}  // namespace mf
