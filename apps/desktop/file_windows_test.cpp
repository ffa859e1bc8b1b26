/*
 * Drives the file window commands against a fake shell and real files in a temporary folder, then
 * tests the title and path helpers alone and the start-up arguments. A test calls commands through
 * a harness under the label of a calling window, and checks the JSON answers, what the shell
 * recorded and, where the answers do not show enough, the registry under its lock. Work posted to
 * the main thread waits until run_posted, so window operations and new titles are looked at after
 * that call. Tests that go through a table of tab changes give each case a harness of its own.
 */
#include "apps/desktop/file_windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/desktop/startup.h"
#include "apps/desktop/testing/command_harness.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;
using testing::CommandHarness;
using testing::FakeShell;

// The JSON expected for an opened document. Its path is the bare file name, because the file's
// folder is the root of the session. An ordered_json object compares its keys in order, so the
// order here is part of the check.
json doc_json(const std::string& path, const std::string& text) {
  return json{{"path", path}, {"text", text}, {"readOnly", nullptr}};
}

class FileWindowTest : public ::testing::Test {
 protected:
  // Every file has a text of its own, so a document answer shows which one was opened. a.md and
  // A.md differ only in letter case, e.MD has an upper-case extension, and d.md lies in another
  // folder.
  FileWindowTest() {
    dir.write("a.md", "alpha\n");
    dir.write("b.md", "bravo\n");
    dir.write("c.md", "charlie\n");
    dir.write("A.md", "capital\n");
    dir.write("e.MD", "echo\n");
    dir.mkdir("other");
    dir.write("other/d.md", "delta\n");
  }

  std::string at(std::string_view name) const { return dir.at(name); }

  Answer open(const std::string& path) { return h.call("open_file_window", {{"path", path}}); }

  Answer tabs(const std::string& window = "file-1") { return h.call("file_tabs", json::object(), window); }
  Answer active(const std::string& window = "file-1") { return h.call("active_file_tab", json::object(), window); }

  std::vector<FakeShell::Event> events_named(std::string_view name) {
    std::vector<FakeShell::Event> out;
    for (auto& event : h.shell.events())
      if (event.name == name) out.push_back(event);
    return out;
  }

