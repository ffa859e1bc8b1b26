// The commands that check names against the vault's listing (or fill the favorites from it, or
// look for a moved note in it) walk the vault before they take the registry lock: a save answers
// meanwhile, and what changed between the walk and the lock counts as if they had walked under it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "apps/desktop/commands/vault_test_fixture.h"
#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/fault_fs.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;

class ListingFirstBase : public testing::VaultCommandTest {
 protected:
  // A note open at the root and two notes in "sub", which a walk lists after the root.
  void open_vault_with_notes() {
    put("Ideas.md", "idea");
    put("sub/b.md", "b");
    put("sub/c.md", "c");
    put("other/d.md", "d");
    ASSERT_TRUE(open());
    ASSERT_TRUE(call("open_document", {{"path", "Ideas.md"}}));
    with_main([&](WindowSession& session) { session.storage = check_vault_folder(vault.path(), fs, bin).value(); });
    settled_watch();
  }

  // Runs `during` once, when a walk of the vault is about to list "sub" (the root is listed).
  void while_walking_sub(std::function<void()> during) {
    // The hook is copied where it runs: its "once" lives outside it.
    auto done = std::make_shared<bool>(false);
    fs.hook(FsOp::ReadDir, [this, during = std::move(during), done](const FsCall& listed) {
      if (listed.path != vault.at("sub") || *done) return;
      *done = true;
      during();
    });
  }

  // The command under test as the page calls it, after what it needs is in place.
  Answer run_command(const std::string& name) {
    if (name == "create_document") return call(name, {{"dir", ""}, {"name", "New"}});
    if (name == "create_document_with_content") return call(name, {{"dir", ""}, {"name", "New"}, {"text", "x\ny"}});
    if (name == "duplicate_document") return call(name, {{"path", "Ideas.md"}});
    if (name == "copy_in") return copy_in("", "Ideas.md");
    if (name == "rename_document") return call(name, {{"from", "sub/b.md"}, {"toDir", ""}, {"name", "New"}});
    // The folder's own files are looked at under the lock: another folder moves.
    if (name == "rename_folder") return call(name, {{"from", "other"}, {"toParent", ""}, {"name", "moved"}});
    if (name == "rename_document_with_links")
      return call(name, {{"from", "sub/b.md"}, {"toDir", ""}, {"name", "New"}});
    if (name == "favorites" || name == "add_favorite") {
      // A listing of a vault without favorite files leaves the favorites' cache empty.
      if (auto listed = call("list_files"); !listed) return listed;
      if (name == "favorites") return call(name);
      return call(name, {{"path", "sub/b.md"}, {"kind", "note"}});
    }
    if (name == "follow_moved_document") {
      std::filesystem::rename(vault.at("Ideas.md"), vault.at("sub/Ideas.md"));
      settled_watch();  // however loaded the machine, the watch has read the move
      return call(name);
    }
    return std::unexpected("no such command in the test: " + name);
  }

  static std::string shown(const Answer& answer) { return answer ? answer->dump() : "!" + answer.error(); }

  FaultFs fs;
  FakeRecycleBin bin;
};

class ListingFirst : public ListingFirstBase, public ::testing::WithParamInterface<std::string> {};

// Every save needs the registry lock: the command's walk goes on without it.
TEST_P(ListingFirst, ASaveAnswersWhileTheCommandWalksTheVault) {
  open_vault_with_notes();
  std::future<Answer> save;
  std::future_status status = std::future_status::deferred;
  while_walking_sub([&] {
    save = std::async(std::launch::async, [&] { return call("save", {{"text", "idea, saved"}, {"explicit", false}}); });
    status = save.wait_for(std::chrono::seconds(20));
  });
  auto answer = run_command(GetParam());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(save.valid()) << "the command did not walk the vault";
  EXPECT_EQ(status, std::future_status::ready);
  EXPECT_TRUE(save.get());
}

INSTANTIATE_TEST_SUITE_P(Commands, ListingFirst,
                         ::testing::Values("create_document", "create_document_with_content", "duplicate_document",
                                           "copy_in", "rename_document", "rename_folder", "favorites",
                                           "add_favorite", "follow_moved_document"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

struct NameCase {
  const char* command;
  const char* made;  // by the other program, in the root, while the walk lists "sub"
  const char* answer;
  const char* written;  // by the command, when it writes a file
};

class ListingFirstNames : public ListingFirstBase, public ::testing::WithParamInterface<NameCase> {};

// Another program makes a note the walk has passed by, whose name differs from the command's
// only in letter case: the command sees it as a walk under the lock would, so it neither makes
// a second note of that name nor touches the other program's note.
TEST_P(ListingFirstNames, ANoteMadeAfterTheWalkCountsAndIsLeftAlone) {
  const NameCase& c = GetParam();
  open_vault_with_notes();
  while_walking_sub([&] { vault.write(c.made, "the other program's"); });
  EXPECT_EQ(shown(run_command(c.command)), c.answer);
  EXPECT_EQ(vault.read(c.made), "the other program's");
  if (c.written) EXPECT_TRUE(vault.exists(c.written));
  EXPECT_TRUE(vault.exists("sub/b.md"));  // not renamed
  EXPECT_FALSE(vault.exists("New.md"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ListingFirstNames,
    ::testing::Values(NameCase{"create_document", "NEW.md", "!같은 이름의 노트가 이미 있습니다: New.md", nullptr},
                      NameCase{"create_document_with_content", "NEW.md", "!같은 이름의 노트가 이미 있습니다: New.md",
                               nullptr},
                      NameCase{"duplicate_document", "ideas (2).MD", R"("Ideas (3).md")", "Ideas (3).md"},
                      NameCase{"copy_in", "ideas 2.MD", R"("Ideas 3.md")", "Ideas 3.md"},
                      NameCase{"rename_document", "NEW.md", "!같은 이름의 노트가 이미 있습니다: New.md", nullptr}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.command); });

using ListingFirstFollow = ListingFirstBase;

// follow_moved_document looks for the vanished note before it takes the lock. A second copy of
// its bytes made while it looks makes the note ambiguous, as a search under the lock would find:
// nothing is adopted.
TEST_F(ListingFirstFollow, ACopyMadeAfterTheSearchMakesTheMovedNoteAmbiguous) {
  open_vault_with_notes();
  std::filesystem::rename(vault.at("Ideas.md"), vault.at("sub/Ideas.md"));
  auto done = std::make_shared<bool>(false);
  fs.hook(FsOp::ReadFile, [this, done](const FsCall& read) {
    if (read.path != vault.at("sub/Ideas.md") || *done) return;
    *done = true;
    vault.write("Ideas again.md", "idea");  // beside where the note was, the same bytes
  });
  EXPECT_EQ(shown(call("follow_moved_document")), "null");
  with_main([](WindowSession& session) {
    ASSERT_TRUE(session.document);
    EXPECT_EQ(session.document->path.str(), "Ideas.md");
  });

  // Without a second copy the note is followed.
  std::filesystem::remove(vault.at("Ideas again.md"));
  auto followed = call("follow_moved_document");
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ((*followed)["path"], "sub/Ideas.md");
}

}  // namespace
}  // namespace mf
