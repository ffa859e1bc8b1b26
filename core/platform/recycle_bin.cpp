/*
 * Trashes one path through a short-lived GFile and turns GIO's GError into a plain string.
 */
#include "core/platform/recycle_bin.h"

#include <gio/gio.h>

namespace mf {

RecycleBin::~RecycleBin() = default;

std::expected<void, std::string> GioRecycleBin::trash(const std::string& os_path) {
  GFile* file = g_file_new_for_path(os_path.c_str());
  GError* error = nullptr;
  gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  // Copied before g_clear_error frees it; the fixed text stands in when GIO gave none.
  std::string message = error && error->message ? error->message : "휴지통으로 옮기지 못했다";
  g_clear_error(&error);
  return std::unexpected(std::move(message));
}

RecycleBin& default_recycle_bin() {
  static GioRecycleBin bin;
  return bin;
}

}  // namespace mf