  // Waits for the detached thread of release_window.
  bool wait_until_forgotten(const std::string& label) {
    // At most 1000 rounds of 2 ms. The inner braces release the lock before each sleep, or the
    // thread being waited for could not take it.
    for (int i = 0; i < 1000; ++i) {
      {
        auto guard = h.state().lock_registry();
        if (!(*guard)->tab_lists.contains(label) && !(*guard)->active_tabs.contains(label)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Declared before the harness, so the folder is removed only after the harness and its sessions
  // are gone.
  TempDir dir;
  CommandHarness h;
};

TEST_F(FileWindowTest, TheFirstFileBuildsAWindowAndTheNextBecomesItsTab) {
  EXPECT_EQ(open(at("a.md")), json(nullptr));
  auto built = h.shell.built();
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].label, "file-1");
  EXPECT_EQ(built[0].page, "index.html");
  EXPECT_EQ(built[0].title, "a.md - orvane");
  EXPECT_EQ(std::tuple(built[0].width, built[0].height, built[0].min_width, built[0].min_height),
            std::tuple(900, 820, 480, 360));
  // The first file needs no event: its page will ask for the document itself.
  EXPECT_TRUE(events_named("file-tab-requested").empty());
  // The window operations are posted, so nothing of them is recorded before this call.
  h.shell.run_posted();
  EXPECT_EQ(h.shell.operations(), (std::vector<std::string>{"unminimize file-1", "show file-1", "focus file-1"}));
  EXPECT_EQ(tabs(), json::array({at("a.md")}));
  EXPECT_EQ(active(), json(at("a.md")));

  // A second file: a tab of the same window, announced by the event; no second window.
  EXPECT_EQ(open(at("b.md")), json(nullptr));
  EXPECT_EQ(h.shell.built().size(), 1u);
  auto events = events_named("file-tab-requested");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "file-1");
  EXPECT_EQ(events[0].payload, json(at("b.md")));
  EXPECT_EQ(tabs(), json::array({at("a.md"), at("b.md")}));
  // The page was not ready: the core selected the new tab itself.
  EXPECT_EQ(active(), json(at("b.md")));
  // This call also marks file-1 ready, which changes what the next open does to the selection.
  EXPECT_EQ(h.call("single_file_doc", json::object(), "file-1"), doc_json("b.md", "bravo\n"));

  // A file of another folder joins the same window.
  EXPECT_EQ(open(at("other/d.md")), json(nullptr));
  EXPECT_EQ(tabs(), json::array({at("a.md"), at("b.md"), at("other/d.md")}));
  // The page is ready now: the selection is left to it.
  EXPECT_EQ(active(), json(at("b.md")));
  EXPECT_EQ(h.shell.built().size(), 1u);
}

TEST_F(FileWindowTest, TheSameFileIsFoundByItsIdentityNotByTheTextsLetterCase) {
  ASSERT_TRUE(open(at("a.md")));
  // realpath follows the symbolic link to a.md, but a hard link is a name in its own right:
  // hard.md is matched only by device and inode.
  ASSERT_EQ(::symlink(at("a.md").c_str(), at("link.md").c_str()), 0);
  ASSERT_EQ(::link(at("a.md").c_str(), at("hard.md").c_str()), 0);
  const auto cwd = std::filesystem::current_path();
  // The relative paths in the list need the test's folder as the working folder. It belongs to the
  // whole process, so it is set back after the loop.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  for (const std::string& same : {at("a.md"), dir.path() + "//./a.md", std::string("a.md"), std::string("./a.md"),
                                  at("link.md"), at("hard.md"), at("other/../a.md")}) {
    EXPECT_EQ(open(same), json(nullptr)) << same;
    // Still one tab, and under the path it was first opened with.
    EXPECT_EQ(tabs(), json::array({at("a.md")})) << same;
  }
  EXPECT_EQ(h.shell.built().size(), 1u);
  std::filesystem::current_path(cwd);
  // On this system A.md and a.md are two files.
  ASSERT_TRUE(open(at("A.md")));
  EXPECT_EQ(tabs(), json::array({at("a.md"), at("A.md")}));
  EXPECT_TRUE(same_file_path(at("a.md"), at("hard.md")));
  EXPECT_FALSE(same_file_path(at("a.md"), at("A.md")));
  // Paths that cannot be examined compare as absolute texts.
  EXPECT_TRUE(same_file_path(at("gone.md"), dir.path() + "/./gone.md"));
  EXPECT_FALSE(same_file_path(at("gone.md"), at("Gone.md")));
  // Only a.md can be examined, so the texts decide even though one side has an inode.
  EXPECT_FALSE(same_file_path(at("gone.md"), at("a.md")));
}

