/*
 * Runs scan_vault on real folders built in a temporary vault and compares its lists with exact
 * expected orders. The fixture tests fill vault_ first and then scan, either through scan(), which
 * expects success, or through a storage over a FaultFs that makes chosen folder listings fail.
 * Failure tests look at the error's kind or path, because which folder is blamed is part of the
 * contract. The sort key behind the order is also checked alone, against full_lowercase.
 */
#include "core/workspace/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/name_key.h"
#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the order of the paths, so the ElementsAre checks test order as well as content.
std::vector<std::string> texts(const std::vector<VaultPath>& paths) {
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(path.str());
    return out;
}

// googletest builds a new fixture object for each test, so the folders start empty and no file
// carries over from one test to the next.
class ScanTest : public ::testing::Test {
protected:
    // The file system is a parameter so that a test can put a FaultFs under the same vault folder;
    // check_vault_folder has to pass before there is a storage to scan.
    VaultStorage storage(Fs& fs) {
        auto checked = check_vault_folder(vault_.path(), fs, bin_);
        EXPECT_TRUE(checked.has_value());
        return *checked;
    }
    // A failed scan is reported with its error text and then gives an empty VaultScan, so the
    // caller's later expectations still have lists to look at.
    VaultScan scan(Fs& fs = default_fs()) {
        auto result = scan_vault(storage(fs));
        EXPECT_TRUE(result.has_value()) << (result ? "" : error_text(result.error()));
        return result ? *result : VaultScan{};
    }

    TempDir vault_;
    // Holds link targets that lie beyond the vault root.
    TempDir outside_;
    FakeRecycleBin bin_;
};

// The dot rule is for folders: .draft.md in the root is listed, while notes inside .trash or
// docs/.hidden are not. Extensions match in either case (UPPER.MD, photo.PNG), and readme and
// board.canvas end up in no list.
TEST_F(ScanTest, ClassifiesFilesOfVisibleFoldersOnly) {
    for (const char* folder : {"docs/deep", ".mirefolio/favorites", ".mirefolio/annotations",
                               ".obsidian/plugins", ".trash", "docs/.hidden", "docs/.obsidian",
                               "empty"}) {
        vault_.mkdir(folder);
    }
    for (const char* file :
         {"note.md", "UPPER.MD", ".draft.md", "docs/deep/far.md", "photo.PNG", "docs/doc.pdf",
          "readme", "board.canvas", ".x.md.mirefolio-tmp", "docs/.photo.png.mirefolio-tmp",
          ".mirefolio/vault.json", ".mirefolio/inside.md", ".obsidian/app.json",
          ".obsidian/plugins/p.md", ".trash/trashed.md", "docs/.hidden/secret.md",
          "docs/.obsidian/n.md", ".mirefolio/favorites/01J0.favorite.json",
          ".mirefolio/favorites/notes.txt", ".mirefolio/annotations/01J1.annotation.json",
          ".mirefolio/annotations/01J0.annotation.json"}) {
        vault_.write(file, "x");
    }
    vault_.mkdir(".mirefolio/favorites/02.favorite.json");  // a folder with an event name

    const VaultScan result = scan();
    std::vector<std::string> notes;
    for (const auto& note : result.notes) notes.push_back(note.path.str());
    EXPECT_THAT(notes, ElementsAre(".draft.md", "docs/deep/far.md", "note.md", "UPPER.MD"));
    EXPECT_THAT(texts(result.folders), ElementsAre("docs", "docs/deep", "empty"));
    EXPECT_THAT(texts(result.images), ElementsAre("photo.PNG"));
    EXPECT_THAT(texts(result.attachments), ElementsAre("docs/doc.pdf"));
    // 01J1 is written before 01J0 above, yet comes second here: the order is that of the folder's
    // listing, not of creation.
    EXPECT_THAT(texts(result.annotation_files),
                ElementsAre(".mirefolio/annotations/01J0.annotation.json",
                            ".mirefolio/annotations/01J1.annotation.json"));
    // notes.txt lacks an event name, and 02.favorite.json has one but is a folder, so one file
    // remains.
    EXPECT_THAT(texts(result.favorite_files), ElementsAre(".mirefolio/favorites/01J0.favorite.json"));
    EXPECT_THAT(texts(listing_paths(result)),
                ElementsAre(".draft.md", "docs/deep/far.md", "note.md", "UPPER.MD"));
}

// Five bytes are written, so len must be 5; the ASSERTs come first because the later lines index
// the list and dereference the stat.
TEST_F(ScanTest, NotesCarryTheirFileFacts) {
    vault_.write("a.md", "12345");
    const VaultScan result = scan();
    ASSERT_EQ(result.notes.size(), 1u);
    ASSERT_TRUE(result.notes[0].stat.has_value());
    EXPECT_EQ(result.notes[0].stat->len, 5u);
    EXPECT_TRUE(result.notes[0].stat->modified_ms.has_value());
}

