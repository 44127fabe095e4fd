#pragma once

// The document notifications and the sessions' publishing, as the server
// runs them: `initialized` starts every session's start-up scan, didOpen,
// didChange and didClose change the documents of the sessions that take
// them, and one diagnostics publisher per session turns each finished
// build into what the editor sees.
//
// The bodies run on the notification lane, which runs on the blocking
// pool: they wait for the sessions' actors (on the runtime's workers), in
// arrival order, and never for the client.

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "velmar/common/runtime.hpp"
#include "velmar/lsp_server/lsp_runtime/client_handle.hpp"
#include "velmar/lsp_server/lsp_runtime/runtime_config.hpp"
#include "velmar/lsp_server/session/project_registry.hpp"

namespace velmar::lsp_server::lsp_runtime {

// The file names whose change changes the set of projects (compared with
// the last path component exactly); the server watches them and the model
// files.
inline constexpr std::array<std::string_view, 5> project_structure_names = {"env.toml", "velmar.toml", ".project.json",
                                                                            "sysand-lock.toml", ".meta.json"};
inline constexpr std::string_view model_file_glob = "**/*.{sysml,kerml}";

class DocumentService {
 public:
  // `base_library_roots`: the start-up library roots and the client's at
  // `initialize`, which the configuration's library paths extend.
  DocumentService(common::Runtime& runtime, std::shared_ptr<session::ProjectRegistry> registry, ClientHandle client,
                  std::shared_ptr<const RuntimeConfig> config, std::vector<sysml_source::Url> base_library_roots);

  void initialized();
  void did_open(std::optional<std::string_view> params);
  void did_change(std::optional<std::string_view> params);
  void did_close(std::optional<std::string_view> params);
  // Files changed, created or deleted outside the editor; renamed ones.
  void did_change_watched_files(std::optional<std::string_view> params);
  void did_rename_files(std::optional<std::string_view> params);
  // New library paths in the client's settings: every session whose
  // library roots change releases the documents only the old roots gave
  // and lists its libraries again.
  void did_change_configuration(std::optional<std::string_view> params);

  // Clears the caches of every session: each one's clear mutation is sent
  // first, then the replies are taken, and every session that took it
  // starts the scan it now waits for (open buffers stay; the scan brings
  // back the rest). The sessions that took it, with what they dropped.
  struct ClearedSession {
    session::SessionHandle session;
    session::CacheCounts counts;
  };
  std::vector<ClearedSession> clear_caches();

  // Starts the session's diagnostics publisher unless it runs, so that a
  // client asking for a presentation hears of the session's publications.
  void ensure_diagnostics_task(const session::SessionHandle& session);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmar::lsp_server::lsp_runtime