// A path through a symbolic link names the file the system opens for it: that file is shown,
// identified, titled and saved, and the links stay links.
TEST_F(FileWindowTest, APathThroughALinkOpensAndSavesTheFileTheSystemResolves) {
  dir.mkdir("deep");
  dir.mkdir("deep/real");
  dir.write("deep/real/r.md", "real\n");
  dir.write("deep/c.md", "deep c\n");
  dir.symlink("deep/real/r.md", "link.md");
  // This link is absolute and leads to a folder, the one above is relative and leads to a file, so
  // both kinds are resolved.
  dir.symlink(at("deep/real"), "linkdir");
  struct Case {
    std::string opened;    // the path given
    std::string resolved;  // the file the system opens for it
  };
  const Case cases[] = {
      {"link.md", "deep/real/r.md"},
      {"linkdir/r.md", "deep/real/r.md"},
      // Read as text, this would be the c.md beside linkdir.
      {"linkdir/../c.md", "deep/c.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    // The first two cases lead to the same file, and a tab left over from one would be found again
    // by the next.
    CommandHarness fresh;
    // Read before the save below changes the file, both to compare with and to put back at the
    // end.
    const std::string text = dir.read(c.resolved);
    // Title and document carry the name of the target: link.md is opened as r.md.
    const std::string name = c.resolved.substr(c.resolved.rfind('/') + 1);
    ASSERT_EQ(fresh.call("open_file_window", {{"path", at(c.opened)}}), json(nullptr));
    EXPECT_EQ(fresh.shell.built().at(0).title, name + " - orvane");
    EXPECT_EQ(fresh.call("file_tabs", json::object(), "file-1"), json::array({at(c.resolved)}));
    EXPECT_EQ(fresh.call("single_file_doc", json::object(), "file-1"), doc_json(name, text));
    // The resolved path finds the same tab.
    ASSERT_EQ(fresh.call("open_file_window", {{"path", at(c.resolved)}}), json(nullptr));
    EXPECT_EQ(fresh.call("file_tabs", json::object(), "file-1"), json::array({at(c.resolved)}));

    auto saved = fresh.call("save", {{"text", text + "saved\n"}, {"explicit", true}}, "file-1");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ((*saved)["kind"], "saved");
    EXPECT_EQ(dir.read(c.resolved), text + "saved\n");
    // A save that put a plain file in the link's place would be caught here.
    EXPECT_TRUE(std::filesystem::is_symlink(at("link.md")));
    EXPECT_TRUE(std::filesystem::is_symlink(at("linkdir")));
    // The file beside linkdir must keep its text: with ".." cut out of the path as text, the save
    // would have landed in it.
    EXPECT_EQ(dir.read("c.md"), "charlie\n");
    // Puts the old text back, since the next case may open the same file.
    dir.write(c.resolved, text);
  }
}

TEST_F(FileWindowTest, AFileOpenedAgainIsAnnouncedToAReadyWindowAndSelectedInOneThatIsNot) {
  ASSERT_TRUE(open(at("a.md")));
  ASSERT_TRUE(open(at("b.md")));
  ASSERT_EQ(active(), json(at("b.md")));
  // The shell keeps all its events, so the test counts from here on and does not expect an empty
  // list.
  const std::size_t before = events_named("file-tab-requested").size();

  // Not ready: the tab is selected, nothing is sent, the window comes to the front.
  h.shell.run_posted();
  // The operations of the first two opens have been run just above, so only those of the next open
  // are counted after this.
  const std::size_t operations = h.shell.operations().size();
  ASSERT_TRUE(open(at("a.md")));
  EXPECT_EQ(active(), json(at("a.md")));
  EXPECT_EQ(events_named("file-tab-requested").size(), before);
  h.shell.run_posted();
  // The three are unminimize, show and focus.
  EXPECT_EQ(h.shell.operations().size(), operations + 3);

  // Ready: the page is told with the tab's own path and selects it itself.
  ASSERT_EQ(h.call("single_file_doc", json::object(), "file-1"), doc_json("a.md", "alpha\n"));
  ASSERT_TRUE(open(dir.path() + "/./b.md"));
  EXPECT_EQ(active(), json(at("a.md")));
  auto events = events_named("file-tab-requested");
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().target, "file-1");
  EXPECT_EQ(events.back().payload, json(at("b.md")));
  EXPECT_EQ(tabs(), json::array({at("a.md"), at("b.md")}));

  h.shell.fail_emit = "cannot emit 9e1";
  // b.md has a tab and c.md has none, so the two calls reach the failing event by different ways:
  // the search for an existing tab and the adding of a new one.
  EXPECT_EQ(open(at("b.md")), Answer(std::unexpected(std::string("cannot emit 9e1"))));
  EXPECT_EQ(open(at("c.md")), Answer(std::unexpected(std::string("cannot emit 9e1"))));
  h.shell.fail_emit.reset();
  EXPECT_EQ(tabs(), json::array({at("a.md"), at("b.md"), at("c.md")}));  // the new tab stays
}

