#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "common/script_global.hpp"

namespace context {

inline constexpr std::string_view kProductName = "Mirevel App";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kMainWindowLabel = "main";
// Read only by development builds, which load the page from there instead of the table.
inline constexpr std::string_view kDevUrl = "http://127.0.0.1:1420/";

struct Url {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};
// Absolute http(s) URLs with an optional port; enough for the constants above.
common::Expected<Url> parse_url(std::string_view text);

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // empty: none
  std::string build;        // empty: none
};
common::Expected<SemVer> parse_semver(std::string_view text);

enum class Theme { system, light, dark };

// The one window. Settings left unset here keep the shell's defaults.
struct WindowConfig {
  std::string label{kMainWindowLabel};
  bool create = true;  // created at start-up, before the setup hook runs
  std::string url = "index.html";
  std::string title{kProductName};
  double width = 1280;  // logical pixels
  double height = 720;
  std::optional<double> x, y;  // unset: the system places the window
  bool center = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true, focusable = true;
  bool maximized = false;  // the setup hook maximises it right after start
  bool fullscreen = false, transparent = false, always_on_top = false, always_on_bottom = false;
  bool visible_on_all_workspaces = false, content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop_enabled = true;  // drops are handled by the shell, never navigate
  Theme theme = Theme::system;
  bool incognito = false;  // the web view keeps its storage between runs
  bool zoom_hotkeys_enabled = false, browser_extensions_enabled = false;
  bool javascript_enabled = true;
  bool link_previews = true;
  std::optional<bool> devtools;  // unset: the shell's default for the build type
  bool use_https_scheme = false;
  std::optional<std::string> user_agent, background_color, data_directory;
};

enum class CallPattern { direct, isolated };

struct SecurityConfig {
  // The pages' policy (page_policy.hpp), for release and development builds alike; the asset
  // resolver attaches it to every page it serves.
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;  // the local-file protocol is never registered
  std::vector<std::string> asset_protocol_scope;
  CallPattern pattern = CallPattern::direct;
  std::vector<std::string> capabilities;
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers: none
};

struct AppSettings {
  std::vector<WindowConfig> windows;
  bool tray_icon = false;
  bool with_global_script_api = true;  // the shell injects its global script object
  bool macos_private_api = false;
  std::optional<std::string> gtk_application_id;
};

struct BuildConfig {
  Url dev_url;
  std::string frontend_dist = "../dist";
  bool remove_unused_commands = false;
  std::vector<std::string> additional_watch_folders;
};

struct BundleConfig {
  bool active = true;
  std::vector<std::string> icons;
};

struct VersionResource {
  std::string file_description, product_name, file_version, product_version, company_name;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> schema, main_binary_name;
  AppSettings app;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, nlohmann::json> plugins;  // empty: every plug-in keeps its defaults
  VersionResource version_resource;

  const WindowConfig& main_window() const { return app.windows.front(); }
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Raw 8-bit RGBA pixels in constant data; never copied.
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};
Icon default_window_icon();

}  // namespace context
