#include "custom_requests.hpp"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <utility>
#include <variant>

#include "../lsp_runtime/documents/documents.hpp"
#include "velmar/lsp_server/custom/custom_methods.hpp"
#include "velmar/lsp_server/custom/feature_inspector.hpp"
#include "velmar/lsp_server/features/library_search.hpp"
#include "velmar/lsp_server/features/records.hpp"
#include "velmar/lsp_server/features/records_diagram.hpp"
#include "velmar/lsp_server/features/records_inspector.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/state.hpp"

namespace velmar::lsp_server::custom {
namespace custom_requests_detail {

using lsp_runtime::RequestCall;
using lsp_runtime::RequestOutcome;
using nlohmann::ordered_json;
using session::ReadinessState;
using session::SessionHandle;
using session::SessionState;
using StatePtr = std::shared_ptr<const SessionState>;

// The process's resident set in bytes (the second field of
// /proc/self/statm, in pages); 0 when it cannot be read.
std::uint64_t process_resident_bytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (read != 2 || page <= 0) return 0;
  return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(page);
}

RequestOutcome invalid_params_error(std::string message) {
  return RequestOutcome::failure(lsp_runtime::invalid_params_code, std::move(message));
}

template <class Record>
std::variant<Record, RequestOutcome> read_record(
    std::optional<std::string_view> params,
    features::RecordResult<Record> (*reader)(const nlohmann::ordered_json&)) {
  const std::string_view text = params.value_or("null");
  const ordered_json value = ordered_json::parse(text.begin(), text.end(), nullptr, false);
  features::RecordResult<Record> read = reader(value.is_discarded() ? ordered_json() : value);
  if (auto* error = std::get_if<features::RecordError>(&read)) return invalid_params_error(std::move(error->message));
  return std::get<Record>(std::move(read));
}

// A session's state when it answers its current input, else the refusal.
std::variant<StatePtr, RequestOutcome> fresh_state(const SessionHandle& session) {
  StatePtr state = session.published_state();
  if (auto refusal = session::refuse_stale_publication(*state)) {
    return RequestOutcome::failure(refusal->code, std::move(refusal->message));
  }
  return state;
}

features::SysmlAnalysisState analysis_state_of(const SessionState& state) {
  const auto& publication = state.publication;
  if (publication.failed_revision() == publication.input_revision()) return features::SysmlAnalysisState::FailedRetained;
  if (publication.cancelled_revision() == publication.input_revision()) {
    return features::SysmlAnalysisState::CancelledRetained;
  }
  if (publication.published_revision() != publication.input_revision()) return features::SysmlAnalysisState::Updating;
  return features::SysmlAnalysisState::Current;
}

// States in the order of their precedence in the summary.
int precedence(features::SysmlAnalysisState state) {
  switch (state) {
    case features::SysmlAnalysisState::FailedRetained:
      return 3;
    case features::SysmlAnalysisState::CancelledRetained:
      return 2;
    case features::SysmlAnalysisState::Updating:
      return 1;
    case features::SysmlAnalysisState::Current:
      break;
  }
  return 0;
}

// How a cleared session's wait stands.
enum class ClearWait : std::uint8_t { Waiting, Idle, Settled };

// Settled once the session is closed, its current input failed, or its
// rescan admitted the sources and the publication answers the current
// input; idle when the sources are admitted and no analysis runs or waits
// (the caller settles a session that stays idle while its status does not
// change: a cancelled build with nothing further to run).
ClearWait clear_wait_of(const SessionHandle& session) {
  const StatePtr state = session.published_state();
  const auto& publication = state->publication;
  if (publication.closed() || session.actor().closed()) return ClearWait::Settled;
  if (publication.failed_revision() == publication.input_revision()) return ClearWait::Settled;
  if (state->diagnostic_readiness.awaits_sources()) return ClearWait::Waiting;
  if (publication.answers_current_input()) return ClearWait::Settled;
  const auto [running, pending] = session.analysis_activity();
  return running || pending ? ClearWait::Waiting : ClearWait::Idle;
}

}  // namespace custom_requests_detail

using namespace custom_requests_detail;

struct CustomRequestService::Impl {
  Inputs inputs;

  std::variant<SessionHandle, RequestOutcome> session_for(const sysml_source::Url& document,
                                                          const std::optional<sysml_source::Url>& project) const {
    if (!inputs.registry) return invalid_params_error(std::string(session::kOutsideProjects));
    auto session = inputs.registry->project_for_document(document, project);
    if (!session) return invalid_params_error(session.error());
    return std::move(session).value();
  }

