#pragma once

#include <expected>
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
};

inline constexpr std::string_view kAppIdentifier = "app.mirefolio.desktop";
inline constexpr std::string_view kProductName = "orvane";
inline constexpr std::string_view kAppVersion = "0.2.0";

// The release policy, one directive after another.
std::string release_content_security_policy();

// The names of the host operations (apps/desktop/host_ops.md).
const std::vector<std::string>& granted_host_operations();

// Builds the configuration; fails when the version is not a semantic version.
std::expected<HostingConfiguration, std::string> build_hosting_configuration(
    const AssetTable& assets, std::string_view version = kAppVersion);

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
