#include "apps/desktop/shell/window_identity.h"

#include <gtk/gtk.h>

#include <string_view>

#include "core/base/incbin.h"

// The icon's PNGs, rendered from its SVG at build time. Not the 256-pixel one: it alone is larger
// than the X request that carries a window's icons, so GDK would drop it.
#define MF_ICON_PNG(size) MF_ICON_DIR "/" #size "x" #size "/apps/app.mirefolio.desktop.png"
MF_INCBIN(mf_icon_16, MF_ICON_PNG(16));
MF_INCBIN(mf_icon_24, MF_ICON_PNG(24));
MF_INCBIN(mf_icon_32, MF_ICON_PNG(32));
MF_INCBIN(mf_icon_48, MF_ICON_PNG(48));
MF_INCBIN(mf_icon_64, MF_ICON_PNG(64));
MF_INCBIN(mf_icon_128, MF_ICON_PNG(128));

namespace mf {

namespace {

GdkPixbuf* decode_png(std::string_view bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void name_program() { g_set_prgname(kWindowClass); }

void set_window_identity() {
  // GDK's start derives the class from the program name, capitalised: set it afterwards.
  gdk_set_program_class(kWindowClass);
  const std::string_view images[] = {
      MF_INCBIN_BYTES(mf_icon_16),  MF_INCBIN_BYTES(mf_icon_24),  MF_INCBIN_BYTES(mf_icon_32),
      MF_INCBIN_BYTES(mf_icon_48),  MF_INCBIN_BYTES(mf_icon_64),  MF_INCBIN_BYTES(mf_icon_128),
  };
  GList* icons = nullptr;
  for (std::string_view image : images) {
    if (GdkPixbuf* pixbuf = decode_png(image)) icons = g_list_append(icons, pixbuf);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace mf