  // The current publication of the project holding `model_uri`, which must
  // be one of its documents.
  std::optional<RequestOutcome> resolve_model_uri(const std::string& model_uri) const {
    auto parsed = sysml_source::Url::parse(model_uri);
    if (!parsed.url) return invalid_params_error("invalid model URI: " + parsed.error);
    auto session = session_for(*parsed.url, std::nullopt);
    if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
    auto state = fresh_state(std::get<SessionHandle>(session));
    if (auto* error = std::get_if<RequestOutcome>(&state)) return std::move(*error);
    const StatePtr& fresh = std::get<StatePtr>(state);
    if (!fresh->editor_documents->contains(session::document_key(*parsed.url))) {
      return invalid_params_error("model URI is not part of the current workspace publication");
    }
    return std::nullopt;
  }

  RequestOutcome velmar_method(const CustomMethod& method, const RequestCall& call) const {
    std::optional<std::string> model_uri;
    const auto take = [&](auto read) -> std::optional<RequestOutcome> {
      auto record = read_record(call.params, read);
      if (auto* error = std::get_if<RequestOutcome>(&record)) return std::move(*error);
      using Record = std::decay_t<decltype(std::get<0>(record))>;
      if constexpr (requires(Record r) { r.model_uri; }) model_uri = std::get<0>(record).model_uri;
      return std::nullopt;
    };
    std::optional<RequestOutcome> refused;
    const std::string_view name = method.name;
    if (name == "velmar/generate") {
      refused = take(&features::read_generate_params);
    } else if (name == "velmar/diagram") {
      refused = take(&features::read_diagram_params);
    } else if (name == "velmar/diagramViews" || name == "velmar/stateTransitionViews") {
      refused = take(&features::read_state_transition_views_params);
    } else if (name == "velmar/diagramPresentation") {
      refused = take(&features::read_diagram_presentation_params);
    } else if (name == "velmar/layout") {
      refused = take(&features::read_layout_params);
    } else {
      refused = take(&features::read_draw_params);
    }
    if (refused) return std::move(*refused);
    if (method.resolves_model_uri && model_uri) {
      if (auto error = resolve_model_uri(*model_uri)) return std::move(*error);
    }
    return invalid_params_error(not_available_message(name));
  }

  RequestOutcome feature_inspector(const RequestCall& call) const {
    const std::string_view text = *call.params;
    const nlohmann::json params = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    auto parsed = parse_feature_inspector_params(params.is_discarded() ? nlohmann::json() : params);
    if (auto* error = std::get_if<InspectorError>(&parsed)) return RequestOutcome::failure(error->code, error->message);
    const auto& request = std::get<FeatureInspectorRequest>(parsed);
    auto session = session_for(request.document, request.project);
    if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
    auto state = fresh_state(std::get<SessionHandle>(session));
    if (auto* error = std::get_if<RequestOutcome>(&state)) return std::move(*error);
    auto answer = inspect_feature(*std::get<StatePtr>(state), params);
    if (auto* error = std::get_if<InspectorError>(&answer)) return RequestOutcome::failure(error->code, error->message);
    return RequestOutcome::ok(
        features::write_feature_inspector_result(std::get<features::SysmlFeatureInspectorResultDto>(answer)).dump());
  }

