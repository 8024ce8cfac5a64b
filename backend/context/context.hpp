#pragma once

#include <optional>
#include <span>
#include <string>

#include "backend/context/assets.hpp"
#include "backend/context/config.hpp"
#include "backend/context/permissions.hpp"
#include "common/expected.hpp"

namespace context {

// The compiled-in, read-only description of the application. Built once, then only read, from
// any thread, without a lock.
struct Context {
  Config config;
  PackageInfo package_info;
  Icon default_window_icon;
  std::optional<Icon> app_icon;  // none
  std::span<const AssetEntry> assets;
  PermissionAuthority permissions;
};

}  // namespace context

namespace run {

// Builds the application context from constants. Meant to run once, on the context thread; the
// error (a constant that fails to parse) is a build fault the caller reports before exiting.
common::Expected<context::Context> inner();

}  // namespace run
