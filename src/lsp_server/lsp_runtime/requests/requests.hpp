#pragma once

// The bodies of the standard requests that read a session's published
// state, with their readiness rules:
//
// - project lookup (formatting, folding ranges, document symbols,
//   selection ranges, signature help, linked editing ranges): the state
//   the owning session last published, whatever its revision;
// - current publication (every other document request): -32602 with the
//   registry's text when no project admits the document, -32603 "Analysis
//   of the current source failed; the previous publication is retained"
//   when the current input failed, -32801 "Content modified" unless the
//   publication answers the current input; these bodies run on the blocking
//   pool and, while the build of the input they arrived after is on its way,
//   wait for its publication (at most two seconds, and never past a later
//   change of their document, which answers "Content modified");
// - `workspace/symbol`: the current publication of every session (waited
//   for as above), merged and sorted;
// - completion, completion resolve and code actions: their feature runs
//   on the blocking pool (their bodies are registered there), and the
//   answer is dropped for "Content modified" when the document's editor
//   entry, or the model digest where the answer holds edits, changed
//   meanwhile. A feature that throws answers -32603 "Internal error"; a
//   request cancelled while its feature ran answers -32800 once.
//
// A document whose text went out of sync with the client's (an edit that
// could not be applied) answers "Content modified" to the requests that
// produce edits until a full replacement or a reopen.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "velmar/lsp_server/lsp_runtime/client_handle.hpp"
#include "velmar/lsp_server/lsp_runtime/dispatcher.hpp"
#include "velmar/lsp_server/lsp_runtime/request_features.hpp"
#include "velmar/lsp_server/lsp_runtime/runtime_config.hpp"
#include "velmar/lsp_server/session/project_registry.hpp"

namespace velmar::lsp_server::lsp_runtime {

// The readiness rule, waiting (on the blocking pool) while it answers
// "Content modified" only because the build of the input the request
// arrived after has not been published yet: a request sent right after a
// keystroke answers from the publication of that keystroke. With a
// document key the rule is the one of a request about that document, and
// the wait ends with the rule's answer when that document changes again
// (the request's position is then stale); without one it is the session's
// rule. The wait also ends when no build is on its way (cancelled with
// nothing left to run), after two seconds, or with "Request cancelled"
// when the client cancels the request.
[[nodiscard]] std::variant<std::shared_ptr<const session::SessionState>, RequestOutcome> wait_for_current_publication(
    const session::SessionHandle& session, const std::string* document_key, const CancellationToken& token);

class RequestService {
 public:
  using ConfigSource = std::function<std::shared_ptr<const RuntimeConfig>()>;

  // `registry` may be null (a server without sessions: no project admits
  // any document); `features` may be null (every method answers empty).
  RequestService(std::shared_ptr<session::ProjectRegistry> registry, ClientHandle client, ConfigSource config,
                 std::shared_ptr<const FeatureTable> features);

  // One of `feature_request_methods()`.
  [[nodiscard]] RequestOutcome handle(const RequestCall& call) const;

  // The three bodies whose features run on the blocking pool.
  [[nodiscard]] static bool runs_on_blocking_pool(std::string_view method);

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace velmar::lsp_server::lsp_runtime
