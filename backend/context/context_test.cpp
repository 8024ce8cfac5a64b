/*
 * Checks the built context against literal values, then runs both parsers over accepted and
 * rejected text. The first test goes through the real entry point, so changing a constant, a
 * default or the list of granted commands means changing the expectation here too. The parser
 * tests call their functions directly and cover forms that the constants never use.
 */
#include "backend/context/context.hpp"

#include <gtest/gtest.h>

#include "backend/context/page_policy.hpp"

namespace context {
namespace {

TEST(RunInner, BuildsTheConstantContext) {
  auto built = run::inner();
  // Fatal, because the next line dereferences the result.
  ASSERT_TRUE(built.has_value()) << built.error();
  const Context& ctx = *built;
  const Config& config = ctx.config;
  EXPECT_EQ(config.product_name, "Mirevel App");
  EXPECT_EQ(config.version, "0.1.0");
  EXPECT_EQ(config.identifier, "com.farwhist.mirevel");
  EXPECT_FALSE(config.schema.has_value());
  EXPECT_FALSE(config.main_binary_name.has_value());

  // Also fatal, since main_window() calls front(), which is undefined on an empty vector.
  ASSERT_EQ(config.app.windows.size(), 1u);
  const WindowConfig& window = config.main_window();
  EXPECT_EQ(window.label, "main");
  EXPECT_TRUE(window.create);
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Mirevel App");
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 720);
  // The optionals are tested for presence, not value, so a position of 0 would fail here as well.
  EXPECT_FALSE(window.x || window.y || window.center);
  EXPECT_FALSE(window.maximized || window.fullscreen || window.transparent || window.incognito);
  EXPECT_TRUE(window.resizable && window.decorations && window.visible && window.focus);
  EXPECT_EQ(window.theme, Theme::system);
  EXPECT_FALSE(window.use_https_scheme);

  EXPECT_TRUE(config.app.with_global_script_api);
  EXPECT_FALSE(config.app.tray_icon);
  // csp is optional, and an unset one compares unequal to any string, so this also proves that it
  // was filled.
  EXPECT_EQ(config.security.csp, page_policy("/index.html"));
  EXPECT_EQ(config.security.dev_csp, config.security.csp);
  EXPECT_TRUE(config.security.headers.empty());
  EXPECT_FALSE(config.security.asset_protocol_enabled);
  EXPECT_TRUE(config.security.asset_protocol_scope.empty());
  EXPECT_EQ(config.security.pattern, CallPattern::direct);
  EXPECT_TRUE(config.security.capabilities.empty());
  EXPECT_FALSE(config.security.freeze_prototype);

  EXPECT_EQ(config.build.dev_url.scheme, "http");
  EXPECT_EQ(config.build.dev_url.host, "127.0.0.1");
  EXPECT_EQ(config.build.dev_url.port, 1420);
  EXPECT_EQ(config.build.dev_url.path, "/");
  EXPECT_EQ(config.build.frontend_dist, "../dist");
  EXPECT_TRUE(config.bundle.active);
  EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png",
                                                           "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_TRUE(config.plugins.empty());
  EXPECT_EQ(config.version_resource.company_name, "farwhist");

  EXPECT_EQ(ctx.package_info.name, "Mirevel App");
  EXPECT_EQ(ctx.package_info.authors, "Farwhist-chan");
  EXPECT_EQ(ctx.package_info.package_name, "mirevel-app");
  EXPECT_EQ(ctx.package_info.version.major, 0u);
  EXPECT_EQ(ctx.package_info.version.minor, 1u);
  EXPECT_EQ(ctx.package_info.version.patch, 0u);
  EXPECT_TRUE(ctx.package_info.version.pre_release.empty());
  EXPECT_TRUE(ctx.package_info.version.build.empty());

  EXPECT_EQ(ctx.default_window_icon.width, 128u);
  EXPECT_EQ(ctx.default_window_icon.height, 128u);
  // 128 * 128 pixels of 4 bytes each.
  EXPECT_EQ(ctx.default_window_icon.rgba.size(), 65536u);
  // Referenced in constant data, never copied.
  EXPECT_EQ(ctx.default_window_icon.rgba.data(), default_window_icon().rgba.data());
  EXPECT_FALSE(ctx.app_icon.has_value());

  // Comparing the pointers shows that the context refers to the same table rather than to a copy
  // with equal contents.
  EXPECT_EQ(ctx.assets.data(), embedded_assets().data());
  // One key for each module and command pair: app 7, dialog 5, event 4, image 5, menu 22, opener
  // 2, path 8, resources 1, tray 11, webview 4 and window 26.
  EXPECT_EQ(ctx.permissions.allowed_commands().size(), 95u);
}

TEST(ParseSemver, Forms) {
  auto full = parse_semver("1.22.333-alpha.1+build-5");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->major, 1u);
  EXPECT_EQ(full->minor, 22u);
  EXPECT_EQ(full->patch, 333u);
  EXPECT_EQ(full->pre_release, "alpha.1");
  EXPECT_EQ(full->build, "build-5");
  // The rejected forms fail at different steps. "1.2.3-a..b" has an empty identifier, and "1.2.3 "
  // leaves a space after the last number. In "-1.2.3" everything after the dash is taken as the
  // pre-release, which leaves an empty core without the required dot.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+",
                          "1.2.3-a..b", "-1.2.3", "1.2.3 "})
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
}

TEST(ParseUrl, Forms) {
  auto plain = parse_url("http://localhost");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->port, 80);
  EXPECT_EQ(plain->path, "/");
  auto secure = parse_url("https://example.com:8443/a/b");
  ASSERT_TRUE(secure.has_value());
  EXPECT_EQ(secure->host, "example.com");
  EXPECT_EQ(secure->port, 8443);
  EXPECT_EQ(secure->path, "/a/b");
  for (const char* bad : {"", "localhost:1420", "ftp://x/", "http://", "http://:80/", "http://h:0/",
                          "http://h:65536/", "http://h:x/"})
    EXPECT_FALSE(parse_url(bad).has_value()) << bad;
}

}  // namespace
}  // namespace context