TEST_F(FileWindowTest, ClosingATabSelectsItsNeighbourAndFollowsTheSelection) {
  // The index is the place of now_selected after the closed tab is gone. With b.md selected at 1,
  // closing b.md leaves a.md and c.md, so 1 now means c.md; closing a.md moves b.md from 1 to 0.
  struct Case {
    std::string selected;
    std::string closed;
    std::string now_selected;
    int index;
  };
  const Case cases[] = {
      {"b.md", "b.md", "c.md", 1},
      {"b.md", "c.md", "b.md", 1},
      {"b.md", "a.md", "b.md", 0},
      {"c.md", "c.md", "b.md", 1},
      {"a.md", "a.md", "b.md", 0},
      {"a.md", "c.md", "a.md", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected + " selected, " + c.closed + " closed");
    CommandHarness fresh;
    for (const char* name : {"a.md", "b.md", "c.md"}) ASSERT_TRUE(fresh.call("open_file_window", {{"path", at(name)}}));
    // Opening the three files leaves the last one selected, so each case sets its own selection
    // first.
    ASSERT_TRUE(fresh.call("activate_file_tab", {{"path", at(c.selected)}}, "file-1"));
    const std::string text = dir.read(c.now_selected);
    EXPECT_EQ(fresh.call("close_file_tab", {{"path", at(c.closed)}}, "file-1"), doc_json(c.now_selected, text));
    EXPECT_EQ(fresh.call("active_file_tab", json::object(), "file-1"), json(at(c.now_selected)));
    {
      // The commands answer only a path, so the index itself is read from the registry.
      auto guard = fresh.state().lock_registry();
      EXPECT_EQ((*guard)->active_tabs.at("file-1"), static_cast<std::size_t>(c.index));
      EXPECT_EQ((*guard)->tab_lists.at("file-1").size(), 2u);
    }
    // The title is posted work and does not change before this.
    fresh.shell.run_posted();
    EXPECT_EQ(fresh.shell.window("file-1")->title, c.now_selected + " - orvane");
  }
}

TEST_F(FileWindowTest, ClosingTheLastTabEmptiesTheWindowButKeepsItsReadyMark) {
  ASSERT_TRUE(open(at("a.md")));
  // Makes the window ready, so that the mark can be seen to outlast the tabs.
  ASSERT_TRUE(h.call("single_file_doc", json::object(), "file-1"));
  // A file without a tab is refused and the list stays as it was: the next call still finds a.md.
  EXPECT_EQ(h.call("close_file_tab", {{"path", at("b.md")}}, "file-1"),
            Answer(std::unexpected(std::string("파일 탭이 없다"))));
  // Null, because no tab is left whose document could be answered.
  EXPECT_EQ(h.call("close_file_tab", {{"path", at("a.md")}}, "file-1"), json(nullptr));
  EXPECT_EQ(tabs(), json::array());
  EXPECT_EQ(active(), json(nullptr));
  {
    auto guard = h.state().lock_registry();
    EXPECT_FALSE((*guard)->tab_lists.contains("file-1"));
    EXPECT_FALSE((*guard)->active_tabs.contains("file-1"));
    EXPECT_TRUE((*guard)->ready_file_windows.contains("file-1"));
  }
  EXPECT_TRUE(h.shell.has_window("file-1"));  // the page closes it
  // The window has no tab list any more, and that gives the same text as an unknown file does.
  EXPECT_EQ(h.call("close_file_tab", {{"path", at("a.md")}}, "file-1"),
            Answer(std::unexpected(std::string("파일 탭이 없다"))));
  // The next file opens a new window: the empty one has no tab list to join.
  ASSERT_TRUE(open(at("b.md")));
  // The window file-1 is still there, yet b.md goes to file-2: the choice looks at tab lists, not
  // at the shell's windows.
  EXPECT_EQ(tabs("file-2"), json::array({at("b.md")}));
}

