#include "backend/shell/gtk/web_fonts_file.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "backend/files/atomic_write.hpp"
#include "backend/files/data_folder.hpp"
#include "backend/files/read_file.hpp"
#include "backend/shell/gtk/web_fonts_xml.hpp"
#include "common/expected.hpp"

namespace shell::gtk::web_fonts {

namespace fs = std::filesystem;

namespace {

// The file's text, none when it is not there, or the failure of reading it.
common::Expected<std::optional<std::string>, files::Failure> read_text(const fs::path& file) {
  // Far above any configuration this file could hold.
  auto text = files::read_file(file, std::uint64_t{1} << 24);
  if (!text) {
    if (text.error().error == ENOENT) return std::optional<std::string>();
    return common::unexpected(text.error());
  }
  return std::optional<std::string>(std::move(*text));
}

// Whether `a` and `b` name one file: the same file once both exist (links and other spellings of
// a folder included), else the same path once the folders that exist are resolved.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

}  // namespace

std::optional<fs::path> default_file() {
  auto dir = files::cache_dir(files::kAppIdentifier);
  if (!dir) return std::nullopt;
  return *dir / "web-process-fonts.conf";
}

bool names_file(const std::string& value, const fs::path& file) {
  if (!value.starts_with('/') && !value.starts_with("~/")) return false;
  const auto named = files::expand_home(value);
  return named && same_file(*named, file);
}

bool make_loadable(const fs::path& file, std::string_view base) {
  auto text = read_text(file);
  if (!text) return false;
  if (*text && loads(**text, base)) return true;
  return files::make_private_dir(file.parent_path()) &&
         files::replace_atomically(file, config_text(base, {}));
}

void write_if_changed(const fs::path& file, const std::string& text) {
  auto now = read_text(file);
  if (now && *now && **now == text) return;
  (void)files::replace_atomically(file, text);
}

}  // namespace shell::gtk::web_fonts
