#pragma once
// A named filter of the open-file dialog: what the documents offer and what the shell shows.

#include <string>
#include <vector>

namespace files {

struct FileFilter {
  std::string name;                     // shown in the dialog, e.g. "Books"
  std::vector<std::string> extensions;  // without the dot, matched in any letter case
};

}  // namespace files