// The targets include a note and an image that would show up in the lists if a link were followed.
TEST_F(ScanTest, SymbolicLinksAreNeitherListedNorFollowed) {
    outside_.mkdir("far");
    outside_.write("far/outside.md", "x");
    outside_.write("loose.md", "x");
    outside_.write("pic.png", "x");
    vault_.mkdir("real");
    vault_.write("real/in.md", "x");
    vault_.symlink(outside_.at("far"), "linked-folder");
    vault_.symlink(outside_.at("loose.md"), "linked.md");
    vault_.symlink(outside_.at("pic.png"), "real/linked.png");
    // Following this one would list the same note a second time, as loop/in.md.
    vault_.symlink(vault_.at("real"), "loop");  // inside the vault, still not followed
    // A link without a target must be left out quietly, not fail the scan.
    vault_.symlink(vault_.at("missing.md"), "dangling.md");

    const VaultScan result = scan();
    EXPECT_THAT(texts(listing_paths(result)), ElementsAre("real/in.md"));
    EXPECT_THAT(texts(result.folders), ElementsAre("real"));
    EXPECT_THAT(result.images, IsEmpty());
    EXPECT_THAT(result.attachments, IsEmpty());
}

// A.md and a.md share the key "a.md", so they fall back to walk order, where "A" (41) comes before
// "a" (61).
TEST_F(ScanTest, ListsInLowercaseOrderImagesInWalkOrder) {
    for (const char* folder : {"B", "a", "a/Z", "Éclair", "zeta", "a.b"}) vault_.mkdir(folder);
    for (const char* file : {"b.md", "A.md", "c.md", "a/z.md", "a.md", "Éclair/x.md", "zeta/y.md",
                             "a.b/n.md", "B/q.pdf", "a/p.pdf", "z.png", "a/Z/deep.png", "B/mid.png",
                             "한글.md", "가나.md"}) {
        vault_.write(file, "x");
    }
    const VaultScan result = scan();
    // Lower-cased whole paths compared byte by byte: "." (2E) before "/" (2F), ASCII before
    // "é" (C3 A9), Hangul after both.
    EXPECT_THAT(texts(listing_paths(result)),
                ElementsAre("a.b/n.md", "A.md", "a.md", "a/z.md", "b.md", "c.md", "zeta/y.md",
                            "Éclair/x.md", "가나.md", "한글.md"));
    // The keys are "a", "a.b", "a/z": "." sorts before "/", so a.b comes between a and its own
    // subfolder.
    EXPECT_THAT(texts(result.folders), ElementsAre("a", "a.b", "a/Z", "B", "zeta", "Éclair"));
    EXPECT_THAT(texts(result.attachments), ElementsAre("a/p.pdf", "B/q.pdf"));
    // Breadth first, each folder's entries in byte order of their names.
    EXPECT_THAT(texts(result.images), ElementsAre("z.png", "B/mid.png", "a/Z/deep.png"));
}

// Needs a case-sensitive file system; elsewhere the three writes would land in one file.
TEST_F(ScanTest, NamesEqualInLowerCaseKeepWalkOrder) {
    vault_.write("note.md", "x");
    vault_.write("Note.md", "x");
    vault_.write("NOTE.md", "x");
    // Walk order is the byte order of the names: "NOTE" < "Note" < "note".
    EXPECT_THAT(texts(listing_paths(scan())), ElementsAre("NOTE.md", "Note.md", "note.md"));
}

TEST(LowercaseSortKey, EqualsTheFullLowerCaseMapping) {
    // The last but one literal is split because a hex escape takes all hex digits after it: "\xfe"
    // joined to "bytes" would be read as \xfeb.
    for (const char* text : {"plain/path.md", "Upper/Case.MD", "회의록 2024/Plan A.md", "会議メモ.md",
                             "ﾊﾝｶｸ.md", "Éclair.md", "ΣΊΣΥΦΟΣ.md", "İstanbul.md", "ẞ.md",
                             "\xef\xbc\xa1" "wide.md", "ㄱㄴ ᄀ.md", "bad\xff\xfe" "bytes.md", ""}) {
        auto key = lowercase_sort_key(text);
        // None means the text is its own key, hence value_or(text).
        EXPECT_EQ(key.value_or(text), full_lowercase(text)) << text;
    }
    // The loop above would also accept a needless copy of an unchanged text; this line pins the
    // none.
    EXPECT_EQ(lowercase_sort_key("회의록/plan.md"), std::nullopt);  // already its own key
}

TEST_F(ScanTest, FolderThatCannotBeListedFailsTheScan) {
    vault_.mkdir("a");
    vault_.mkdir("b");
    vault_.write("a/n.md", "x");
    FaultFs fs;
    // The count holds because nothing lists a folder through fs before the walk does, and a level
    // of two is listed in order.
    fs.fail_nth(FsOp::ReadDir, 3, EIO);  // root, a, then b
    auto result = scan_vault(storage(fs));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, StorageError::Kind::Io);
    EXPECT_EQ(result.error().path, "b");
}

