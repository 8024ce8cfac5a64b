#pragma once

// How and where the back end runs a command: the words of the command list and of the
// registry and thread pool that run it.

#include <cstdint>

namespace common {

// How a command runs: at once on the main thread, inside the dispatch (sync), or as a task
// whose answer comes later (async).
enum class Mode : std::uint8_t { sync, async };

// Where an asynchronous task runs.
enum class Lane : std::uint8_t {
  // The run time's workers: tasks that compute or touch local files, and delayed tasks.
  workers,
  // Tasks that spend their time waiting on a peer over the network (the database, the probe).
  // They get threads of their own, started as they are needed, so that however long a peer
  // keeps them waiting no worker is held and the local commands still run.
  network,
};

}  // namespace common
