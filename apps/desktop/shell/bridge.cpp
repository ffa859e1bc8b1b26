/*
 * Answers the page's requests on the app's own URI scheme. Assets are served at once; /ipc/ calls
 * go to the dispatcher and /host/ calls to the shell's operations, after checks of window, page,
 * origin and method. Bodies are read and parsed on a worker thread, and the call then starts back
 * on the main thread. A command's answer becomes text on the thread that gave it and is finished
 * from the main loop. An asynchronous call holds a reference to its request, and every way out
 * must finish the request once and release that reference once.
 */
#include "apps/desktop/shell/bridge.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/ascii.h"
#include "apps/desktop/assets.h"
#include "apps/desktop/hosting.h"
#include "apps/desktop/memory.h"
#include "apps/desktop/shell/gtk_shell.h"
#include "apps/desktop/shell/host_ops.h"
#include "core/base/json.h"

namespace mf {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr std::string_view kForeignWindowText = "허용되지 않은 창입니다";
// An answer this large (a listing of a big vault) was built from several times its size.
constexpr std::size_t kLargeAnswerBytes = 1 << 20;

// A status not listed here goes out as "Internal Server Error", so a new one needs its own case.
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

// Copies names and values into strings of its own, so the list can travel to the worker thread
// apart from the request.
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

// Returns the first match, compared without regard to case as HTTP header names require. The
// pointer leads into `headers` and is good only while that list stays unchanged.
const std::string* header_value(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ascii_equal_nocase(key, name)) return &value;
  }
  return nullptr;
}

// The whole body, read on a worker thread (the stream blocks while the body arrives).
std::expected<std::string, std::string> read_body(GInputStream* stream) {
  std::string body;
  if (stream == nullptr) return body;
  // One buffer of 1 MiB serves all reads. A read may return less than it holds, so a body of 2.5
  // MiB takes three rounds or more before the one that returns 0.
  std::string chunk(1 << 20, '\0');
  while (true) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &error);
    if (n < 0) {
      // A part of a file must never be taken for the whole of it.
      g_clear_error(&error);
      return std::unexpected(std::string(kBodyUnreadText));
    }
    // Zero is the end of the stream, the only way a body that was read counts as complete.
    if (n == 0) return body;
    body.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

// Belongs to the GTask and is used by one thread at a time: the worker fills `args` before it
// returns the task, and the main thread reads it only after that.
struct BodyJob {
  GInputStream* stream;  // released on the main thread
  std::string content_type;
  HeaderList headers;
  ArgsReady ready;
  std::optional<std::expected<CallArgs, std::string>> args;
};

// The compact JSON text of the answer; a note's text (open_document) is written a run at a time.
std::string answer_text(const nlohmann::ordered_json& answer) { return json_compact_text(answer); }

// Makes the text on the calling thread and leaves the request's reference to the caller, unlike
// finish_answer_on_main.
void finish_answer(WebKitURISchemeRequest* request, const Answer& answer) {
  if (answer) {
    finish_scheme_request(request, 200, kJsonType, answer_text(*answer));
  } else {
    finish_scheme_request(request, 400, kTextType, answer.error());
  }
}