TEST_F(FileWindowTest, ActivatingATabSelectsItAndRetitlesTheWindow) {
  ASSERT_TRUE(open(at("a.md")));
  ASSERT_TRUE(open(at("b.md")));
  h.shell.run_posted();
  EXPECT_EQ(h.call("activate_file_tab", {{"path", at("c.md")}}, "file-1"),
            Answer(std::unexpected(std::string("파일 탭이 없다"))));
  EXPECT_EQ(active(), json(at("b.md")));
  // The file has a tab, but not in the calling window: main has no tab list, and a window reaches
  // only its own tabs.
  EXPECT_EQ(h.call("activate_file_tab", {{"path", at("a.md")}}, "main"),
            Answer(std::unexpected(std::string("파일 탭이 없다"))));

  EXPECT_EQ(h.call("activate_file_tab", {{"path", at("a.md")}}, "file-1"), doc_json("a.md", "alpha\n"));
  EXPECT_EQ(active(), json(at("a.md")));
  // Opening b.md selected its tab without a new title, so this one still dates from the build. The
  // change to b.md further down is the one that shows the retitling at work.
  EXPECT_EQ(h.shell.window("file-1")->title, "a.md - orvane");  // posted, not yet run
  h.shell.run_posted();
  EXPECT_EQ(h.shell.window("file-1")->title, "a.md - orvane");
  EXPECT_EQ(h.call("activate_file_tab", {{"path", at("b.md")}}, "file-1"), doc_json("b.md", "bravo\n"));
  h.shell.run_posted();
  EXPECT_EQ(h.shell.window("file-1")->title, "b.md - orvane");

  // The title cannot be posted: the error, and the selection changed all the same.
  h.shell.fail_post = "cannot post 17";
  EXPECT_EQ(h.call("activate_file_tab", {{"path", at("a.md")}}, "file-1"),
            Answer(std::unexpected(std::string("cannot post 17"))));
  EXPECT_EQ(active(), json(at("a.md")));
  // The tab is erased before the title is posted, so the call reports the failure and the tab is
  // gone all the same.
  EXPECT_EQ(h.call("close_file_tab", {{"path", at("a.md")}}, "file-1"),
            Answer(std::unexpected(std::string("cannot post 17"))));
  EXPECT_EQ(tabs(), json::array({at("b.md")}));
}

TEST_F(FileWindowTest, ATabWithoutADocumentAnswersNull) {
  ASSERT_TRUE(open(at("a.md")));
  ASSERT_TRUE(open(at("b.md")));
  {
    auto guard = h.state().lock_registry();
    (*guard)->tab_lists.at("file-1")[0].session.clear_document();
  }
  // Null stands for a selected tab whose session has no document; it is an answer, not an error.
  EXPECT_EQ(h.call("activate_file_tab", {{"path", at("a.md")}}, "file-1"), json(nullptr));
  EXPECT_EQ(h.call("single_file_doc", json::object(), "file-1"), json(nullptr));
  // b.md was not selected, so a.md stays selected at 0 and its missing document is the answer.
  EXPECT_EQ(h.call("close_file_tab", {{"path", at("b.md")}}, "file-1"), json(nullptr));
}

TEST_F(FileWindowTest, SingleFileDocMarksAnyCallingWindowReady) {
  // Neither this label nor main has a tab. The mark is set before the tab is looked up, so having
  // none does not prevent it.
  EXPECT_EQ(h.call("single_file_doc", json::object(), "file-7"), json(nullptr));
  EXPECT_EQ(h.call("single_file_doc", json::object(), "main"), json(nullptr));
  EXPECT_EQ(tabs("file-7"), json::array());
  EXPECT_EQ(active("main"), json(nullptr));
  auto guard = h.state().lock_registry();
  EXPECT_EQ((*guard)->ready_file_windows, (std::set<std::string, std::less<>>{"file-7", "main"}));
}

TEST_F(FileWindowTest, AFailedBuildReleasesTheLabelAndItsNumberIsNotReused) {
  h.shell.fail_build = "no display 3";
  EXPECT_EQ(open(at("a.md")), Answer(std::unexpected(std::string("no display 3"))));
  // The failure is answered before the label is surely forgotten. Without this wait the next open
  // could still find the tab of file-1.
  EXPECT_TRUE(wait_until_forgotten("file-1"));
  h.shell.fail_build.reset();
  ASSERT_TRUE(open(at("a.md")));
  // Place 0 holds file-2, so the failed attempt left no window in the shell's record, though it
  // used up its number.
  EXPECT_EQ(h.shell.built().at(0).label, "file-2");
  EXPECT_EQ(tabs("file-2"), json::array({at("a.md")}));
  EXPECT_EQ(tabs("file-1"), json::array());
}

