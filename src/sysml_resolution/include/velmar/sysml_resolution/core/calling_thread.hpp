#pragma once

// Work whose passes stay on the thread that runs it.

#include <functional>

namespace velmar::sysml_resolution::index {

/// Runs `work` with every pass it runs (and every parallel loop below them)
/// kept on the calling thread: no job of it is handed to the pool, so it
/// never waits for a pool thread that another process holds off its core,
/// and never runs on a pool thread at the pool's priority. For builds small
/// enough that handing out their jobs costs more than running them, and
/// for background work that a thread of lower priority runs.
void run_on_calling_thread(const std::function<void()>& work);

}  // namespace velmar::sysml_resolution::index
