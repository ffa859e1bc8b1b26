/*
 * Offers one file on the GTK clipboard in two text forms. Both texts are built up front and handed
 * to GTK with two callbacks: `provide` copies out the form a paste asks for, and `release` frees
 * the texts once the content is replaced.
 */
#include "apps/desktop/shell/clipboard.h"

#include <gtk/gtk.h>

#include <memory>

namespace mf {

namespace {

enum Target : guint { kUriList = 1, kGnomeCopiedFiles = 2 };

// `info` is the number given with the target in kTargets, so it tells which of the two texts is
// wanted.
void provide(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* texts = static_cast<const ClipboardFileTexts*>(data);
  const std::string& text = info == kUriList ? texts->uri_list : texts->gnome_copied_files;
  // 8 is the bits per unit, that is, plain bytes; GTK makes its own copy.
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
}

void release(GtkClipboard*, gpointer data) { delete static_cast<ClipboardFileTexts*>(data); }

}  // namespace

ClipboardFileTexts clipboard_file_texts(const std::string& path) {
  std::unique_ptr<GFile, void (*)(gpointer)> file(g_file_new_for_path(path.c_str()), g_object_unref);
  // The URI is percent-encoded: "a b#1.pdf" ends up as "a%20b%231.pdf".
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), &g_free);
  const std::string text = uri ? uri.get() : "";
  return ClipboardFileTexts{text + "\r\n", "copy\n" + text};
}

std::expected<void, ClipboardError> put_file_on_gtk_clipboard(const std::string& path) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected(ClipboardError::ClipboardUnavailable);
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  static const GtkTargetEntry kTargets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, kUriList},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopiedFiles},
  };
  auto* texts = new ClipboardFileTexts(clipboard_file_texts(path));
  // On success the clipboard owns `texts` and frees them through `release` when replaced.
  if (!gtk_clipboard_set_with_data(clipboard, kTargets, G_N_ELEMENTS(kTargets), provide, release, texts)) {
    // When the call fails GTK ignores the callbacks, so `release` will not run and the texts are
    // freed here.
    delete texts;
    return std::unexpected(ClipboardError::ClipboardUnavailable);
  }
  // Lets a clipboard manager keep both forms after the program exits.
  gtk_clipboard_set_can_store(clipboard, kTargets, G_N_ELEMENTS(kTargets));
  return {};
}

}  // namespace mf
