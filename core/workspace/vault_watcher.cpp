/*
 * Turns batches of changed absolute paths into events for the vault's page. start_vault_watcher
 * hands a FolderWatcher a handler that runs on_vault_changes for each batch; that puts every path
 * through classify_changed_path and passes what is left to the sink through emit_vault_event. The
 * folder filter follows the same rule as the classifier, so hidden folders that cannot lead to a
 * reportable path are not watched.
 */
#include "core/workspace/vault_watcher.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/base/path_text.h"
#include "core/base/utf8.h"
#include "core/log/log.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"

namespace mf {

namespace {

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

}  // namespace

std::optional<VaultPath> classify_changed_path(std::string_view root, std::string_view changed) {
  // The component lists carry no leading slash, so without this check "v/a.md" would pass as lying
  // below "/v".
  if (is_absolute(root) != is_absolute(changed)) return std::nullopt;
  std::vector<std::string_view> base = path_components(root);
  std::vector<std::string_view> parts = path_components(changed);
  // Whole components are compared, so /vault/a.md is not below /v. A path with no more components
  // than the root, such as the root itself, leaves nothing to name.
  if (parts.size() <= base.size() || !std::equal(base.begin(), base.end(), parts.begin())) return std::nullopt;
  parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(base.size()));

  bool hidden = false;
  for (std::string_view part : parts) {
    if (part == ".." || !is_valid_utf8(part)) return std::nullopt;
    hidden = hidden || is_hidden_name(part);
  }

  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '/';
    text += parts[i];
  }
  if (hidden) {
    std::string_view last = parts.back();
    // The folder keeps its trailing slash and must match in full:
    // .mirefolio/favorites/sub/01J.favorite.json gives ".mirefolio/favorites/sub/", which is
    // refused.
    std::string_view folder = std::string_view(text).substr(0, text.size() - last.size());
    bool event_file = (folder == ".mirefolio/favorites/" && is_favorite_event_name(last)) ||
                      (folder == ".mirefolio/annotations/" && is_annotation_event_name(last));
    if (!event_file) return std::nullopt;
  }
  auto path = parse_vault_path(text);
  if (!path) return std::nullopt;
  return *std::move(path);
}

void emit_vault_event(const VaultEventSink& sink, const std::optional<std::vector<VaultPath>>& paths) {
  if (!paths) {
    sink(kVaultRescanEvent, nullptr);
    return;
  }
  nlohmann::json list = nlohmann::json::array();
  for (const VaultPath& path : *paths) list.push_back(path.str());
  sink(kVaultChangedEvent, list);
}

void on_vault_changes(std::string_view root, const VaultEventSink& sink, const WatchBatch& batch) {
  if (!batch) {
    emit_vault_event(sink, std::nullopt);
    return;
  }
  std::vector<VaultPath> paths;
  for (const std::string& changed : *batch) {
    if (auto path = classify_changed_path(root, changed)) paths.push_back(*std::move(path));
  }
  // unique only drops neighbours, so equal paths must be sorted together first.
  std::sort(paths.begin(), paths.end(), [](const VaultPath& a, const VaultPath& b) { return a.str() < b.str(); });
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (!paths.empty()) emit_vault_event(sink, paths);
}

bool vault_watch_skips_folder(std::string_view relative) {
  if (!has_hidden_component(relative)) return false;
  return !is_event_store_path(relative);
}

std::expected<VaultWatcher, std::string> start_vault_watcher(const VaultStorage& storage, VaultEventSink sink,
                                                             WatchOptions options) {
  std::string root = storage.root();
  // A filter or an unwatched callback that the caller has set is kept; only empty ones are filled
  // in.
  if (!options.skip_folder) options.skip_folder = vault_watch_skips_folder;
  if (!options.unwatched) {
    options.unwatched = [](const std::string& description, std::size_t folders) {
      report_error("watch_failed",
                   folders > 1 ? fmt::format("{} (감시하지 못한 폴더 {}개)", description, folders) : description);
    };
  }
  // The handler outlives this call and runs on the watcher's thread, so it owns its root and sink.
  // The root is copied, since start needs it too.
  auto handler = [root, sink = std::move(sink)](const WatchBatch& batch) { on_vault_changes(root, sink, batch); };
  auto watcher = FolderWatcher::start(root, std::move(handler), std::move(options));
  if (!watcher) return std::unexpected(fmt::format("폴더 감시를 시작하지 못했다: {}", watcher.error()));
  return VaultWatcher(*std::move(watcher));
}

}  // namespace mf
