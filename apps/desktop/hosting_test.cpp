/*
 * Pins down the hosting rules by calling the functions directly, with no window or server started.
 * The configuration tests build a HostingConfiguration from an empty AssetTable and compare its
 * fields and policies with literal values. The rest run tables of inputs through the text checks,
 * printing the failing input so that a broken row can be found. Many rows are near misses, which
 * show where a rule stops.
 */
#include "apps/desktop/hosting.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "apps/desktop/assets.h"

namespace mf {
namespace {

TEST(HostingConfiguration, DescribesTheApplicationAndItsVaultWindow) {
  AssetTable assets;
  auto config = build_hosting_configuration(assets);
  // Stops the test on failure, because the lines below dereference config. The error text is read
  // only when the assertion fails, which is the only time there is one.
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->identifier, "app.mirefolio.desktop");
  EXPECT_EQ(config->product_name, "orvane");
  EXPECT_EQ(config->version, "0.2.0");
  // Compares addresses: the configuration must refer to the caller's table and not to a copy.
  EXPECT_EQ(config->assets, &assets);
  ASSERT_EQ(config->windows.size(), 1u);
  const WindowEntry* main = find_window_entry(*config, "main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->spec.page, "index.html");
  EXPECT_EQ(main->spec.title, "orvane");
  EXPECT_EQ(main->spec.width, 1200);
  EXPECT_EQ(main->spec.height, 820);
  EXPECT_EQ(main->spec.min_width, 600);
  EXPECT_EQ(main->spec.min_height, 400);
  EXPECT_FALSE(main->spec.visible);
  EXPECT_EQ(find_window_entry(*config, "Main"), nullptr);
  // A `file-1` window is granted by window_granted, yet it has no entry in the configuration, so
  // the lookup gives null.
  EXPECT_EQ(find_window_entry(*config, "file-1"), nullptr);
}

TEST(HostingConfiguration, ReleasePolicyKeepsThePageToItsOwnOrigin) {
  const std::string csp = release_content_security_policy();
  for (const char* directive :
       {"base-uri 'self'", "connect-src 'self'", "default-src 'self'", "font-src 'self' data:", "form-action 'none'",
        "frame-src 'none'", "img-src 'self' data: blob:", "object-src 'none'", "script-src 'self'",
        "style-src 'self' 'unsafe-inline'"}) {
    // A substring search finds a directive even when more sources follow it, so this loop alone
    // would not notice a loosened policy.
    EXPECT_NE(csp.find(directive), std::string::npos) << directive;
  }
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  // Closes that gap for scripts: `script-src 'self'` would still be found if inline scripts were
  // allowed after it.
  EXPECT_EQ(csp.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
}

TEST(HostingConfiguration, ThePageComesFromTheDevelopmentServerOnlyWhenBuiltSo) {
  AssetTable assets;
  auto embedded = build_hosting_configuration(assets, kAppVersion, PageSource::Embedded);
  ASSERT_TRUE(embedded);
  // An empty string is how the configuration says that the page comes from the embedded assets.
  EXPECT_EQ(embedded->development_server, "");
  EXPECT_EQ(embedded->content_security_policy, release_content_security_policy());
  auto served = build_hosting_configuration(assets, kAppVersion, PageSource::DevelopmentServer);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->development_server, "http://127.0.0.1:5174");
  EXPECT_EQ(served->content_security_policy, development_content_security_policy());
  // Only a debug build may be configured to use it.
  if (std::string_view(MF_BUILD_TYPE) != "Debug") {
    // MF_BUILD_TYPE has to be defined by the build. A Debug build skips this check, since either
    // source is valid there.
    EXPECT_EQ(built_page_source(), PageSource::Embedded);
  }
}

TEST(HostingConfiguration, DevelopmentPolicyAddsOnlyTheServerAndInlineScripts) {
  const std::string csp = development_content_security_policy();
  // The semicolons are part of the searched text, so an extra source at the end of a directive
  // makes the search fail. The last directive has none, as the policy ends without one.
  for (const char* directive :
       {"base-uri 'self';", "connect-src 'self' ws://127.0.0.1:5174 http://127.0.0.1:5174;", "default-src 'self';",
        "font-src 'self' data:;", "form-action 'none';", "frame-src 'none';", "img-src 'self' data: blob:;",
        "object-src 'none';", "script-src 'self' 'unsafe-inline';", "style-src 'self' 'unsafe-inline'"}) {
    EXPECT_NE(csp.find(directive), std::string::npos) << directive;
  }
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  // Ten directives have nine separators between them, so an added or dropped directive changes the
  // count.
  EXPECT_EQ(std::count(csp.begin(), csp.end(), ';'), 9);
}

TEST(HostingConfiguration, DevelopmentServerUrlOfTheAppsOwnPage) {
  struct Case {
    const char* uri;
    std::optional<std::string> url;
  };
  // The rows cover a path, a query and a percent-escape that must pass through unchanged, then two
  // URIs without a path, which gain a slash. The last three have the wrong host or scheme and give
  // no URL.
  const Case cases[] = {
      {"app://localhost/index.html", "http://127.0.0.1:5174/index.html"},
      {"app://localhost/src/main.tsx?t=17", "http://127.0.0.1:5174/src/main.tsx?t=17"},
      {"app://localhost/@fs/x/%ED%95%9C.woff2", "http://127.0.0.1:5174/@fs/x/%ED%95%9C.woff2"},
      {"app://localhost", "http://127.0.0.1:5174/"},
      {"app://localhost?x", "http://127.0.0.1:5174/?x"},
      {"app://localhost.evil/x", std::nullopt},
      {"http://127.0.0.1:5174/x", std::nullopt},
      {"app://other/x", std::nullopt},
  };
  // Comparing optionals checks both things at once: whether there is a URL, and which one.
  for (const Case& c : cases) EXPECT_EQ(development_server_url(c.uri), c.url) << c.uri;
}

TEST(HostingConfiguration, AVersionThatIsNotSemanticFailsTheBuild) {
  AssetTable assets;
  // Two numbers are too few, so the builder returns its error instead of a configuration.
  EXPECT_FALSE(build_hosting_configuration(assets, "0.2"));
  EXPECT_TRUE(build_hosting_configuration(assets, "1.0.0-beta.1+b5"));
}

TEST(SemanticVersion, Table) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The failing rows each break one rule: too few or too many numbers, a leading zero, a letter,
  // an empty pre-release part, empty text or a `v` in front.
  const Case cases[] = {{"0.2.0", true},      {"10.20.30", true}, {"1.0.0-rc.1", true}, {"1.0.0+20130313", true},
                        {"1.2", false},       {"1.2.3.4", false}, {"01.2.3", false},    {"1.2.x", false},
                        {"1.2.3-", false},    {"1.2.3-a..b", false}, {"", false},       {"v1.2.3", false}};
  for (const Case& c : cases) EXPECT_EQ(is_semantic_version(c.text), c.ok) << c.text;
}

TEST(HostGrant, CoversMainAndFileWindowsOnly) {
  struct Case {
    const char* label;
    bool granted;
  };
  // `file-` passes because nothing is required after the dash, while `files` lacks the dash.
  // `main2` fails because `main` must match in full.
  const Case cases[] = {{"main", true},   {"file-1", true},  {"file-12", true}, {"file-", true},
                        {"Main", false},  {"File-1", false}, {"files", false},  {"", false},
                        {"main2", false}, {"xfile-1", false}};
  for (const Case& c : cases) EXPECT_EQ(window_granted(c.label), c.granted) << c.label;
}

TEST(HostGrant, TheOperationsAreTheDocumentedFew) {
  const auto& ops = granted_host_operations();
  // Adding or removing an operation must be matched here, so the list can't change unnoticed.
  EXPECT_EQ(ops.size(), 15u);
  for (const char* refused : {"hide", "minimize", "set_title", "message", "create_window", "open_path"}) {
    EXPECT_EQ(std::find(ops.begin(), ops.end(), refused), ops.end()) << refused;
  }
}

TEST(Opener, OpensOnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/a?b", true}, {"http://localhost:8080", true}, {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:a@b.c", true},            {"tel:+82-10-0000-0000", true},  {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},    {"data:text/html,x", false},     {"ftp://x", false},
      {"app://localhost/", false},       {"https:example.org", false},    {"http:/x", false},
      {"", false},                       {" https://x", false},           {"smb://server/share", false},
  };
  for (const Case& c : cases) EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace mf
