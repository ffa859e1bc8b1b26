/*
 * Answers the page's requests from a development server. Paths under /ipc/ and /host/ go straight
 * to handle_app_scheme_request; other GET requests are fetched with libsoup. The handler returns
 * as soon as a fetch is started, and on_fetched later turns the server's reply into the scheme's
 * answer, adding the policy to HTML. A PendingFetch joins the two halves and keeps the request and
 * the message alive in between.
 */
#include "apps/desktop/shell/dev_server.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "apps/desktop/ascii.h"
#include "apps/desktop/hosting.h"
#include "apps/desktop/shell/bridge.h"
#include "apps/desktop/shell/gtk_shell.h"

namespace mf {

namespace {

constexpr const char* kTextType = "text/plain; charset=utf-8";

// Created when a fetch starts and deleted at the end of on_fetched, which also drops both
// references.
struct PendingFetch {
  WebKitURISchemeRequest* request;  // a reference held until it is answered
  SoupMessage* message;
  std::string policy;
};

SoupSession* dev_session() {
  // Made on first use and shared by every later fetch; the timeout is in seconds.
  static SoupSession* session = soup_session_new_with_options("timeout", 30, nullptr);
  return session;
}

void on_fetched(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingFetch*>(data);
  GError* error = nullptr;
  GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  // Null means that no reply was read. An HTTP error such as 404 still has bytes and goes to the
  // page below with its own status.
  if (bytes == nullptr) {
    finish_scheme_request(pending->request, 502, kTextType,
                          fmt::format("개발 서버({})에 연결하지 못했습니다. apps/desktop/web에서 "
                                      "`npm run dev`를 실행하고 다시 여세요.\n{}",
                                      kDevelopmentServer, error != nullptr ? error->message : ""));
    if (error != nullptr) g_error_free(error);
  } else {
    gsize size = 0;
    const auto* data_ptr = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // GBytes may give a null pointer for an empty body, which std::string must not be built from.
    std::string body(data_ptr != nullptr ? data_ptr : "", size);
    g_bytes_unref(bytes);
    SoupMessageHeaders* answer = soup_message_get_response_headers(pending->message);
    const char* type = soup_message_headers_get_one(answer, "Content-Type");
    const std::string content_type = type != nullptr ? type : "application/octet-stream";
    // Besides the content type, only Cache-Control is passed on from the server's headers.
    HeaderList headers;
    if (const char* cache = soup_message_headers_get_one(answer, "Cache-Control"); cache != nullptr) {
      headers.emplace_back("Cache-Control", cache);
    }
    // Only the start is compared, since the type may go on, as in "text/html; charset=utf-8".
    if (ascii_starts_with_nocase(content_type, "text/html")) {
      headers.emplace_back("Content-Security-Policy", pending->policy);
    }
    finish_scheme_request(pending->request, static_cast<int>(soup_message_get_status(pending->message)),
                          content_type, std::move(body), headers);
  }
  g_object_unref(pending->message);
  g_object_unref(pending->request);
  delete pending;
}

}  // namespace

void handle_dev_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<GtkShell*>(data);
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with("/ipc/") || path.starts_with("/host/")) {
    handle_app_scheme_request(request, data);
    return;
  }
  const auto url = development_server_url(webkit_uri_scheme_request_get_uri(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A request without a method counts as a GET.
  if (!url || (method != nullptr && std::string_view(method) != "GET")) {
    finish_scheme_request(request, 404, kTextType, "unknown host");
    return;
  }
  // Null when the address cannot be parsed, hence the check before the message is used.
  SoupMessage* message = soup_message_new("GET", url->c_str());
  if (message == nullptr) {
    finish_scheme_request(request, 404, kTextType, "unknown path");
    return;
  }
  if (SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request); asked != nullptr) {
    if (const char* accept = soup_message_headers_get_one(asked, "Accept"); accept != nullptr) {
      soup_message_headers_replace(soup_message_get_request_headers(message), "Accept", accept);
    }
  }
  // The answer comes after this function has returned, so the request needs its own reference. The
  // message's only reference moves into the struct.
  auto* pending = new PendingFetch{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), message,
                                   shell.config().content_security_policy};
  soup_session_send_and_read_async(dev_session(), message, G_PRIORITY_DEFAULT, nullptr, on_fetched, pending);
}

}  // namespace mf
