#pragma once
// The web view's fonts (web_fonts.hpp): the web process's fontconfig file on disk.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell::gtk::web_fonts {

// The file's place: the app's folder in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache). None when no home folder is known.
std::optional<std::filesystem::path> default_file();

// Whether `value`, a FONTCONFIG_FILE, names `file`, however it is spelt: the same file once both
// exist (links and other spellings of a folder included), else the same path once the folders
// that exist are resolved. An absolute path and one under the home folder ("~/...") are read as
// fontconfig reads them; a name that it looks up in its configuration folder names no file here.
bool names_file(const std::string& value, const std::filesystem::path& file);

// Makes sure `file` holds a configuration that fontconfig loads, for `base`: one that is missing,
// or that fontconfig would refuse, is made anew without rules (its folder too). False when the
// file cannot be read (then it is left as it is) or made.
bool make_loadable(const std::filesystem::path& file, std::string_view base);

// Writes `text` to `file` unless the file holds it already.
void write_if_changed(const std::filesystem::path& file, const std::string& text);

}  // namespace shell::gtk::web_fonts
