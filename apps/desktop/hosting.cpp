/*
 * Decides how the shell hosts its page and answers the yes-or-no questions that go with it.
 * build_hosting_configuration checks the version first, then fills in the window, the host
 * operations and the asset table, and picks the content security policy that fits the page source.
 * The other functions are checks on text: which URIs belong to the page, which window labels are
 * granted and which URLs may be opened. The one object kept between calls is the constant list of
 * host operations.
 */
#include "apps/desktop/hosting.h"

#include <cctype>

#include <fmt/format.h>

#include "apps/desktop/ascii.h"

namespace mf {

namespace {

// Works on the text alone, so a long run of digits can't overflow. A lone `0` passes, while `01`
// fails for its leading zero.
bool is_numeric_identifier(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return part.size() == 1 || part.front() != '0';
}

bool is_dot_separated_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    // Each round checks the text between two dots. For `a..b` the second part is empty and fails;
    // a trailing dot, as in `a.`, leaves start at the end of the text, where substr yields an
    // empty part and fails too.
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      // The cast matters: std::isalnum is undefined for a negative char, which a non-ASCII byte
      // can be.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// One directive after another; the two policies differ in what may connect and what may run.
std::string content_security_policy(std::string_view connect, std::string_view script) {
  return fmt::format(
      "base-uri 'self'; "
      "connect-src {}; "
      "default-src 'self'; "
      "font-src 'self' data:; "
      "form-action 'none'; "
      "frame-src 'none'; "
      "img-src 'self' data: blob:; "
      "object-src 'none'; "
      "script-src {}; "
      "style-src 'self' 'unsafe-inline'",
      connect, script);
}

}  // namespace

std::string release_content_security_policy() {
  // The bridge is served from the page's own origin, so 'self' covers connect-src.
  return content_security_policy("'self'", "'self'");
}

std::string development_content_security_policy() {
  return content_security_policy(fmt::format("'self' ws://{0} http://{0}", kDevelopmentServerAddress),
                                 "'self' 'unsafe-inline'");
}

PageSource built_page_source() {
#ifdef MF_PAGE_DEV_SERVER
  return PageSource::DevelopmentServer;
#else
  return PageSource::Embedded;
#endif
}

std::optional<std::string> development_server_url(std::string_view app_uri) {
  if (!is_app_page_uri(app_uri)) return std::nullopt;
  // The check above guarantees the prefix, so substr can't throw here.
  std::string_view rest = app_uri.substr(kAppOrigin.size());
  if (rest.empty() || rest.front() != '/') return fmt::format("{}/{}", kDevelopmentServer, rest);
  return fmt::format("{}{}", kDevelopmentServer, rest);
}

const std::vector<std::string>& granted_host_operations() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> operations = {
      "events_ready", "window_state", "monitors",     "show",        "focus",
      "maximize",     "set_size",     "set_position", "set_background", "set_theme",
      "destroy",      "choose_file",  "choose_folder", "open_url",   "print",
  };
  return operations;
}

bool is_semantic_version(std::string_view text) {
  std::string_view core = text;
  // Build metadata must come off before the search for a dash, since it may hold dashes itself. In
  // `1.0.0+a-b` the dash would otherwise be taken for the start of a pre-release part.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    if (!is_dot_separated_identifiers(core.substr(plus + 1))) return false;
    core = core.substr(0, plus);
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    if (!is_dot_separated_identifiers(core.substr(dash + 1))) return false;
    core = core.substr(0, dash);
  }
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = core.find('.', start);
    const std::string_view part = core.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!is_numeric_identifier(part)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

std::expected<HostingConfiguration, std::string> build_hosting_configuration(
    const AssetTable& assets, std::string_view version, PageSource source) {
  if (!is_semantic_version(version)) {
    return std::unexpected(fmt::format("the application version `{}` is not a semantic version", version));
  }
  HostingConfiguration config;
  config.identifier = std::string(kAppIdentifier);
  config.product_name = std::string(kProductName);
  config.version = std::string(version);
  config.package_name = "mirefolio-desktop";
  config.windows.push_back(WindowEntry{.spec = WindowSpec{.label = "main",
                                                          .page = "index.html",
                                                          .title = std::string(kProductName),
                                                          .width = 1200,
                                                          .height = 820,
                                                          .min_width = 600,
                                                          .min_height = 400,
                                                          .visible = false}});
  config.host_operations = granted_host_operations();
  // Only the address is stored, so the table must outlive the configuration and its copies.
  config.assets = &assets;
  if (source == PageSource::DevelopmentServer) {
    config.development_server = std::string(kDevelopmentServer);
    config.content_security_policy = development_content_security_policy();
  } else {
    config.content_security_policy = release_content_security_policy();
  }
  return config;
}

const WindowEntry* find_window_entry(const HostingConfiguration& config, std::string_view label) {
  for (const WindowEntry& entry : config.windows) {
    // The match is exact and case-sensitive. The result points into config.windows, so it dangles
    // once that vector is changed or destroyed.
    if (entry.spec.label == label) return &entry;
  }
  return nullptr;
}

bool is_app_page_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool window_granted(std::string_view label) { return label == "main" || label.starts_with("file-"); }

bool opener_allows(std::string_view url) {
  // Only the start of the URL is compared, so a leading space is refused, as is
  // `https:example.org`, which lacks the slashes.
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
    if (ascii_starts_with_nocase(url, scheme)) return true;
  }
  return false;
}

}  // namespace mf