  RequestOutcome server_stats() const {
    features::SysmlServerStatsDto stats;
    stats.rss = process_resident_bytes();
    stats.uptime = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inputs.started_at).count());
    if (inputs.registry) {
      for (const SessionHandle& session : inputs.registry->read_project_registry()) {
        const StatePtr state = session.published_state();
        const auto [running, pending] = session.analysis_activity();
        const features::SysmlAnalysisState analysis = analysis_state_of(*state);
        if (precedence(analysis) > precedence(stats.analysis.state)) stats.analysis.state = analysis;
        if (analysis == features::SysmlAnalysisState::FailedRetained && !stats.analysis.failure &&
            state->last_build_failure) {
          stats.analysis.failure = sysml_resolution::publication::failure_text(*state->last_build_failure);
        }
        stats.analysis.active_jobs += running ? 1 : 0;
        stats.analysis.pending_jobs += pending ? 1 : 0;
        stats.caches.documents += state->editor_documents->size();
        stats.caches.symbol_tables += state->derived_document_data ? state->derived_document_data->size() : 0;
      }
    }
    return RequestOutcome::ok(features::write_server_stats(stats).dump());
  }

  RequestOutcome clear_cache(const RequestCall& call) const {
    features::SysmlClearCacheResultDto totals;
    std::shared_ptr<lsp_runtime::DocumentService> documents = inputs.documents ? inputs.documents() : nullptr;
    if (!inputs.registry || !documents) return RequestOutcome::ok(features::write_clear_cache_result(totals).dump());
    const std::vector<lsp_runtime::DocumentService::ClearedSession> cleared = documents->clear_caches();
    for (const auto& entry : cleared) {
      totals.documents += entry.counts.documents;
      totals.symbol_tables += entry.counts.symbol_tables;
    }
    // One wait for every session: it takes as long as the slowest one.
    for (const auto& entry : cleared) {
      std::optional<std::uint64_t> idle_at;  // the status version when it was last seen idle
      for (;;) {
        if (call.token.is_cancelled()) return RequestOutcome::cancelled();
        const auto [status, version] = entry.session.analysis_status()->get_versioned();
        const ClearWait wait = clear_wait_of(entry.session);
        if (wait == ClearWait::Settled) break;
        if (wait == ClearWait::Idle) {
          // Idle twice with no status change between: nothing is coming.
          if (idle_at == version) break;
          idle_at = version;
        } else {
          idle_at.reset();
        }
        (void)entry.session.analysis_status()->wait_changed(version, std::chrono::milliseconds(20));
      }
    }
    return RequestOutcome::ok(features::write_clear_cache_result(totals).dump());
  }

  RequestOutcome library_search(const RequestCall& call) const {
    const std::string_view text = *call.params;
    const nlohmann::json params = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    auto read = features::read_library_search_params(params.is_discarded() ? nlohmann::json() : params);
    if (auto* error = std::get_if<features::RecordError>(&read)) return invalid_params_error(error->message);
    const auto& record = std::get<features::SysmlLibrarySearchParamsDto>(read);
    std::variant<StatePtr, RequestOutcome> state = RequestOutcome{};
    if (!record.project_uri) {
      const std::vector<SessionHandle> sessions =
          inputs.registry ? inputs.registry->read_project_registry() : std::vector<SessionHandle>{};
      if (sessions.size() != 1) {
        return invalid_params_error("sysml/librarySearch requires project provenance in a multi-project workspace");
      }
      state = fresh_state(sessions.front());
    } else {
      auto parsed = sysml_source::Url::parse(*record.project_uri);
      if (!parsed.url) return invalid_params_error("invalid library-search project URI: " + parsed.error);
      auto session = session_for(*parsed.url, std::nullopt);
      if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
      state = fresh_state(std::get<SessionHandle>(session));
    }
    if (auto* error = std::get_if<RequestOutcome>(&state)) return std::move(*error);
    return RequestOutcome::ok(features::library_search_result_json(features::search_library(*std::get<StatePtr>(state), record)));
  }
};

CustomRequestService::CustomRequestService(Inputs inputs)
    : impl_(std::make_shared<const Impl>(Impl{std::move(inputs)})) {}

RequestOutcome CustomRequestService::handle(const RequestCall& call) const {
  const CustomMethod* method = find_custom_method(call.method);
  if (method == nullptr) return RequestOutcome::method_not_found();
  if (auto refusal = refuse_params(method->params, call.params)) {
    return RequestOutcome::failure(refusal->code, std::move(refusal->message));
  }
  const Impl& impl = *impl_;
  RequestOutcome outcome;
  if (call.method == "sysml/featureInspector") {
    outcome = impl.feature_inspector(call);
  } else if (call.method == "sysml/serverStats") {
    outcome = impl.server_stats();
  } else if (call.method == "sysml/clearCache") {
    outcome = impl.clear_cache(call);
  } else if (call.method == "sysml/librarySearch") {
    outcome = impl.library_search(call);
  } else {
    outcome = impl.velmar_method(*method, call);
  }
  // A request cancelled while its body ran answers -32800 (once); what the
  // body found is dropped.
  if (call.token.is_cancelled()) return RequestOutcome::cancelled();
  return outcome;
}

RequestOutcome CustomRequestService::handle_extension(const RequestCall& call) const {
  if (auto refusal = refuse_params(ParamsShape::RawValue, call.params)) {
    return RequestOutcome::failure(refusal->code, std::move(refusal->message));
  }
  const ExtensionContext context{impl_->inputs.server_name, impl_->inputs.server_version};
  ExtensionAnswer answer = dispatch_extension_request(impl_->inputs.extensions, call.method, *call.params, context);
  if (call.token.is_cancelled()) return RequestOutcome::cancelled();
  if (answer.result) return RequestOutcome::ok(std::move(*answer.result));
  return RequestOutcome::failure(answer.error_code, std::move(answer.error_message));
}

}  // namespace velmar::lsp_server::custom
