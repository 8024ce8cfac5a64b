// mirevel-seed-demo: fills the database named by MIREVEL_MONGODB_URI with the demo catalogue.
#include <mongoc/mongoc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "demo/seed_demo.hpp"

namespace {

constexpr const char* usage =
    "usage: mirevel-seed-demo [--if-empty] [--allow-remote] CATALOGUE.json\n"
    "Drops the Novel database of the server that MIREVEL_MONGODB_URI names and inserts the\n"
    "catalogue. --if-empty leaves a database that already holds novels as it is; --allow-remote\n"
    "permits a server that is not on this machine.\n";

int run(int argc, char** argv) {
  bool if_empty = false;
  bool allow_remote = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--if-empty") {
      if_empty = true;
    } else if (arg == "--allow-remote") {
      allow_remote = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (!arg.starts_with("-") && !path) {
      path = argv[i];
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (!path) {
    std::fputs(usage, stderr);
    return 2;
  }
  // The connection string comes from the environment, never the command line, where other
  // users of the machine could read a password in it.
  const char* env = std::getenv("MIREVEL_MONGODB_URI");
  if (!env || !*env) {
    std::fputs("mirevel-seed-demo: MIREVEL_MONGODB_URI is not set\n", stderr);
    return 2;
  }
  std::string connection = env;
  if (!allow_remote && !demo::is_local(connection)) {
    std::fputs(
        "mirevel-seed-demo: MIREVEL_MONGODB_URI names a server that is not on this machine; "
        "seeding drops its Novel database, so pass --allow-remote if that is meant\n",
        stderr);
    return 2;
  }

  auto catalog = demo::read_catalog(path);
  if (!catalog) {
    std::fprintf(stderr, "mirevel-seed-demo: %s\n", catalog.error().c_str());
    return 1;
  }
  auto result = demo::seed(connection, *catalog, if_empty);
  if (!result) {
    std::fprintf(stderr, "mirevel-seed-demo: %s\n", result.error().c_str());
    return 1;
  }
  std::string counts;
  for (const auto& [name, n] : result->counts)
    counts += (counts.empty() ? "" : ", ") + name + " " + std::to_string(n);
  std::printf("mirevel-seed-demo: %s (%s)\n",
              result->seeded ? "seeded the demo catalogue"
                             : "the database already holds novels; left as it is",
              counts.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  mongoc_init();
  int status = run(argc, argv);
  mongoc_cleanup();
  return status;
}
