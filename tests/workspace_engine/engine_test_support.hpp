#pragma once

// Helpers shared by the workspace engine's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/pinned_environment.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/workspace_engine/engine.hpp"
#include "velmar/workspace_engine/publication.hpp"

namespace velmar::workspace_engine::testing {

// An engine over the program's shared data folder; `stdlib` false switches
// the standard library off (no library roots at all).
// `shared` gives the engine's shared parts (fresh ones by default).
inline std::shared_ptr<const VelmarEngine> test_engine(bool stdlib,
                                                       EngineSharedState shared = new_engine_shared_state()) {
  LibraryConfiguration configuration;
  configuration.data_dir = velmar::testing::PinnedEnvironment::get().velmar_data_dir();
  configuration.no_stdlib_flag = !stdlib;
  auto engine = build_engine(new_engine_builder(std::move(configuration)), std::move(shared));
  if (!engine) ADD_FAILURE() << engine.error();
  return engine ? *engine : nullptr;
}

// The publication of no sources.
inline SharedPublication empty_publication() {
  const auto shared = new_engine_shared_state();
  return std::make_shared<const SemanticPublication>(
      sysml_query::build_empty_initial_publication(shared.publication_builder));
}

inline ClientDiagnostic diagnostic_with(std::uint8_t severity, std::string code, std::string source = "sysml") {
  ClientDiagnostic diagnostic;
  diagnostic.severity = severity;
  diagnostic.code = std::move(code);
  diagnostic.source = std::move(source);
  diagnostic.message = "finding";
  return diagnostic;
}

inline std::string file_uri_text(const std::filesystem::path& path) {
  return sysml_source::path_to_file_uri(path)->as_str();
}

}  // namespace velmar::workspace_engine::testing
