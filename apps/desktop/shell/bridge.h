#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "apps/desktop/args.h"

namespace mf {

// The handler of the scheme app: the page's assets, /ipc/<command> and /host/<op>.
// `data` is the GtkShell.
void handle_app_scheme_request(WebKitURISchemeRequest* request, gpointer data);

// Finishes a request with a status, a content type (also sent as a header) and a body.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           std::string body, const HeaderList& headers = {});

}  // namespace mf
