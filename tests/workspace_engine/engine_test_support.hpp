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
inline std::shared_ptr<const VelmarEngine> test_engine(bool stdlib) {
  LibraryConfiguration configuration;
  configuration.data_dir = velmar::testing::PinnedEnvironment::get().velmar_data_dir();
  configuration.no_stdlib_flag = !stdlib;
  auto engine = build_engine(new_engine_builder(std::move(configuration)));
  if (!engine) ADD_FAILURE() << engine.error();
  return engine ? *engine : nullptr;
}

// A publication whose diagnostics are given per URI; `on_collect` runs
// before every answer (it may throw).
class ScriptedPublication final : public SemanticPublication {
 public:
  std::map<std::string, std::vector<ReportDiagnostic>> diagnostics;
  std::function<void(std::string_view)> on_collect;

  std::vector<ReportDiagnostic> collect_document_diagnostics(std::string_view uri, std::uint8_t) const override {
    if (on_collect) on_collect(uri);
    const auto found = diagnostics.find(std::string(uri));
    return found == diagnostics.end() ? std::vector<ReportDiagnostic>() : found->second;
  }
  std::vector<ReportDiagnostic> refine_document_diagnostics(std::vector<ReportDiagnostic> list,
                                                            std::uint8_t) const override {
    return list;
  }
  Digest32 model_digest() const override { return {}; }
};

inline ReportDiagnostic diagnostic_with(std::uint8_t severity, std::string code, std::string source = "sysml") {
  ReportDiagnostic diagnostic;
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
