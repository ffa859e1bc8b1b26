// What the real-window tests need of the program's desktop session besides the
// program itself, run inside that test's own display and session bus:
//   file-manager <record>      owns org.freedesktop.FileManager1 and appends the URIs of
//                              every ShowItems call to <record>, one call a line
//   clipboard <mime> <file>    owns the clipboard, offering the file's bytes as <mime>
// Prints "ready" once it serves, and serves until it is terminated.

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "apps/desktop/tests/file_manager1.h"

namespace {

// Output to a pipe is buffered in blocks, so without the flush a waiting test would not see the
// word while this process keeps serving.
void ready() {
  std::puts("ready");
  std::fflush(stdout);
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  // Removes the signal source after its first run, as the loop is ending anyway.
  return G_SOURCE_REMOVE;
}

void on_show_items(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer record) {
  GVariantIter* uris = nullptr;
  const gchar* startup = nullptr;
  // "as" yields an iterator that has to be freed, while "&s" only borrows the string from
  // parameters, so startup must not be freed.
  g_variant_get(parameters, "(as&s)", &uris, &startup);
  std::string line;
  const gchar* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) line += (line.empty() ? "" : " ") + std::string(uri);
  g_variant_iter_free(uris);
  // The temporary stream is closed at the end of this statement, so the line is in the file before
  // the reply goes out, and a caller that has its answer can read it.
  std::ofstream(static_cast<const char*>(record), std::ios::app) << line << '\n';
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

int file_manager(const char* record) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(mf::kFileManager1Introspection, nullptr);
  static const GDBusInterfaceVTable vtable = {&on_show_items, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so whoever finds the name owned also
  // finds the object. The record path is passed as a bare pointer; it comes from argv and lives as
  // long as the process.
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                    const_cast<char*>(record), nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // Stays 0 when the call itself failed, so the check below covers both a failed call and a name
  // that someone else owns.
  guint32 result = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  if (result != 1 /* primary owner */) {
    std::fprintf(stderr, "the file manager's name was not acquired\n");
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // GLib runs this callback from the main loop, not inside the signal handler, so quitting the
  // loop there is allowed.
  g_unix_signal_add(SIGTERM, quit_loop, loop);
  ready();
  g_main_loop_run(loop);
  return 0;
}

struct Offer {
  std::string bytes;
};

// GTK calls this each time some program asks for the contents, not when the clipboard is taken.
// The 8 is the size of one unit in bits, that is, plain bytes.
void give_bytes(GtkClipboard*, GtkSelectionData* data, guint, gpointer offer) {
  const std::string& bytes = static_cast<Offer*>(offer)->bytes;
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

gboolean quit_gtk(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int clipboard(const char* mime, const char* file) {
  // The checking form answers false without a display, where gtk_init would end the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  // GTK keeps only the pointer and reads the bytes at each paste, so they are static and outlast
  // the call.
  static Offer offer{std::string(std::istreambuf_iterator<char>(in), {})};
  GtkTargetEntry target{const_cast<gchar*>(mime), 0, 0};
  if (!gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &target, 1, give_bytes, nullptr,
                                   &offer)) {
    std::fprintf(stderr, "the clipboard was not taken\n");
    return 1;
  }
  g_unix_signal_add(SIGTERM, quit_gtk, nullptr);
  ready();
  gtk_main();
  return 0;
}

}  // namespace

// Exits with 2 for a wrong command line, 1 when the service could not be set up, and 0 after
// SIGTERM.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "file-manager") == 0) return file_manager(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "clipboard") == 0) return clipboard(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s file-manager <record> | clipboard <mime> <file>\n", argv[0]);
  return 2;
}
