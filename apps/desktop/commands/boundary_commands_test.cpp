// Symbolic links inside a vault lead nowhere. Every command that takes a vault path runs over a
// vault holding a folder link, a file link and a link to a folder that stands in for /etc: what
// lies outside is neither changed nor read (an inotify watch on it sees every open, read and
// change), and what the page gets back holds nothing of it.

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <fmt/format.h>

#include "apps/desktop/commands/vault_test_fixture.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Every event in a folder and the folders below it (links not followed), as "path: mask" lines.
class OutsideWatch {
 public:
  explicit OutsideWatch(const std::string& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    // Listed before any watch is set, so that the listing itself is not seen.
    std::vector<std::string> folders{root};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && !it->is_symlink()) folders.push_back(it->path().string());
    }
    for (const std::string& folder : folders) add(folder);
  }
  ~OutsideWatch() { ::close(fd_); }
  OutsideWatch(const OutsideWatch&) = delete;
  OutsideWatch& operator=(const OutsideWatch&) = delete;

  std::vector<std::string> drain() {
    std::vector<std::string> seen;
    alignas(inotify_event) char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
        std::string name = names_[event->wd];
        if (event->len > 0) name += "/" + std::string(event->name);
        seen.push_back(fmt::format("{}: {:#x}", name, event->mask));
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  }

 private:
  void add(const std::string& folder) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_ALL_EVENTS | IN_DONT_FOLLOW | IN_ONLYDIR);
    EXPECT_GE(wd, 0) << folder;
    names_[wd] = folder;
  }

  int fd_;
  std::map<int, std::string> names_;
};

// Every entry below the folder with its kind and bytes (links not followed).
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (it->is_symlink()) {
      out[rel] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

// The outside files hold this, so an answer that read one of them shows it.
constexpr std::string_view kMarker = "OUTSIDE";

struct Step {
  std::string command;
  json args;  // for copy_in: {"dir", "name"}, sent as the raw call's header with the body "RAW"
  json answer;  // the JSON answer; a string beginning with "!" is the failure text; "*" any success
};

struct Case {
  std::string name;
  std::vector<Step> steps;
  std::vector<Step> setup = {};  // run first, before anything is watched
  // Then, still unwatched: what another program does to the vault meanwhile.
  std::function<void(const TempDir& vault, const TempDir& outside)> meanwhile = {};
};

class VaultBoundary : public testing::VaultCommandTest {
 protected:
  Answer run(const Step& step) {
    if (step.command != "copy_in") return call(step.command, step.args);
    return copy_in(step.args["dir"].get<std::string>(), step.args["name"].get<std::string>());
  }

  // Runs each case over a fresh vault and outside folder made by `arrange`.
  void run_cases(const std::vector<Case>& cases, const std::function<void(TempDir&, TempDir&)>& arrange) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TempDir v;
      TempDir outside;
      arrange(v, outside);
      ASSERT_TRUE(call("open_vault", {{"root", v.path()}}));
      for (const Step& step : c.setup) ASSERT_TRUE(run(step)) << step.command << " " << step.args.dump();
      if (c.meanwhile) c.meanwhile(v, outside);

      const auto before = snapshot(outside.path());
      OutsideWatch watch(outside.path());
      for (const Step& step : c.steps) {
        SCOPED_TRACE(step.command + " " + step.args.dump());
        const Answer answer = run(step);
        const std::string shown = answer ? answer->dump() : answer.error();
        EXPECT_EQ(shown.find(kMarker), std::string::npos) << shown;
        if (step.answer == "*") {
          EXPECT_TRUE(answer) << shown;
        } else if (step.answer.is_string() && step.answer.get<std::string>().starts_with("!")) {
          EXPECT_EQ(shown, step.answer.get<std::string>().substr(1));
        } else {
          EXPECT_EQ(shown, step.answer.dump());
        }
      }
      run_refreshes();  // the index refresh reads every listed note
      EXPECT_EQ(watch.drain(), std::vector<std::string>{}) << "something outside was opened, read or changed";
      EXPECT_EQ(snapshot(outside.path()), before);
      ASSERT_TRUE(call("close_vault"));
    }
  }
};

const std::string kNotFound = "!파일이나 폴더가 없습니다: ";

