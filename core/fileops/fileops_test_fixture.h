#pragma once

// A temporary vault with a session (the save fixture) plus what the file-operation tests check:
// the whole tree on disk, a file window's session, the trash setting and a pending conflict.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/fileops/fileops.h"
#include "core/save/save_test_fixture.h"

namespace mf::testing {

inline const std::string kResolve = "충돌을 먼저 해결하세요 (디스크 버전 다시 읽기 또는 내 버전으로 저장)";
inline const std::string kIntoItself = "폴더를 자기 자신이나 그 안으로 옮길 수 없습니다";
inline const std::string kOutside = "서재 밖 파일 창에서는 할 수 없습니다";

// Every file and folder below the vault folder ("/" after folders, links not followed), sorted,
// except the application's own `.mirefolio`.
inline std::vector<std::string> vault_tree(const std::string& vault_root) {
  namespace fs = std::filesystem;
  const fs::path root = vault_root;
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).generic_string();
    if (rel == ".mirefolio") {
      it.disable_recursion_pending();
      continue;
    }
    out.push_back(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class FileopsFixture : public SaveFixture {
 protected:
  std::vector<std::string> tree() const { return vault_tree(dir.at("v")); }

  // A fresh vault with these entries: names ending in "/" are folders, in "!" read-only files;
  // a file holds "text of " and its path. The session's document is dropped.
  void arrange(const std::vector<std::string>& existing) {
    std::filesystem::remove_all(dir.at("v"));
    dir.mkdir("v");
    s().clear_document();
    for (std::string rel : existing) {
      if (rel.ends_with('/')) {
        mkdir(rel.substr(0, rel.size() - 1));
      } else if (rel.ends_with('!')) {
        rel.pop_back();
        put(rel, "ro");
        set_read_only(rel);
      } else {
        put(rel, "text of " + rel);
      }
    }
  }

  void mkdir(std::string_view rel) const { dir.mkdir("v/" + std::string(rel)); }

  // The session becomes a file window's session for the file (it must exist for opening).
  void make_file_window(std::string_view rel) { s().file = vp(rel); }
  // A favorites cache that no fresh load produces, to tell whether it was dropped.
  void set_stale_favorites() {
    FavoriteInputs stale;
    FavoriteEvent event;
    event.favorite_id = "stale";
    stale.events.push_back(std::move(event));
    s().favorite_events = std::move(stale);
  }
  bool stale_favorites_kept() const {
    return s_const().favorite_events && !s_const().favorite_events->events.empty() &&
           s_const().favorite_events->events.front().favorite_id == "stale";
  }
  const WindowSession& s_const() const { return *session; }

  void use_system_trash() const { put(".mirefolio/settings.json", R"({"trashOption": "system"})"); }
  void add_conflict() { s().pending_conflict = PendingConflict{}; }
  static std::string text_of(const WorkspaceError& error) { return error_text(error); }

  template <class T>
  static std::string failure(const WorkspaceResult<T>& result) {
    return result ? std::string("<ok>") : error_text(result.error());
  }
};

}  // namespace mf::testing
