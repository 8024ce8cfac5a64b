#include "backend/lib/app_context.hpp"

#include "common/expected.hpp"

namespace lib {

shell::Context to_shell_context(const context::Context& ctx) {
  shell::Context c;
  c.identifier = ctx.config.identifier;
  c.product_name = ctx.config.product_name;
  c.version = ctx.config.version;
  c.windows = ctx.config.app.windows;
  const context::Icon& icon = ctx.default_window_icon;
  c.window_icon =
      shell::WindowIcon{icon.rgba, static_cast<int>(icon.width), static_cast<int>(icon.height)};
  c.assets = [](std::string_view path) -> std::optional<shell::AssetResponse> {
    auto served = context::resolve_asset(path);
    if (!served) return std::nullopt;
    return shell::AssetResponse{std::move(served->bytes), std::move(served->mime_type),
                                std::move(served->content_security_policy)};
  };
  const context::PermissionAuthority* authority = &ctx.permissions;
  // The shell accepts calls only from the page of window "main" on our own origin, so every call
  // that reaches this step is a local call of that window.
  c.permit = [authority](std::string_view command) {
    return context::decide_command(*authority, command, context::kMainWindowLabel,
                                   context::kMainWindowLabel, context::ExecutionContext::local);
  };
  if (auto opener = authority->global_scope().find("opener");
      opener != authority->global_scope().end())
    c.opener_scope = opener->second;
  return c;
}

}  // namespace lib
