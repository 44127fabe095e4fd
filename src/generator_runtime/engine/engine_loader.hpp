#pragma once

// Finds and loads the engine library once per process.

#include <string>

#include "engine/engine_api.hpp"

namespace velmar::generator_runtime::engine {

struct LoadedEngine {
  Engine* engine = nullptr;  ///< none when it could not be loaded
  std::string problem;       ///< why, when none
};

/// The process's engine: the library beside the running program (where the
/// build and the install put it), else the one of the build tree this
/// program was built in. Loaded on the first call; later calls are cheap.
[[nodiscard]] const LoadedEngine& load_engine();

}  // namespace velmar::generator_runtime::engine
