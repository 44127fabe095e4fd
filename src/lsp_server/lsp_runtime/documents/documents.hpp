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

#include <memory>
#include <optional>
#include <string_view>

#include "velmar/common/runtime.hpp"
#include "velmar/lsp_server/lsp_runtime/client_handle.hpp"
#include "velmar/lsp_server/lsp_runtime/runtime_config.hpp"
#include "velmar/lsp_server/session/project_registry.hpp"

namespace velmar::lsp_server::lsp_runtime {

class DocumentService {
 public:
  DocumentService(common::Runtime& runtime, std::shared_ptr<session::ProjectRegistry> registry, ClientHandle client,
                  std::shared_ptr<const RuntimeConfig> config);

  void initialized();
  void did_open(std::optional<std::string_view> params);
  void did_change(std::optional<std::string_view> params);
  void did_close(std::optional<std::string_view> params);
  // Files changed, created or deleted outside the editor; renamed ones.
  void did_change_watched_files(std::optional<std::string_view> params);
  void did_rename_files(std::optional<std::string_view> params);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmar::lsp_server::lsp_runtime
