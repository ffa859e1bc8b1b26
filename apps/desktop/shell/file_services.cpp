/*
 * Opens files and shows them in the file manager through GIO and the session bus. Paths are first
 * turned into URIs, which both the launcher and the file manager take. Showing a file tries the
 * bus first and falls back to opening its folder; GLib errors become strings on the way out.
 */
#include "apps/desktop/shell/file_services.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include <memory>

namespace mf {

namespace {

template <class T>
using GPtr = std::unique_ptr<T, void (*)(gpointer)>;

GPtr<GFile> file_for(const std::string& path) { return GPtr<GFile>(g_file_new_for_path(path.c_str()), g_object_unref); }

std::string uri_of(GFile* file) {
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file), &g_free);
  return uri ? std::string(uri.get()) : std::string();
}

// Takes over `error` and frees it, so it must not be used afterwards. show_items calls it just to
// discard an error.
std::string take_message(GError* error, std::string_view fallback) {
  std::string text = error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(fallback);
  if (error != nullptr) g_error_free(error);
  return text;
}

// True when the file manager took the request.
bool show_items(const std::string& uri, std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error), g_object_unref);
  if (!bus) {
    take_message(error, "");
    return false;
  }
  const char* uris[] = {uri.c_str(), nullptr};
  // "^as" reads a null-terminated C array as the list of URIs; the final "s" is the startup id,
  // left empty. The call takes over the floating variant and blocks until a reply or the timeout.
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(timeout.count()), nullptr, &error);
  if (reply == nullptr) {
    take_message(error, "");
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

std::expected<void, std::string> launch_default_for_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  return std::unexpected(take_message(error, "cannot open the file"));
}

std::expected<void, std::string> open_with_default_program(const std::string& path) {
  return launch_default_for_uri(uri_of(file_for(path).get()));
}

std::expected<void, std::string> reveal_in_file_manager(const std::string& path, const UriLauncher& open_folder,
                                                        std::chrono::milliseconds timeout) {
  auto file = file_for(path);
  GPtr<GFile> parent(g_file_get_parent(file.get()), g_object_unref);
  // Checked before the bus is asked, so "/" reaches neither the file manager nor `open_folder`.
  if (!parent) return std::unexpected(fmt::format("Path doesn't have a parent: {}", path));
  // Why the file manager failed is dropped here; a caller sees only the folder opener's error.
  if (show_items(uri_of(file.get()), timeout)) return {};
  return open_folder(uri_of(parent.get()));
}

}  // namespace mf