// Benchmarks see where a call's time goes on this side of the bridge: one line per call with its
// name, when the main loop got it, and how long until its command answered and until the answer
// was handed back to the page (milliseconds of the monotonic clock). Main thread only.
class CallTrace {
 public:
  static std::int64_t now_ms() { return g_get_monotonic_time() / 1000; }
  void open(const std::string& path) {
    // Runs on every call but opens once. An empty path, or a file that cannot be opened, leaves
    // tracing off; append mode keeps the lines of earlier runs.
    if (!path.empty() && file_ == nullptr) file_ = std::fopen(path.c_str(), "a");
  }
  bool on() const { return file_ != nullptr; }
  void add(std::string_view name, std::int64_t received, std::int64_t answered, std::int64_t finished) {
    if (file_ == nullptr) return;
    // Both durations count from `received`: a call received at 5000, answered at 5012 and finished
    // at 5015 is written as 5000, 12, 15. The precision is needed because a string_view need not
    // end in a null.
    std::fprintf(file_, "%.*s\t%lld\t%lld\t%lld\n", static_cast<int>(name.size()), name.data(),
                 static_cast<long long>(received), static_cast<long long>(answered - received),
                 static_cast<long long>(finished - received));
    // The file is never closed here, so each line is flushed to be readable while the program
    // runs.
    std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
};

CallTrace& call_trace() {
  static CallTrace trace;
  return trace;
}

struct TraceStamp {
  std::string name;
  std::int64_t received = 0;
};

// Answers from worker threads are finished on the main thread. Their text is made (and the
// answer let go) here on the worker: a listing of a big vault takes tens of milliseconds to
// serialise and to free, which the main loop would spend not drawing.
void finish_answer_on_main(WebKitURISchemeRequest* request, Answer answer, std::optional<TraceStamp> stamp) {
  struct Pending {
    WebKitURISchemeRequest* request;
    int status;
    const char* content_type;
    std::string body;
    std::optional<TraceStamp> stamp;
    std::int64_t answered = 0;
  };
  // Taken before the text is made, so the time between answered and finished includes serialising
  // and the wait for the main loop.
  const std::int64_t answered = stamp ? CallTrace::now_ms() : 0;
  auto* pending = answer ? new Pending{request, 200, kJsonType, answer_text(*answer), std::move(stamp), answered}
                         : new Pending{request, 400, kTextType, std::move(answer.error()), std::move(stamp), answered};
  // Frees the JSON tree now. Left to the end of the function, it would still be in memory when the
  // heap is trimmed below.
  answer = Answer(nullptr);
  // Must be read before the source is added: from then on the main loop may finish the request and
  // delete `pending` at any moment.
  const bool large = pending->body.size() >= kLargeAnswerBytes;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        finish_scheme_request(pending->request, pending->status, pending->content_type, std::move(pending->body));
        if (pending->stamp) {
          call_trace().add(pending->stamp->name, pending->stamp->received, pending->answered, CallTrace::now_ms());
        }
        return G_SOURCE_REMOVE;
      },
      pending,
      [](gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        // Releases the reference handle_ipc took. It runs when the source is removed, after the
        // request was finished.
        g_object_unref(pending->request);
        delete pending;
      });
  // Trimming costs a few milliseconds, so only answers of 1 MiB or more pay for it, and they pay
  // on this thread.
  if (large) release_free_memory();
}

void handle_ipc(GtkShell& shell, ShellWindow& window, WebKitURISchemeRequest* request, std::string name) {
  call_trace().open(shell.options().call_trace);
  std::optional<TraceStamp> stamp;
  if (call_trace().on()) stamp = TraceStamp{name, CallTrace::now_ms()};
  HeaderList headers = request_headers(request);
  const std::string* found = header_value(headers, "content-type");
  // Copied because `found` points into `headers`, which is moved away in the call below.
  std::string content_type = found != nullptr ? *found : std::string();
  // Keeps the request alive until its answer. The reference is released by the failure branches
  // below or, once a command answers, by finish_answer_on_main.
  g_object_ref(request);
  read_call_args_async(
      webkit_uri_scheme_request_get_http_body(request), std::move(content_type), std::move(headers),
      [&shell, request, name = std::move(name), label = window.label,
       stamp = std::move(stamp)](std::expected<CallArgs, std::string> args) mutable {
        if (!args) {
          finish_scheme_request(request, 400, kTextType, args.error());
          g_object_unref(request);
          return;
        }
        // The window goes along as its label, since it may close before the command ends. When
        // this returns false the callback must not have been called, or the request would be
        // finished and released twice.
        const bool handled = shell.dispatcher().invoke_handler(
            Call{.name = name, .args = std::move(*args), .window = label},
            [request, stamp = std::move(stamp)](Answer answer) mutable {
              finish_answer_on_main(request, std::move(answer), std::move(stamp));
            });
        if (!handled) {
          finish_scheme_request(request, 400, kTextType, command_not_found_text(name));
          g_object_unref(request);
        }
      });
}

