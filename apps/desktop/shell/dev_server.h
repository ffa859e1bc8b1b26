#pragma once

#include <webkit2/webkit2.h>

namespace mf {

// The handler of the scheme app in a build that takes the page from the development server:
// the page's files are fetched from the server and answered as the application's own page
// (with the configuration's policy on HTML documents), so the bridge, the window grant and
// the navigation rules stay those of app://localhost; /ipc/ and /host/ go to the bridge.
// `data` is the GtkShell.
void handle_dev_scheme_request(WebKitURISchemeRequest* request, gpointer data);

}  // namespace mf
