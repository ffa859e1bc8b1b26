// The baseline of the start-up benchmark: one GTK 3 window with a WebKitGTK web view that loads
// one static page from a custom scheme. On the page's first animation frame it requests
// /frame, and this program prints "first_frame <wall ms>" on standard output.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* kPage =
    "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>baseline</title></head>"
    "<body><p>시작 시간 기준 페이지</p><script>requestAnimationFrame(() => "
    "fetch('/frame?t=' + Math.round(performance.timeOrigin + performance.now())));</script></body></html>";

void answer(WebKitURISchemeRequest* request, const std::string& body, const char* type) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), type);
  g_object_unref(stream);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (std::strcmp(path, "/frame") == 0) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* t = std::strstr(uri, "t=");
    std::printf("first_frame %s\n", t != nullptr ? t + 2 : "?");
    std::fflush(stdout);
    answer(request, "", "text/plain");
    return;
  }
  answer(request, kPage, "text/html");
}

void on_activate(GtkApplication* app, gpointer) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", on_request, nullptr, nullptr);
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 820);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new("app.mirefolio.bench.baseline", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  return g_application_run(G_APPLICATION(app), argc, argv);
}
