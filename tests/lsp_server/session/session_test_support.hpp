#pragma once

// Helpers of the session tests: engines, sessions fed documents as a scan
// feeds them, and waiting for a session's builds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../support/pinned_environment.hpp"
#include "velmar/lsp_server/session/handle.hpp"
#include "velmar/lsp_server/session/project_registry.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/workspace_engine/engine.hpp"

namespace velmar::lsp_server::session::testing {

// An engine over the program's data folder (no library roots at all when
// `stdlib` is false), whose builder shares `strata`.
inline std::shared_ptr<const workspace_engine::VelmarEngine> test_engine(
    bool stdlib, const std::shared_ptr<sysml_resolution::pipeline::StratumCache>& strata) {
  workspace_engine::LibraryConfiguration configuration;
  configuration.data_dir = velmar::testing::PinnedEnvironment::get().velmar_data_dir();
  configuration.no_stdlib_flag = !stdlib;
  workspace_engine::EngineSharedState shared = workspace_engine::new_engine_shared_state();
  shared.publication_builder = std::make_shared<sysml_resolution::pipeline::PublicationBuilder>(
      shared.syntax_authority, shared.publication_builder->lowering_store(), strata);
  auto engine = workspace_engine::build_engine(workspace_engine::new_engine_builder(std::move(configuration)),
                                               std::move(shared));
  if (!engine) ADD_FAILURE() << engine.error();
  return engine ? *engine : nullptr;
}

inline std::shared_ptr<SessionServices> test_services(bool stdlib) {
  auto services = std::make_shared<SessionServices>();
  services->strata = std::make_shared<sysml_resolution::pipeline::StratumCache>();
  services->engine = test_engine(stdlib, services->strata);
  return services;
}

inline Url file_url(const std::filesystem::path& path) { return *sysml_source::path_to_file_uri(path); }

inline sysml_source::SourceDocument workspace_document(const std::string& uri, std::string_view text) {
  return sysml_source::new_source_document(*Url::try_parse(uri), text, sysml_source::SourceKind::Workspace);
}

// A session over `root` as the registry configures one.
inline SessionState configured_state(const std::shared_ptr<const SessionServices>& services,
                                     const std::filesystem::path& root) {
  SessionState state = new_session_state(services);
  SessionConfiguration configuration;
  Url root_uri = file_url(root);
  root_uri.ensure_trailing_slash();
  configuration.workspace_roots = {root_uri};
  reset_for_reindex(state, std::move(configuration));
  return state;
}

// Waits until the session's status reports a finished iteration for the
// published state's current input revision; the last such status.
inline AnalysisStatus wait_for_settled_build(const SessionHandle& session,
                                             std::chrono::milliseconds bound = std::chrono::minutes(5)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    auto [status, version] = session.analysis_status()->get_versioned();
    const auto state = session.published_state();
    const bool idle = !session.analysis_activity().first;
    if (status.kind == AnalysisStatus::Kind::Finished && idle &&
        status.input_revision == state->publication.input_revision()) {
      return status;
    }
    if (status.kind == AnalysisStatus::Kind::Closed) return status;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      ADD_FAILURE() << "no settled build";
      return status;
    }
    session.analysis_status()->wait_changed(
        version, std::min<std::chrono::milliseconds>(std::chrono::milliseconds(200),
                                                     std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
  }
}

// Starts the session's start-up wait and admits `sources` under it.
inline void feed(const SessionHandle& session, ScannedSources sources) {
  auto token = session.start_blocking();
  ASSERT_TRUE(token.has_value());
  ASSERT_TRUE(token.value().has_value());
  auto admitted = session.admit_scan_blocking(*token.value(), std::move(sources));
  ASSERT_TRUE(admitted.has_value());
  ASSERT_TRUE(admitted.value().has_value());
}

}  // namespace velmar::lsp_server::session::testing
