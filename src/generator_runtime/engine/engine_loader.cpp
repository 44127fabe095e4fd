/*
 * Searches a short list of paths for the engine library and ends with either an engine pointer or
 * one line of text saying why there is none. load_engine runs the search in the initializer of a
 * static, so threads that call at the same time wait for one result. A failed search is kept just
 * like a successful one and is not tried again in the same process.
 */
#include "engine/engine_loader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace velmar::generator_runtime::engine {

namespace {

constexpr const char* kEngineLibraryName = "libvelmar_v8_engine.so";

std::vector<std::filesystem::path> engine_library_candidates() {
  std::vector<std::filesystem::path> candidates;
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // When the link cannot be read, both places relative to the program are left out.
  if (!error) {
    // The build tree keeps the library beside the program; an install puts
    // it in lib/velmar/ beside the program's bin/.
    candidates.push_back(program.parent_path() / kEngineLibraryName);
    // A program at /usr/bin/tool gives /usr/lib/velmar/libvelmar_v8_engine.so.
    candidates.push_back(program.parent_path().parent_path() / "lib" / "velmar" / kEngineLibraryName);
  }
#ifdef VELMAR_ENGINE_BUILD_DIR
  candidates.push_back(std::filesystem::path(VELMAR_ENGINE_BUILD_DIR) / kEngineLibraryName);
#endif
  return candidates;
}

LoadedEngine load_engine_library() {
  LoadedEngine loaded;
  std::vector<std::filesystem::path> candidates = engine_library_candidates();
  std::string last_error = "the V8 engine library was not built";
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code error;
    // A missing file leaves last_error alone, so the reason from an earlier library that existed
    // but failed is not lost.
    if (!std::filesystem::exists(candidate, error)) continue;
    // RTLD_LOCAL: V8's symbols stay out of the program's namespace.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* text = dlerror();
      last_error = text ? text : "cannot load " + candidate.string();
      continue;
    }
    auto create = reinterpret_cast<CreateEngineFunction>(dlsym(handle, kCreateEngineSymbol));
    if (create == nullptr) {
      last_error = candidate.string() + " has no engine entry point";
      continue;
    }
    std::string problem;
    // The version goes to the library, which answers null and fills in problem when it cannot
    // serve this caller.
    loaded.engine = create(kEngineApiVersion, &problem);
    if (loaded.engine != nullptr) return loaded;
    last_error = problem;
  }
  // Reached with an empty list only if the program's path was unreadable and no build directory
  // was compiled in.
  if (candidates.empty()) last_error = "cannot find the running program";
  loaded.problem = last_error;
  return loaded;
}

}  // namespace

const LoadedEngine& load_engine() {
  // The library stays loaded for the life of the process.
  static const LoadedEngine loaded = load_engine_library();
  return loaded;
}

}  // namespace velmar::generator_runtime::engine