TEST_F(VaultBoundary, NoCommandReachesThroughALink) {
  auto arrange = [](TempDir& v, TempDir& outside) {
    outside.mkdir("dir");
    outside.write("dir/inner.md", "OUTSIDE inner\n");
    outside.write("dir/t.md", "OUTSIDE template\n");
    outside.write("file.md", "OUTSIDE file\n");
    outside.mkdir("etc");
    outside.write("etc/passwd", "OUTSIDE root:x:0:0\n");
    v.mkdir("notes");
    v.write("notes/real.md", "real\n");
    v.symlink(outside.at("dir"), "linkdir");
    v.symlink(outside.at("file.md"), "linkfile.md");
    v.symlink(outside.at("etc"), "linketc");
    v.symlink(outside.at("dir"), "notes/deep");
  };
  // A folder of the vault swapped for a link to a copy of it outside, after its note was opened.
  auto swap_notes = [](const TempDir& v, const TempDir& outside) {
    fs::rename(v.at("notes"), outside.at("dir/notes"));
    v.symlink(outside.at("dir/notes"), "notes");
  };
  const std::vector<Case> cases = {
      {"open_document",
       {{"open_document", {{"path", "linkfile.md"}}, "!파일이 없다: linkfile.md"},
        {"open_document", {{"path", "linketc/passwd"}}, "!파일이 없다: linketc/passwd"},
        {"open_document", {{"path", "notes/deep/inner.md"}}, "!파일이 없다: notes/deep/inner.md"},
        {"read_document_snapshot", {{"path", "linkdir/inner.md"}}, "!파일이 없다: linkdir/inner.md"},
        {"read_document_snapshot", {{"path", "linkfile.md"}}, "!파일이 없다: linkfile.md"}}},
      {"create",
       {{"create_document", {{"dir", "linkdir"}, {"name", "new"}}, kNotFound + "linkdir/new.md"},
        {"create_document", {{"dir", "notes/deep"}, {"name", "new"}}, kNotFound + "notes/deep/new.md"},
        {"create_document_with_content", {{"dir", "linketc"}, {"name", "cron"}, {"text", "x\ny"}},
         kNotFound + "linketc/cron.md"},
        {"create_folder", {{"parent", "linkdir"}, {"name", "f"}}, kNotFound + "linkdir/f"},
        {"create_folder", {{"parent", "linketc"}, {"name", "f"}}, kNotFound + "linketc/f"}}},
      {"note_templates",
       {{"note_templates", {{"folder", "linkdir"}}, json::array()},
        {"note_templates", {{"folder", "notes/deep"}}, json::array()},
        {"note_templates", {{"folder", "linketc"}}, json::array()}}},
      {"copy_in",
       {{"copy_in", {{"dir", "linkdir"}, {"name", "x.png"}}, kNotFound + "linkdir"},
        {"copy_in", {{"dir", "notes/deep"}, {"name", "x.md"}}, kNotFound + "notes/deep"},
        // The link's own name is taken; nothing is written through it.
        {"copy_in", {{"dir", ""}, {"name", "linkfile.md"}}, "linkfile 2.md"}}},
      {"duplicate_document",
       {{"duplicate_document", {{"path", "linkdir/inner.md"}}, kNotFound + "linkdir/inner.md"},
        {"duplicate_document", {{"path", "linkfile.md"}}, kNotFound + "linkfile.md"}}},
      {"rename_document",
       {{"rename_document", {{"from", "linkdir/inner.md"}, {"toDir", ""}, {"name", "stolen"}},
         kNotFound + "linkdir/inner.md"},
        {"rename_document", {{"from", "notes/real.md"}, {"toDir", "linkdir"}, {"name", "real"}},
         kNotFound + "linkdir/real.md"},
        {"rename_document", {{"from", "linketc/passwd"}, {"toDir", "notes"}, {"name", "passwd"}},
         kNotFound + "linketc/passwd"},
        {"rename_document", {{"from", "linkfile.md"}, {"toDir", "notes"}, {"name", "x"}}, kNotFound + "linkfile.md"}}},
      {"rename_folder",
       {{"rename_folder", {{"from", "notes"}, {"toParent", "linkdir"}, {"name", "notes"}}, kNotFound + "linkdir/notes"},
        {"rename_folder", {{"from", "linketc"}, {"toParent", "notes"}, {"name", "etc"}}, kNotFound + "linketc"},
        {"rename_folder", {{"from", "notes/deep"}, {"toParent", ""}, {"name", "deep"}}, kNotFound + "notes/deep"}}},
      {"trash",
       {{"trash_document", {{"path", "linkdir/inner.md"}}, kNotFound + "linkdir/inner.md"},
        {"trash_document", {{"path", "linkfile.md"}}, kNotFound + "linkfile.md"},
        {"trash_document", {{"path", "linketc/passwd"}}, kNotFound + "linketc/passwd"},
        {"trash_folder", {{"path", "linkdir"}}, kNotFound + "linkdir"},
        {"trash_folder", {{"path", "notes/deep"}}, kNotFound + "notes/deep"}}},
      {"save after a refused open",
       {{"open_document", {{"path", "linkdir/inner.md"}}, "!파일이 없다: linkdir/inner.md"},
        {"save", {{"text", "mine\n"}, {"explicit", true}}, {{"kind", "noDocument"}}}}},
      {"listing", {{"list_files", json::object(), "*"}}},
      {"a link named in a note resolves to nothing",
       {{"resolve_wikilink", {{"inner", "linkfile"}, {"from", "notes/real.md"}}, nullptr},
        {"resolve_wikilink", {{"inner", "linkdir/inner"}, {"from", "notes/real.md"}}, nullptr},
        {"resolve_link_jump", {{"inner", "linketc/passwd#root"}, {"from", "notes/real.md"}},
         {{"path", nullptr}, {"heading", "root"}}},
        {"outgoing_links_of", {{"text", "[[linkfile]] [[deep/inner]] [[real]]"}, {"from", "notes/real.md"}},
         json::array({{{"path", nullptr}, {"target", "linkfile"}, {"headings", json::array()}, {"links", 1}},
                      {{"path", nullptr}, {"target", "deep/inner"}, {"headings", json::array()}, {"links", 1}}})},
        // Only text: the name a link to the path would use.
        {"wikilink_target", {{"path", "linkdir/inner.md"}}, "inner"}}},
      {"a folder swapped for a link after its note was opened",
       {{"check_external", {{"text", "real\n"}}, {{"kind", "missing"}, {"edited", false}}},
        {"reload_if_untouched", {{"text", "real\n"}}, nullptr},
        {"save", {{"text", "mine\n"}, {"explicit", false}}, {{"kind", "conflict"}, {"deleted", true}}},
        // The user's text stays in the conflict copy the save made.
        {"overwrite_with_mine", {{"text", "mine\n"}}, {{"kind", "failed"}, {"message", "파일이 없다: notes/real.md"}}},
        {"read_document_snapshot", {{"path", "notes/real.md"}}, "!파일이 없다: notes/real.md"},
        {"reload_from_disk", {{"text", "mine\n"}}, nullptr}},
       {{"open_document", {{"path", "notes/real.md"}}, "*"}},
       swap_notes},
  };
  run_cases(cases, arrange);
}

