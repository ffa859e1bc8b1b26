#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "apps/desktop/args.h"

namespace mf {

// The handler of the scheme app: the page's assets, /ipc/<command> and /host/<op>.
// `data` is the GtkShell.
void handle_app_scheme_request(WebKitURISchemeRequest* request, gpointer data);

// The failure of a request whose body could not be read to its end.
inline constexpr std::string_view kBodyUnreadText = "파일 내용을 받지 못했습니다";

// Reads a request's body (`stream`, taken over; none for no body) and makes the call's arguments
// from it on a worker thread, so that a large body never holds up the window while it arrives;
// `ready` then gets them on the thread of the current main context (the main thread), where the
// stream is also released.
using ArgsReady = std::function<void(std::expected<CallArgs, std::string>)>;
void read_call_args_async(GInputStream* stream, std::string content_type, HeaderList headers, ArgsReady ready);

// Finishes a request with a status, a content type (also sent as a header) and a body.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           std::string body, const HeaderList& headers = {});

}  // namespace mf