void handle_host(GtkShell& shell, ShellWindow& window, WebKitURISchemeRequest* request, std::string op) {
  g_object_ref(request);
  // The type is set here whatever the page sent: the std::get below throws if the arguments are
  // anything but JSON.
  read_call_args_async(
      webkit_uri_scheme_request_get_http_body(request), "application/json", {},
      [&shell, request, op = std::move(op), label = window.label](std::expected<CallArgs, std::string> args) {
        // The window may have gone while the body was read.
        ShellWindow* window = shell.find(label);
        // A missing window wins over a failed read. args.error() is evaluated only when the window
        // exists, and then this branch was entered because `args` failed.
        if (!args || window == nullptr) {
          finish_scheme_request(request, window == nullptr ? 403 : 400, kTextType,
                                window == nullptr ? std::string(kForeignWindowText) : args.error());
          g_object_unref(request);
          return;
        }
        run_host_operation(shell, *window, op, std::get<nlohmann::json>(*args), [request](Answer answer) {
          finish_answer(request, answer);
          g_object_unref(request);
        });
      });
}

}  // namespace

// Takes over the caller's reference to `stream`, which may be null. GTask calls back in the main
// context that was current here, so this must be called on the main thread for `ready` to run
// there.
void read_call_args_async(GInputStream* stream, std::string content_type, HeaderList headers, ArgsReady ready) {
  auto* job = new BodyJob{stream, std::move(content_type), std::move(headers), std::move(ready), std::nullopt};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* job = static_cast<BodyJob*>(g_task_get_task_data(G_TASK(result)));
        g_clear_object(&job->stream);
        // Taken out: whatever the answer holds is let go here, on the main thread.
        ArgsReady ready = std::move(job->ready);
        // `args` is set on both branches of the worker, so it can be dereferenced without a check.
        ready(std::move(*job->args));
      },
      nullptr);
  g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<BodyJob*>(data); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<BodyJob*>(data);
    auto body = read_body(job->stream);
    if (body) {
      // Parsed on the worker too, so that a large body does not hold up drawing.
      job->args = call_args_from_request(job->content_type, std::move(*body), std::move(job->headers));
    } else {
      job->args = std::unexpected(std::move(body.error()));
    }
    g_task_return_boolean(task, TRUE);
  });
  // Only this function's reference goes; the running task keeps its own until the callback is
  // done, then deletes the job.
  g_object_unref(task);
}

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           std::string body, const HeaderList& headers) {
  // The body moves to the heap and is served from there without a copy: GBytes points at the
  // string's buffer and deletes the string when its last user lets go.
  auto* holder = new std::string(std::move(body));
  const gsize size = holder->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      holder->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  // The response now holds the stream, which holds the bytes, so the local references can go.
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
  // Takes ownership of `soup`, which is why it is not released here.
  webkit_uri_scheme_response_set_http_headers(response, soup);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The checks run from the cheapest and most general to the call itself, and each refusal finishes
// the request at once, before any reference is taken.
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
  // Everything outside the two call prefixes is an asset path and is answered without asking which
  // window wants it.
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
  // A request without an Origin header passes on the strength of its window and page; one that
  // names another origin is refused.
  if (window == nullptr || page == nullptr || !is_app_page_uri(page) ||
      (origin != nullptr && *origin != kAppOrigin)) {
    finish_scheme_request(request, 403, kTextType, std::string(kForeignWindowText));
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    finish_scheme_request(request, 405, kTextType, "POST only");
    return;
  }
  // 5 and 6 are the lengths of "/ipc/" and "/host/", so "/ipc/open_vault" leaves "open_vault".
  // Decoding comes after the cut, so an escaped character cannot change which prefix matched.
  std::string name = percent_decode_request_path(path.substr(ipc ? 5 : 6));
  if (ipc) {
    handle_ipc(shell, *window, request, std::move(name));
  } else {
    handle_host(shell, *window, request, std::move(name));
  }
}

}  // namespace mf
