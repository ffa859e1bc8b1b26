#include "apps/desktop/shell/bridge.h"

#include <libsoup/soup.h>

#include <utility>

#include <fmt/format.h>

#include "apps/desktop/ascii.h"
#include "apps/desktop/assets.h"
#include "apps/desktop/hosting.h"
#include "apps/desktop/shell/gtk_shell.h"
#include "apps/desktop/shell/host_ops.h"

namespace mf {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Internal Server Error";
  }
}

HeaderList request_headers(WebKitURISchemeRequest* request) {
  HeaderList headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (soup == nullptr) return headers;
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer data) {
        static_cast<HeaderList*>(data)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

const std::string* header_value(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ascii_equal_nocase(key, name)) return &value;
  }
  return nullptr;
}

std::string request_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::string chunk(1 << 20, '\0');
  while (true) {
    const gssize n = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, nullptr);
    if (n <= 0) break;
    body.append(chunk.data(), static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

void finish_answer(WebKitURISchemeRequest* request, const Answer& answer) {
  if (answer) {
    finish_scheme_request(request, 200, kJsonType,
                          answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else {
    finish_scheme_request(request, 400, kTextType, answer.error());
  }
}

// Answers from worker threads are finished on the main thread.
void finish_answer_on_main(WebKitURISchemeRequest* request, Answer answer) {
  struct Pending {
    WebKitURISchemeRequest* request;
    Answer answer;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        finish_answer(pending->request, pending->answer);
        return G_SOURCE_REMOVE;
      },
      new Pending{request, std::move(answer)},
      [](gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        g_object_unref(pending->request);
        delete pending;
      });
}

void handle_ipc(GtkShell& shell, ShellWindow& window, WebKitURISchemeRequest* request, std::string name) {
  HeaderList headers = request_headers(request);
  const std::string* content_type = header_value(headers, "content-type");
  auto args = call_args_from_request(content_type != nullptr ? *content_type : std::string(),
                                     request_body(request), std::move(headers));
  if (!args) {
    finish_scheme_request(request, 400, kTextType, args.error());
    return;
  }
  g_object_ref(request);
  const bool handled = shell.dispatcher().invoke_handler(
      Call{.name = name, .args = std::move(*args), .window = window.label},
      [request](Answer answer) { finish_answer_on_main(request, std::move(answer)); });
  if (!handled) {
    finish_scheme_request(request, 400, kTextType, command_not_found_text(name));
    g_object_unref(request);
  }
}

void handle_host(GtkShell& shell, ShellWindow& window, WebKitURISchemeRequest* request, std::string op) {
  auto args = call_args_from_request("application/json", request_body(request), {});
  if (!args) {
    finish_scheme_request(request, 400, kTextType, args.error());
    return;
  }
  g_object_ref(request);
  run_host_operation(shell, window, op, std::get<nlohmann::json>(*args), [request](Answer answer) {
    finish_answer(request, answer);
    g_object_unref(request);
  });
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           std::string body, const HeaderList& headers) {
  auto* holder = new std::string(std::move(body));
  const gsize size = holder->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      holder->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_phrase(status));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_type = false;
  for (const auto& [name, value] : headers) {
    has_type = has_type || ascii_equal_nocase(name, "content-type");
    soup_message_headers_append(soup, name.c_str(), value.c_str());
  }
  // With nosniff, WebKit looks for the type in the response's own headers.
  if (!has_type) soup_message_headers_append(soup, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void handle_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<GtkShell*>(data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_page_uri(uri)) {
    finish_scheme_request(request, 404, kTextType, "unknown host");
    return;
  }
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  const bool ipc = path.starts_with("/ipc/");
  const bool host = path.starts_with("/host/");
  if (!ipc && !host) {
    AssetResponse asset = serve_asset(*shell.config().assets, path, shell.config().content_security_policy);
    finish_scheme_request(request, asset.status, asset.content_type, std::move(asset.body), asset.headers);
    return;
  }

  // Calls are answered only for this program's windows showing this program's page.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  ShellWindow* window = view != nullptr ? shell.window_for_view(view) : nullptr;
  const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  const HeaderList headers = request_headers(request);
  const std::string* origin = header_value(headers, "origin");
  if (window == nullptr || page == nullptr || !is_app_page_uri(page) ||
      (origin != nullptr && *origin != kAppOrigin)) {
    finish_scheme_request(request, 403, kTextType, "허용되지 않은 창입니다");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    finish_scheme_request(request, 405, kTextType, "POST only");
    return;
  }
  std::string name = percent_decode_request_path(path.substr(ipc ? 5 : 6));
  if (ipc) {
    handle_ipc(shell, *window, request, std::move(name));
  } else {
    handle_host(shell, *window, request, std::move(name));
  }
}

}  // namespace mf
