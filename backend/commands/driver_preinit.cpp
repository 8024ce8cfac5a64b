// The database driver starts from its own library constructor, before main, so a line it says
// while it starts (for example that it could not map its shared-memory counters, in a container
// without a writable /dev/shm) would reach its default handler on standard error before
// db_connection.cpp installs ours. This entry runs from .preinit_array, which the dynamic loader
// calls ahead of every shared library's constructor and after every relocation, so the driver's
// first line already meets a handler that drops it. Linked as an object into each executable
// that links the driver.
#include <mongoc/mongoc.h>

namespace {

void drop_driver_line(mongoc_log_level_t, const char*, const char*, void*) {}

void quiet_driver_from_the_start(int, char**, char**) {
  mongoc_log_set_handler(drop_driver_line, nullptr);
}

[[gnu::used,
  gnu::section(".preinit_array")]] void (*const kPreinit)(int, char**,
                                                          char**) = quiet_driver_from_the_start;

}  // namespace