TEST_F(ScanTest, LargeLevelsGiveTheSameOrderAndTheFirstFailureInOrder) {
    std::vector<std::string> expected;
    for (int i = 0; i < 150; ++i) {
        // Three digits with leading zeros make byte order equal to number order, so expected can
        // be built in the loop; within a folder "n.md" sorts before "sub/m.md".
        const std::string folder = fmt::format("f{:03}", i);
        vault_.mkdir(folder + "/sub");
        vault_.write(folder + "/n.md", "x");
        vault_.write(folder + "/sub/m.md", "x");
        expected.push_back(folder + "/n.md");
        expected.push_back(folder + "/sub/m.md");
    }
    EXPECT_THAT(texts(listing_paths(scan())), ::testing::ElementsAreArray(expected));

    // Two folders vanish just before they are listed: the scan fails with the first in order.
    FaultFs fs;
    // The folder is deleted at the moment it is to be listed, after its parent's listing has
    // already named it. The suffix does not match f070/sub.
    fs.hook(FsOp::ReadDir, [&](const FsCall& call) {
        if (call.path.ends_with("/f070") || call.path.ends_with("/f120")) std::filesystem::remove_all(call.path);
    });
    // Listings of a large level may finish in a different order each time, so the result is
    // checked over several runs: f070 must win over f120.
    for (int run = 0; run < 3; ++run) {
        auto result = scan_vault(storage(fs));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, StorageError::Kind::NotFound);
        EXPECT_EQ(result.error().path, "f070");
        // Puts back what the hook removed, so the next run meets the same two folders again.
        vault_.mkdir("f070/sub");
        vault_.mkdir("f120/sub");
    }
}

TEST_F(ScanTest, FoldersTheSystemRefusesToListAreLeftOut) {
    // A root-owned lost+found at a mount's root must not make the whole vault unopenable. Tests
    // run as root, so the refusal comes from the fault double.
    for (int i = 0; i < 40; ++i) {
        vault_.mkdir(fmt::format("f{:02}", i));
        vault_.write(fmt::format("f{:02}/n.md", i), "x");
    }
    vault_.mkdir("lost+found/sub");
    vault_.write("lost+found/sub/x.md", "x");
    vault_.write("top.md", "x");
    struct Case {
        std::string refused;  // the folder whose listing fails
        int err;
        bool skipped;  // else the scan fails with it
    };
    // Permission errors below the root are skipped; another error, or a refusal at the root, fails
    // the scan.
    const Case cases[] = {
        {"lost+found", EACCES, true},
        {"lost+found", EPERM, true},
        {"f17", EACCES, true},  // in a level listed side by side
        {"lost+found", EIO, false},
        {"", EACCES, false},  // the root itself: there is no vault to show
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused + " " + std::to_string(c.err));
        FaultFs fs;
        fs.fail_path(FsOp::ReadDir, c.refused.empty() ? vault_.path() : vault_.at(c.refused), c.err);
        auto result = scan_vault(storage(fs));
        if (!c.skipped) {
            ASSERT_FALSE(result.has_value());
            // The error's path is relative to the vault, so for the root it is empty, just like
            // c.refused.
            EXPECT_EQ(result.error().path, c.refused);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << error_text(result.error());
        std::vector<std::string> notes = texts(listing_paths(*result));
        // 40 notes in the f folders, one under lost+found and top.md make 42; each skipped case
        // hides exactly one.
        EXPECT_EQ(notes.size(), 41u);  // of 42
        EXPECT_EQ(std::count(notes.begin(), notes.end(), "top.md"), 1);
        for (const std::string& note : notes) EXPECT_FALSE(note.starts_with(c.refused + "/")) << note;
        // The folder itself is there; only what is in it cannot be seen.
        const auto folders = texts(result->folders);
        EXPECT_EQ(std::count(folders.begin(), folders.end(), c.refused), 1);
    }
}

// One event folder is a plain file and the other does not exist. Both give empty lists, where an
// ordinary folder with such a failure would fail the scan.
TEST_F(ScanTest, EventFoldersThatCannotBeListedGiveNoEventFiles) {
    vault_.mkdir(".mirefolio");
    vault_.write(".mirefolio/favorites", "a file where the folder should be");
    vault_.write("n.md", "x");
    const VaultScan result = scan();
    EXPECT_THAT(texts(listing_paths(result)), ElementsAre("n.md"));
    EXPECT_THAT(result.favorite_files, IsEmpty());
    EXPECT_THAT(result.annotation_files, IsEmpty());  // missing folder
}

}  // namespace
}  // namespace mf