TEST_F(VaultBoundary, TheApplicationsOwnFolderIsNotFollowedEither) {
  auto arrange = [](TempDir& v, TempDir& outside) {
    outside.mkdir("meta");
    outside.write("meta/settings.json", R"({"trashOption":"system","marker":"OUTSIDE"})");
    outside.write("meta/vault.json", "OUTSIDE");
    v.mkdir("notes");
    v.write("notes/real.md", "real\n");
    v.symlink(outside.at("meta"), ".mirefolio");
  };
  const std::vector<Case> cases = {
      {"settings",
       {// The defaults: nothing of the outside settings.
        {"vault_settings", json::object(),
         {{"source", "mirefolio"},
          {"settings", {{"attachmentFolder", "./"}, {"newNote", {{"kind", "current"}}}, {"templateFolder", nullptr},
                        {"trash", "vault"}}},
          {"spaces", {{"slipBoxFolder", nullptr}, {"inboxFolder", nullptr}, {"quickMemoFolder", nullptr}}},
          {"savedCopy", nullptr},
          {"base", nullptr}}},
        // The link holds the name of the folder, which cannot be made.
        {"save_vault_settings",
         {{"settings", {{"attachmentFolder", "a"}, {"newNote", {{"kind", "root"}}}, {"templateFolder", nullptr},
                        {"trash", "vault"}}},
          {"base", nullptr}},
         "!같은 이름의 노트가 이미 있습니다: .mirefolio"},
        {"save_note_spaces",
         {{"spaces", {{"slipBoxFolder", "s"}, {"inboxFolder", "i"}, {"quickMemoFolder", "q"}}}, {"base", nullptr}},
         "!같은 이름의 노트가 이미 있습니다: .mirefolio"},
        {"save_settings_copy", {{"base", nullptr}}, "!Obsidian 설정을 쓰는 서재가 아닙니다"}}},
      {"saving writes no identity or device record through it",
       {{"open_document", {{"path", "notes/real.md"}}, "*"},
        {"save", {{"text", "mine\n"}, {"explicit", true}}, {{"kind", "saved"}, {"point", true}}},
        {"trash_document", {{"path", "notes/real.md"}}, nullptr}}},
  };
  run_cases(cases, arrange);
}

}  // namespace
}  // namespace mf