TEST_F(FileWindowTest, AWindowThatIsGoneIsForgottenOrReported) {
  ASSERT_TRUE(open(at("a.md")));
  // The window of the matching tab is being destroyed: its entries go, the file opens afresh.
  h.shell.remove_window("file-1");
  ASSERT_TRUE(open(at("a.md")));
  EXPECT_EQ(h.shell.built().back().label, "file-2");
  EXPECT_EQ(tabs("file-1"), json::array());
  EXPECT_EQ(tabs("file-2"), json::array({at("a.md")}));

  // The window chosen for a new tab is gone: the tab stays in its list.
  h.shell.remove_window("file-2");
  // b.md has no tab yet, so the listed window is chosen for it and found to be gone only after the
  // tab was added. Entries are forgotten only when the file being opened matches one of the
  // window's tabs.
  EXPECT_EQ(open(at("b.md")), Answer(std::unexpected(std::string("파일 창을 찾을 수 없다"))));
  EXPECT_EQ(tabs("file-2"), json::array({at("a.md"), at("b.md")}));
}

TEST_F(FileWindowTest, AFolderNameThatIsNotUtf8ReachesThePageWithReplacementCharacters) {
  // The byte FF never occurs in valid UTF-8. EF BF BD is U+FFFD in UTF-8, the character that takes
  // its place in the text the page sees.
  dir.mkdir("bad\xFF");
  dir.write("bad\xFF/x.md", "x\n");
  const std::string shown = at("bad\xEF\xBF\xBD/x.md");
  ASSERT_TRUE(open(at("a.md")));
  ASSERT_TRUE(open(at("bad\xFF/x.md")));
  EXPECT_EQ(events_named("file-tab-requested").back().payload, json(shown));
  EXPECT_EQ(tabs(), json::array({at("a.md"), shown}));
  EXPECT_EQ(active(), json(shown));
  // The page addresses the tab by the text it was given.
  EXPECT_EQ(h.call("activate_file_tab", {{"path", at("a.md")}}, "file-1"), doc_json("a.md", "alpha\n"));
  // No folder on disk has the shown name, so the file cannot be examined and the match is made on
  // the replaced text.
  EXPECT_EQ(h.call("activate_file_tab", {{"path", shown}}, "file-1"), doc_json("x.md", "x\n"));
  EXPECT_EQ(h.call("close_file_tab", {{"path", shown}}, "file-1"), doc_json("a.md", "alpha\n"));
}

TEST_F(FileWindowTest, PathsThatNameNoUsableFileAreRefused) {
  dir.write("plain.txt", "x");
  struct Case {
    std::string path;
    std::string error;
  };
  // The first five paths are refused by their text or name before the disk is looked at. That
  // matters for the one ending in "..", which would resolve to a folder with an ordinary name. The
  // last three fail only when the folder is checked or the file is loaded.
  const Case cases[] = {
      {"", "cannot make an empty path absolute"},
      {"/", "파일 경로가 아니다: /"},
      {at("other") + "/", "파일 경로가 아니다: " + at("other") + "/"},
      {at("other/.."), "파일 경로가 아니다: " + at("other/..")},
      {at("bad\xFF.md"), "파일 경로가 아니다: " + at("bad\xEF\xBF\xBD.md")},
      {at("missing/a.md"), "파일이 없다: "},
      {at("plain.txt/a.md"), "잘못된 경로: 폴더가 아니다: " + at("plain.txt")},
      {at("nothere.md"), "파일이 없다: nothere.md"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open(c.path), Answer(std::unexpected(c.error))) << c.path;
  }
  // None of the refused paths may leave a window behind.
  EXPECT_TRUE(h.shell.built().empty());
  EXPECT_EQ(h.call("open_file_window", json::object()),
            Answer(std::unexpected(std::string("invalid args `path` for command `open_file_window`: "
                                               "command open_file_window missing required key path"))));
  // The recovery store cannot be created: a file is in its place.
  CommandHarness blocked;
  // A plain file stands where the recovery folder belongs, so the store cannot be opened although
  // the Markdown file itself is fine.
  std::ofstream(blocked.local_data / "recovery") << "";
  auto answer = blocked.call("open_file_window", {{"path", at("a.md")}});
  ASSERT_FALSE(answer);
  // Only the start of the text is compared; the rest is left open.
  EXPECT_TRUE(answer.error().starts_with("복구 저장소 오류: ")) << answer.error();
}

