#pragma once

// The bodies of the server's custom methods and of the extension methods,
// behind the params rule of custom_methods.hpp:
//
// - `sysml/featureInspector`: the project of the document (and of
//   `projectUri` when given), its current publication (-32603 for a failed
//   current input, -32801 "Content modified" unless the publication answers
//   the current input), then the inspector's answer;
// - `sysml/serverStats`: uptime and the sessions' counts and states, read
//   from their published states and job flags, never from their actors;
// - `sysml/clearCache`: every session cleared (the mutation sent to all
//   first), then one wait for all of them to have analysed their sources
//   again (or failed, or closed); the wait also ends with the request's
//   token (`$/cancelRequest`, exit), answering -32800;
// - `sysml/librarySearch`: the project's provenance, then the search;
// - `velmar/diagramViews`, `velmar/diagram`, `velmar/stateTransitionViews`
//   and `velmar/generate`: their record read and their model URI resolved
//   to the current publication, then the body of generator_service.hpp;
//   a failure text is -32602;
// - `velmar/diagramPresentation`: the project's readiness as an answer,
//   the worker, then the same look again: superseded unless the session's
//   publication stamp is unchanged and ready;
// - `velmar/layout`: the held graph laid out; `velmar/draw`: its
//   parameters read, then the product drawn as SVG (a value that is no
//   product is -32602); both refused when `VELMAR_LAYOUT_ENGINE`
//   is "legacy" (read at every request);
// - a generation ends when the request is cancelled (`$/cancelRequest`,
//   `exit`): its flag is raised and the request answers -32800;
// - extension methods: offered to each extension in order.
//
// Errors carry a code and a message, never `data`.

#include <chrono>
#include <functional>
#include <memory>

#include "velmar/lsp_server/custom/extensions.hpp"
#include "velmar/lsp_server/lsp_runtime/dispatcher.hpp"
#include "velmar/lsp_server/lsp_runtime/lsp_server.hpp"
#include "velmar/lsp_server/session/project_registry.hpp"

namespace velmar::lsp_server::lsp_runtime {
class DocumentService;
}

namespace velmar::lsp_server::custom {

class CustomRequestService {
 public:
  using DocumentSource = std::function<std::shared_ptr<lsp_runtime::DocumentService>()>;

  struct Inputs {
    std::shared_ptr<session::ProjectRegistry> registry;  ///< may be null: no sessions
    std::chrono::steady_clock::time_point started_at;
    DocumentSource documents;
    RequestExtensions extensions;
    std::string server_name;
    std::string server_version;
    lsp_runtime::GeneratorRuntimeSource generator_runtime;
    /// Called after a presentation's worker, before its re-check (tests
    /// publish an edit here); none by default.
    std::function<void()> after_presentation_worker;
  };
  explicit CustomRequestService(Inputs inputs);

  /// One of `custom_method_table`.
  [[nodiscard]] lsp_runtime::RequestOutcome handle(const lsp_runtime::RequestCall& call) const;
  /// An extension method.
  [[nodiscard]] lsp_runtime::RequestOutcome handle_extension(const lsp_runtime::RequestCall& call) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace velmar::lsp_server::custom
