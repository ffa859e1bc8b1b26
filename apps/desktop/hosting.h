#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/shell_services.h"

namespace mf {

class AssetTable;

// A window the configuration describes (only the vault window `main`).
struct WindowEntry {
  WindowSpec spec;
};

// How the shell hosts the page, fixed at build time.
struct HostingConfiguration {
  std::string identifier;    // app.mirefolio.desktop: also the local data folder's name
  std::string product_name;  // orvane
  std::string version;       // 0.2.0
  std::string package_name;  // mirefolio-desktop
  std::vector<WindowEntry> windows;
  std::string content_security_policy;  // sent with every HTML document
  std::vector<std::string> host_operations;  // what a page may ask of the shell
  const AssetTable* assets = nullptr;
  // Empty: the page is served from `assets`. Otherwise the origin of the development server
  // from which the shell fetches the page's files instead (debug builds only).
  std::string development_server;
};

// Where the page's files come from. A build-time choice: debug builds configured with
// MF_PAGE_DEV_SERVER take them from the development server, every other build from the
// embedded assets.
enum class PageSource { Embedded, DevelopmentServer };

// The page source this program was built with.
PageSource built_page_source();

// The development server's address (`npm run dev` in apps/desktop/web) and its origin.
inline constexpr std::string_view kDevelopmentServerAddress = "127.0.0.1:5174";
inline constexpr std::string_view kDevelopmentServer = "http://127.0.0.1:5174";

inline constexpr std::string_view kAppIdentifier = "app.mirefolio.desktop";
inline constexpr std::string_view kProductName = "orvane";
inline constexpr std::string_view kAppVersion = "0.2.0";

// The release policy, one directive after another.
std::string release_content_security_policy();

// The policy of a page from the development server: the release policy, with the server's
// WebSocket and HTTP origins allowed to connect (hot reload) and inline scripts allowed
// (the server's page preamble).
std::string development_content_security_policy();

// The development server's URL for a request of the application's own page
// (app://localhost/src/main.tsx?t=1 -> http://127.0.0.1:5174/src/main.tsx?t=1), or none
// for any other URI.
std::optional<std::string> development_server_url(std::string_view app_uri);

// The names of the host operations (apps/desktop/host_ops.md).
const std::vector<std::string>& granted_host_operations();

// Builds the configuration; fails when the version is not a semantic version.
std::expected<HostingConfiguration, std::string> build_hosting_configuration(
    const AssetTable& assets, std::string_view version = kAppVersion, PageSource source = built_page_source());

// The window entry with exactly this label, or null.
const WindowEntry* find_window_entry(const HostingConfiguration& config, std::string_view label);

inline constexpr std::string_view kAppOrigin = "app://localhost";

// A URI of the application's own page (app://localhost, nothing after the host but a path,
// query or fragment).
bool is_app_page_uri(std::string_view uri);

// The grant covers `main` and the labels matching `file-*`.
bool window_granted(std::string_view label);

// The opener's scope: mailto:, tel:, http:// and https:// (scheme in any letter case).
bool opener_allows(std::string_view url);

// major.minor.patch with optional -pre and +build parts.
bool is_semantic_version(std::string_view text);

}  // namespace mf
