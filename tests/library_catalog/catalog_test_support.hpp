#pragma once

// Helpers shared by the catalog's tests.

#include <pthread.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>

#include "velmar/library_catalog/embedded_stdlib.hpp"

namespace velmar::testing {

// Every path below `root`, relative, links not followed.
inline std::set<std::string> relative_tree(const std::filesystem::path& root) {
  std::set<std::string> out;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    out.insert(it->path().lexically_relative(root).generic_string());
  }
  return out;
}

inline std::span<const std::uint8_t> byte_span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Whether this build carries the standard-library archives.
inline bool have_embedded_library() { return !library_catalog::embedded_standard_library().empty(); }

// Runs `work` on a thread with a 256 KiB stack and waits for it.
template <class F>
void run_on_small_stack(F work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  auto trampoline = [](void* argument) -> void* {
    (*static_cast<F*>(argument))();
    return nullptr;
  };
  if (pthread_create(&thread, &attributes, trampoline, &work) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace velmar::testing