TEST_F(FileWindowTest, EveryFileTabCommandAnswersThePoisonedLock) {
  ASSERT_TRUE(open(at("a.md")));
  testing::poison_registry(h.state());
  const Answer poisoned = std::unexpected(std::string("poisoned lock: another task failed inside"));
  // b.md would be a new tab and a.md already has one; both opens stop at the first lock, before
  // any file is loaded.
  EXPECT_EQ(open(at("b.md")), poisoned);
  EXPECT_EQ(open(at("a.md")), poisoned);
  EXPECT_EQ(h.call("single_file_doc", json::object(), "file-1"), poisoned);
  EXPECT_EQ(tabs(), poisoned);
  EXPECT_EQ(active(), poisoned);
  EXPECT_EQ(h.call("activate_file_tab", {{"path", at("a.md")}}, "file-1"), poisoned);
  EXPECT_EQ(h.call("close_file_tab", {{"path", at("a.md")}}, "file-1"), poisoned);
}

TEST(FileWindowTitle, TheFileNameOrTheProductName) {
  EXPECT_EQ(file_window_title("/notes/회의 기록.md"), "회의 기록.md - orvane");
  // A name that is not valid UTF-8 is not shown in part: the product name replaces all of it.
  EXPECT_EQ(file_window_title("/notes/\xFF.md"), "orvane - orvane");
  EXPECT_EQ(file_window_title("/notes/"), "orvane - orvane");
}

TEST(AbsoluteFilePath, DropsDotComponentsAndKeepsTheRest) {
  EXPECT_EQ(absolute_file_path("/a//b/./c.md").value(), "/a/b/c.md");
  // The ".." must stay: if b is a link, its parent is not /a, and cutting out b/.. as text would
  // name another file.
  EXPECT_EQ(absolute_file_path("/a/b/../c.md").value(), "/a/b/../c.md");
  // The kept slash is what lets open_file_window see an empty name and refuse the path.
  EXPECT_EQ(absolute_file_path("/a/c.md/").value(), "/a/c.md/");
  // The last part is a dot and goes together with the slash before it, so no mark of a folder is
  // left.
  EXPECT_EQ(absolute_file_path("/a/c.md/.").value(), "/a/c.md");
  EXPECT_EQ(absolute_file_path("/").value(), "/");
  EXPECT_EQ(absolute_file_path("").error(), "cannot make an empty path absolute");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The folder x need not exist, because only the working folder is asked for and the rest is
  // text.
  EXPECT_EQ(absolute_file_path("x/y.md").value(), std::string(cwd) + "/x/y.md");
}

class StartupFileWindowTest : public FileWindowTest {};

TEST_F(StartupFileWindowTest, MarkdownArgumentsOpenAsTabsAndFailuresGetADialog) {
  dir.symlink("b.md", "to-b.md");
  // The first argument is the program's name. The flag and notes.txt open nothing and raise no
  // dialog, while e.MD counts as Markdown in spite of its upper case. Relative names are taken
  // from the folder given last, not from the working folder of the test.
  open_startup_windows(h.app, {"mirefolio", "a.md", "--flag", "missing/x.md", "e.MD", "notes.txt", "to-b.md"},
                       dir.path());
  // A linked argument opens the file the link leads to.
  EXPECT_EQ(tabs(), json::array({at("a.md"), at("e.MD"), at("b.md")}));
  auto built = h.shell.built();
  ASSERT_EQ(built.size(), 1u);  // file-1 only: the vault window stays closed
  EXPECT_EQ(built[0].label, "file-1");
  auto dialogs = h.shell.dialogs();
  // One dialog for the one file that failed. It stood between files that open, so a failure does
  // not stop the arguments after it.
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "orvane");
  EXPECT_EQ(dialogs[0].text, "파일을 열지 못했습니다.\n" + at("missing/x.md") + "\n\n파일이 없다: ");
}

}  // namespace
}  // namespace mf
