/*
 * Answers the server's custom requests: diagram catalogues, diagrams, layout, SVG drawing,
 * generator runs, feature inspection, library search, statistics and cache clearing. A request is
 * looked up by method name and the shape of its params is checked before one body runs. Most
 * bodies then read a typed record, find the project session, take its published state and write
 * the result as JSON. A refusal travels as the RequestOutcome alternative of a variant and is
 * returned as soon as it appears. The bodies are const and share one implementation object, so
 * per-request data stays in locals.
 */
#include "custom_requests.hpp"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stop_token>
#include <thread>
#include <utility>
#include <variant>

#include "../lsp_runtime/documents/documents.hpp"
#include "../lsp_runtime/requests/requests.hpp"
#include "generator_service.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/draw/theme.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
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
  // With 2,560 resident pages of 4,096 bytes the result is 10,485,760.
  return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(page);
}

RequestOutcome invalid_params_error(std::string message) {
  return RequestOutcome::failure(lsp_runtime::invalid_params_code, std::move(message));
}

// Turns the params text into a typed record or an invalid-params outcome. Absent params are read
// as JSON null, and text that does not parse is also handed on as null, so in both cases the
// reader decides what to say and no parse exception escapes.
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
  // Does not wait: a state the check refuses is answered at once. The caller gets the same
  // snapshot that was checked, so a publication that lands afterwards cannot replace it halfway
  // through a request.
  StatePtr state = session.published_state();
  if (auto refusal = session::refuse_stale_publication(*state)) {
    return RequestOutcome::failure(refusal->code, std::move(refusal->message));
  }
  return state;
}

// The same on the blocking pool, where a request sent right after an edit
// waits for that edit's publication as the document requests do.
std::variant<StatePtr, RequestOutcome> fresh_state(const SessionHandle& session,
                                                  const lsp_runtime::CancellationToken& token) {
  return lsp_runtime::wait_for_current_publication(session, nullptr, token);
}

// Compares revisions against the current input, with the failed and cancelled cases first. With
// input 7, published 6 and failed 7 the answer is FailedRetained; testing the published revision
// first would report Updating for a build that has already ended.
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
  // Bigger wins when server_stats folds the sessions into one state: a project that is Updating
  // next to one that is FailedRetained gives FailedRetained.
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
  // Tested before the sources, so a failed input ends the wait even while the session still awaits
  // them.
  if (publication.failed_revision() == publication.input_revision()) return ClearWait::Settled;
  // Has to precede the publication test: until the rescan has admitted the sources, a publication
  // that matches the input does not yet count as the rebuilt one.
  if (state->diagnostic_readiness.awaits_sources()) return ClearWait::Waiting;
  if (publication.answers_current_input()) return ClearWait::Settled;
  // Neither running nor pending is reported as Idle and not as Settled, because work may be about
  // to be queued; clear_cache looks a second time before it gives up.
  const auto [running, pending] = session.analysis_activity();
  return running || pending ? ClearWait::Waiting : ClearWait::Idle;
}

// True when `VELMAR_LAYOUT_ENGINE` is exactly "legacy"; read at every call,
// so the answer follows the server's environment.
bool layout_engine_is_legacy() {
  // An unset variable, an empty one and "Legacy" with a capital all give false.
  const char* value = std::getenv("VELMAR_LAYOUT_ENGINE");
  return value != nullptr && std::string_view(value) == "legacy";
}

RequestOutcome internal_error(std::string message) {
  return RequestOutcome::failure(lsp_runtime::internal_error_code, std::move(message));
}

// Turns a writer's result into an outcome; a writer's error is the server's own failure, so it
// gets the internal code and not the invalid-params one.
template <class Json>
RequestOutcome written(const features::WriteResult<Json>& result) {
  if (const auto* error = std::get_if<features::WriteError>(&result)) return internal_error(error->message);
  // A string result is already JSON text. Calling dump on it would quote and escape it into a JSON
  // string literal.
  if constexpr (std::is_same_v<Json, std::string>) {
    return RequestOutcome::ok(std::get<std::string>(result));
  } else {
    return RequestOutcome::ok(std::get<Json>(result).dump());
  }
}

// Runs a request's job, answering a job that ends by an exception as one
// that did not complete: `kind` and the exception's text.
template <class Job>
auto run_job(std::string_view kind, Job&& job) -> decltype(job()) {
  // The job runs on the calling thread, so its lambda may capture the caller's locals by
  // reference. Its return type must be constructible from common::failure; a job that throws "bad
  // node" under the kind "draw worker did not complete: " yields "draw worker did not complete:
  // bad node".
  try {
    return job();
  } catch (const std::exception& error) {
    return common::failure(std::string(kind) + error.what());
  } catch (...) {
    return common::failure(std::string(kind) + "unknown failure");
  }
}

// Raises a generation's cancellation flag once the request's token is
// cancelled (`$/cancelRequest`, `exit`), for as long as it lives.
class CancelBridge {
 public:
  // A watcher thread polls the token, about every 2 ms, and copies a cancellation into the flag
  // that the generation looks at. The token is captured by reference and must outlive the bridge,
  // while the flag is shared and may outlive it.
  CancelBridge(const lsp_runtime::CancellationToken& token, generator_host::CancelFlag flag)
      : watcher_([&token, flag = std::move(flag)](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          while (!stop.stop_requested()) {
            if (token.is_cancelled()) {
              // The flag is set once and the thread ends; nothing here lowers it again, so each
              // run needs a new flag.
              flag->store(true, std::memory_order_release);
              return;
            }
            // The predicate is constantly false, so the wait ends after 2 ms or on a stop request.
            // Passing the stop token lets the destructor wake the thread at once instead of
            // sitting out the interval.
            wake.wait_for(lock, stop, std::chrono::milliseconds(2), [] { return false; });
          }
        }) {}

 private:
  // The destructor of jthread requests a stop and joins, so the watcher no longer touches the
  // token once the bridge is gone.
  std::jthread watcher_;
};

}  // namespace custom_requests_detail

using namespace custom_requests_detail;

// Holds the request bodies. It is stored as pointer to const and shared between calls, so a body
// that needs to change something does so through the sessions, the registry or the document
// service.
struct CustomRequestService::Impl {
  Inputs inputs;
  std::shared_ptr<const GeneratorService> generators;

  // Finds the session responsible for a document, with the optional project as a further hint to
  // the registry. A server without a registry gives the outside-projects refusal, so callers need
  // no null check of their own.
  std::variant<SessionHandle, RequestOutcome> session_for(const sysml_source::Url& document,
                                                          const std::optional<sysml_source::Url>& project) const {
    if (!inputs.registry) return invalid_params_error(std::string(session::kOutsideProjects));
    auto session = inputs.registry->project_for_document(document, project);
    if (!session) return invalid_params_error(session.error());
    return std::move(session).value();
  }

  // The current published state of the project holding `model_uri`, which
  // must be one of its documents.
  std::variant<StatePtr, RequestOutcome> resolve_model_uri(const std::string& model_uri,
                                                           const lsp_runtime::CancellationToken& token) const {
    // The steps run from cheap to costly: the URI is parsed and the session found before the wait
    // for a current publication, so a malformed URI is refused without waiting.
    auto parsed = sysml_source::Url::parse(model_uri);
    if (!parsed.url) return invalid_params_error("invalid model URI: " + parsed.error);
    auto session = session_for(*parsed.url, std::nullopt);
    if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
    auto state = fresh_state(std::get<SessionHandle>(session), token);
    if (auto* error = std::get_if<RequestOutcome>(&state)) return std::move(*error);
    const StatePtr& fresh = std::get<StatePtr>(state);
    // Finding a session does not prove that it holds the document. The test uses the snapshot that
    // is returned, so membership and publication belong to the same state.
    if (!fresh->editor_documents->contains(session::document_key(*parsed.url))) {
      return invalid_params_error("model URI is not part of the current workspace publication");
    }
    return fresh;
  }

  // The record of a call, then the publication of its model URI (the
  // published state itself is let go).
  template <class Record>
  std::variant<std::pair<Record, sysml_query::SharedPublication>, RequestOutcome> record_and_publication(
      const RequestCall& call, features::RecordResult<Record> (*reader)(const nlohmann::ordered_json&)) const {
    auto record = read_record(call.params, reader);
    if (auto* error = std::get_if<RequestOutcome>(&record)) return std::move(*error);
    auto state = resolve_model_uri(std::get<Record>(record).model_uri, call.token);
    if (auto* error = std::get_if<RequestOutcome>(&state)) return std::move(*error);
    // Copying the shared publication keeps just that part alive during the work that follows; the
    // surrounding state can be freed if the session publishes again meanwhile.
    sysml_query::SharedPublication publication = std::get<StatePtr>(state)->publication.publication();
    // The record is moved out last, since its model URI was still needed to find the state.
    return std::pair<Record, sysml_query::SharedPublication>{std::get<Record>(std::move(record)), std::move(publication)};
  }

  // From the params record just the model URI matters here, to find the publication; the catalogue
  // is then made from that publication alone.
  RequestOutcome diagram_views(const RequestCall& call) const {
    auto input = record_and_publication(call, &features::read_state_transition_views_params);
    if (auto* error = std::get_if<RequestOutcome>(&input)) return std::move(*error);
    const auto& publication = std::get<0>(input).second;
    auto result = run_job("diagram catalog worker did not complete: ",
                          [&] { return diagram_views_for_request(*generators, publication); });
    if (!result) return invalid_params_error(std::move(result).error());
    return RequestOutcome::ok(features::write_diagram_views_result(*result).dump());
  }

  RequestOutcome diagram(const RequestCall& call) const {
    auto input = record_and_publication(call, &features::read_diagram_params);
    if (auto* error = std::get_if<RequestOutcome>(&input)) return std::move(*error);
    // The bindings refer into input, which has to stay alive until the job is done; run_job
    // returns only after that.
    const auto& [params, publication] = std::get<0>(input);
    auto result = run_job("diagram worker did not complete: ", [&] {
      return diagram_for_request(*generators, publication, params.handle, params.expected_model_digest,
                                 params.expanded);
    });
    // A worker failure is answered as invalid params, while a failure to write the finished
    // diagram on the next line becomes an internal error.
    if (!result) return invalid_params_error(std::move(result).error());
    return written(features::write_diagram_result(*result));
  }

  // Follows the same path as diagram_views and reads the same params record; the worker and the
  // writer differ.
  RequestOutcome state_transition_views(const RequestCall& call) const {
    auto input = record_and_publication(call, &features::read_state_transition_views_params);
    if (auto* error = std::get_if<RequestOutcome>(&input)) return std::move(*error);
    const auto& publication = std::get<0>(input).second;
    auto result = run_job("state-transition catalog worker did not complete: ",
                          [&] { return state_transition_views_for_request(*generators, publication); });
    if (!result) return invalid_params_error(std::move(result).error());
    return RequestOutcome::ok(features::write_state_transition_views_result(*result).dump());
  }

  // Needs no session: the graph comes with the request. The model digest, view handle and
  // presentation revision are passed back unchanged, so the client can match the answer to what it
  // asked.
  RequestOutcome layout(const RequestCall& call) const {
    auto record = read_record(call.params, &features::read_layout_params);
    if (auto* error = std::get_if<RequestOutcome>(&record)) return std::move(*error);
    // Checked after the params are read, so malformed params are reported as such even when native
    // layout is disabled.
    if (layout_engine_is_legacy()) {
      return invalid_params_error("VELMAR_LAYOUT_ENGINE=legacy: native layout is disabled on this server");
    }
    auto& params = std::get<features::LayoutParams>(record);
    auto laid = run_job("layout worker did not complete: ", [&]() -> WorkResult<common::JsonValue> {
      // A fault found while reading the graph was kept in the record and is raised here, so it
      // gets the same wording as an error from the layout engine itself.
      if (params.graph_error) {
        return common::failure(diagram_layout::DiagramLayoutError::invalid_input(*params.graph_error).message());
      }
      auto result = diagram_layout::layout_dlk_json_graph(params.graph);
      if (!result) return common::failure(result.error().message());
      return std::move(result).value();
    });
    if (!laid) return invalid_params_error(std::move(laid).error());
    // The digest and handle are moved out of the record, which is fine only because the job has
    // finished and nothing reads them later.
    const features::LayoutResult result{std::move(params.model_digest), std::move(params.view_handle),
                                        params.presentation_revision, std::move(laid).value()};
    return RequestOutcome::ok(features::write_layout_result(result).dump());
  }

  // Draws a diagram product sent by the client into SVG text. Like layout it uses no session and
  // passes the digest, handle and revision back; unlike layout it has its own params reader that
  // works on the text.
  RequestOutcome draw(const RequestCall& call) const {
    // The params text is read once; the product is drawn from the value
    // read, never written back to text.
    auto record = features::read_draw_params_text(call.params.value_or("null"));
    if (auto* error = std::get_if<features::RecordError>(&record)) return invalid_params_error(std::move(error->message));
    if (layout_engine_is_legacy()) {
      return invalid_params_error(
          "VELMAR_LAYOUT_ENGINE=legacy: native drawing is disabled on this server; there is no client drawing "
          "fallback");
    }
    auto& params = std::get<features::DrawParams>(record);
    // Only a diagram product is drawn: any other value is the caller's
    // mistake, not an empty picture.
    if (params.product.kind() != common::JsonValue::Kind::Object || params.product.find("schemaVersion") == nullptr ||
        !params.product.find("schemaVersion")->is_number()) {
      return invalid_params_error("invalid diagram product: expected an object with a numeric `schemaVersion`");
    }
    auto drawn = run_job("draw worker did not complete: ", [&]() -> WorkResult<std::string> {
      // Passed on even when the request has no disclosure; it is then simply empty, with no
      // expanded nodes and no section states.
      diagram::DisclosureState disclosure;
      if (params.disclosure) {
        disclosure.expanded_node_ids = params.disclosure->expanded_node_ids;
        for (const features::SectionState& section : params.disclosure->section_states) {
          disclosure.section_states.push_back({section.node_id, section.section_key, section.expanded});
        }
      }
      // Without a scheme the light theme is used, and 960 by 640 are the fallback values given for
      // a missing width and height.
      auto svg = diagram::draw_svg_from_payload(
          diagram::read_view_payload(params.product), diagram::theme_for_scheme(params.color_scheme.value_or("light")),
          drawing_extent(params.width, 960.0), drawing_extent(params.height, 640.0), &disclosure,
          diagram::DrawLevelLimit{});
      if (!svg) return common::failure(svg.error().text());
      return std::move(svg).value();
    });
    if (!drawn) return invalid_params_error(std::move(drawn).error());
    const features::DrawResult result{std::move(params.model_digest), std::move(params.view_handle),
                                      params.presentation_revision, std::move(drawn).value()};
    return RequestOutcome::ok(features::write_draw_result(result).dump());
  }

  // Runs a generator sent as base64 against the publication of the model URI. It is the one body
  // that passes cancellation into its worker, through a flag made for this run.
  RequestOutcome generate(const RequestCall& call) const {
    auto input = record_and_publication(call, &features::read_generate_params);
    if (auto* error = std::get_if<RequestOutcome>(&input)) return std::move(*error);
    auto& [params, publication] = std::get<0>(input);
    auto bytes = decode_generator_base64(params.generator_base64);
    if (!bytes) return invalid_params_error(std::move(bytes).error());
    // Drops the encoded text before the run, as only the decoded bytes are needed from here on; 3
    // MiB of bytes take 4 MiB of base64.
    params.generator_base64 = std::string();
    const generator_host::CancelFlag cancel = generator_host::new_cancel_flag();
    auto result = run_job("generator worker did not complete: ", [&] {
      // Created inside the job, so the watcher is joined before run_job returns, also when the
      // generator throws.
      const CancelBridge bridge(call.token, cancel);
      return run_generate_request(*generators, *bytes, publication, params.args, params.expected_model_digest,
                                  cancel);
    });
    // Looked at before the result: a generation stopped by the flag may come back as a failure,
    // which would otherwise be answered as invalid params.
    if (call.token.is_cancelled()) return RequestOutcome::cancelled();
    if (!result) return invalid_params_error(std::move(result).error());
    return written(features::write_generate_result(*result));
  }

  // Answers with a diagram or with the reason there is none yet. Unlike the other diagram bodies
  // it reports an unavailable, failed, cancelled or updating project as a successful response of
  // that variant; error outcomes remain for bad params, a bad URI, an exception in the worker and
  // a result that cannot be written.
  RequestOutcome presentation(const RequestCall& call) const {
    using features::DiagramPresentationResult;
    namespace pub = sysml_resolution::publication;
    auto record = read_record(call.params, &features::read_diagram_presentation_params);
    if (auto* error = std::get_if<RequestOutcome>(&record)) return std::move(*error);
    const auto& params = std::get<features::DiagramPresentationParams>(record);
    const auto write = [](const DiagramPresentationResult& result) {
      return written(features::write_diagram_presentation_result(result));
    };
    auto parsed = sysml_source::Url::parse(params.project_uri);
    if (!parsed.url) return invalid_params_error("invalid project context URI: " + parsed.error);
    if (!inputs.registry) return write(features::PresentationUnavailable{std::string(session::kOutsideProjects)});
    auto found = inputs.registry->project_for_document(*parsed.url, std::nullopt);
    if (!found) return write(features::PresentationUnavailable{found.error()});
    const SessionHandle session = std::move(found).value();
    // Comes before the readiness test, so a request that is answered with Updating has still made
    // sure of the session's diagnostics task.
    if (auto documents = inputs.documents ? inputs.documents() : nullptr) documents->ensure_diagnostics_task(session);
    // Readiness, stamp and publication below are taken from this one snapshot; fetching the state
    // again for one of them could mix two versions.
    const StatePtr state = session.published_state();
    pub::PublicationReadiness readiness = pub::publication_readiness(
        state->publication, state->last_build_failure.get(), state->diagnostic_readiness.sources_admitted());
    switch (readiness.kind) {
      case pub::PublicationReadiness::Kind::Closed:
        return write(features::PresentationUnavailable{std::move(readiness.message)});
      case pub::PublicationReadiness::Kind::Failed:
        return write(features::PresentationFailed{std::move(readiness.version), std::move(readiness.message)});
      case pub::PublicationReadiness::Kind::BuildCancelled:
        return write(features::PresentationCancelled{std::move(readiness.version)});
      case pub::PublicationReadiness::Kind::Pending:
        return write(features::PresentationUpdating{std::move(readiness.version)});
      case pub::PublicationReadiness::Kind::Ready:
        break;
    }
    // The stamp is the pair `velmar/publicationChanged` names this state by.
    const pub::PublicationStamp stamp{state->publication.owner(), state->publication.publication_version()};
    const sysml_query::SharedPublication publication = state->publication.publication();
    // A placeholder, because the value is assigned inside the try block: it is either overwritten
    // by present_diagram or left behind by the return in the handler.
    WorkResult<DiagramPresentationResult> result = common::failure(std::string());
    // Does not go through run_job, which would turn the exception into an ordinary failure and so
    // into a PresentationFailed answer; here it becomes an internal error.
    try {
      result = present_diagram(*generators, publication, params, std::to_string(stamp.publication_version));
    } catch (const std::exception& error) {
      return internal_error(std::string("diagram worker failed: ") + error.what());
    }
    // An optional hook that runs between the work and the currency test, so a change it makes to
    // the session is noticed below.
    if (inputs.after_presentation_worker) inputs.after_presentation_worker();
    // Answered only for the state it was made from, of the same open session.
    auto again = inputs.registry->project_for_document(*parsed.url, std::nullopt);
    const bool same_session = again && again->same_session(session);
    const StatePtr now = session.published_state();
    if (!pub::stamp_is_current_and_ready(now->publication, now->last_build_failure.get(),
                                         now->diagnostic_readiness.sources_admitted(), stamp, same_session)) {
      return write(features::PresentationSuperseded{});
    }
    // Comes after the stamp test on purpose: a failure from an outdated publication is reported as
    // superseded and not as a failure of the current one.
    if (!result) {
      return write(features::PresentationFailed{std::to_string(now->publication.publication_version()),
                                                std::move(result).error()});
    }
    return write(*result);
  }

  // Inspects one feature in the current state of its project. Errors from parsing and from the
  // inspection carry their own codes, which are passed through instead of being replaced by the
  // invalid-params code.
  RequestOutcome feature_inspector(const RequestCall& call) const {
    // Dereferenced without a test; the params have gone through refuse_params in handle before a
    // body is called.
    const std::string_view text = *call.params;
    const nlohmann::json params = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    auto parsed = parse_feature_inspector_params(params.is_discarded() ? nlohmann::json() : params);
    if (auto* error = std::get_if<InspectorError>(&parsed)) return RequestOutcome::failure(error->code, error->message);
    const auto& request = std::get<FeatureInspectorRequest>(parsed);
    auto session = session_for(request.document, request.project);
    if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
    auto state = fresh_state(std::get<SessionHandle>(session), call.token);
    if (auto* error = std::get_if<RequestOutcome>(&state)) return std::move(*error);
    // The inspection takes the JSON params, not the parsed request; the request serves to choose
    // the session.
    auto answer = inspect_feature(*std::get<StatePtr>(state), params);
    if (auto* error = std::get_if<InspectorError>(&answer)) return RequestOutcome::failure(error->code, error->message);
    return RequestOutcome::ok(
        features::write_feature_inspector_result(std::get<features::SysmlFeatureInspectorResultDto>(answer)).dump());
  }

  // Sums up the process and its sessions without waiting for an analysis, so it also answers while
  // projects are still building. Without a registry the memory and uptime are still filled in.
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
        // Replaces the summary on a strictly higher precedence, so the order of the sessions does
        // not affect the final state.
        if (precedence(analysis) > precedence(stats.analysis.state)) stats.analysis.state = analysis;
        // Keeps the text of the first failed session that has one; later failures do not overwrite
        // it.
        if (analysis == features::SysmlAnalysisState::FailedRetained && !stats.analysis.failure &&
            state->last_build_failure) {
          stats.analysis.failure = sysml_resolution::publication::failure_text(*state->last_build_failure);
        }
        stats.analysis.active_jobs += running ? 1 : 0;
        stats.analysis.pending_jobs += pending ? 1 : 0;
        stats.caches.documents += state->editor_documents->size();
        stats.caches.symbol_tables += session::symbol_table_count(*state);
      }
    }
    return RequestOutcome::ok(features::write_server_stats(stats).dump());
  }

  // Clears the caches through the document service, then holds the answer back until the cleared
  // sessions have settled. Without a registry or a document service there is nothing to clear and
  // the untouched totals are returned.
  RequestOutcome clear_cache(const RequestCall& call) const {
    features::SysmlClearCacheResultDto totals;
    std::shared_ptr<lsp_runtime::DocumentService> documents = inputs.documents ? inputs.documents() : nullptr;
    if (!inputs.registry || !documents) return RequestOutcome::ok(features::write_clear_cache_result(totals).dump());
    const std::vector<lsp_runtime::DocumentService::ClearedSession> cleared = documents->clear_caches();
    for (const auto& entry : cleared) {
      // The counts come from the clearing itself, so what the sessions load again during the wait
      // does not change them.
      totals.documents += entry.counts.documents;
      totals.symbol_tables += entry.counts.symbol_tables;
    }
    // One wait for every session: it takes as long as the slowest one.
    for (const auto& entry : cleared) {
      std::optional<std::uint64_t> idle_at;  // the status version when it was last seen idle
      for (;;) {
        // Checked in each round, and a round waits at most 20 ms for a status change, so a
        // cancellation is noticed soon.
        if (call.token.is_cancelled()) return RequestOutcome::cancelled();
        // The version must be read before the session is examined. A change that happens in
        // between then makes wait_changed see a newer version; read afterwards, that change would
        // already be included and the wait would sit out its timeout.
        const auto [status, version] = entry.session.analysis_status()->get_versioned();
        const ClearWait wait = clear_wait_of(entry.session);
        if (wait == ClearWait::Settled) break;
        // Seen idle at version 12, the loop notes 12 and waits. Still idle at 12, it stops; idle
        // at 13, it notes 13 and looks once more.
        if (wait == ClearWait::Idle) {
          // Idle twice with no status change between: nothing is coming.
          if (idle_at == version) break;
          idle_at = version;
        } else {
          // Activity in between cancels the earlier sighting, so the two idle rounds have to
          // follow each other directly.
          idle_at.reset();
        }
        (void)entry.session.analysis_status()->wait_changed(version, std::chrono::milliseconds(20));
      }
    }
    return RequestOutcome::ok(features::write_clear_cache_result(totals).dump());
  }

  // Searches the library as seen by one project. The project comes from the params or, if they
  // name none, from the registry when it holds exactly one session.
  RequestOutcome library_search(const RequestCall& call) const {
    const std::string_view text = *call.params;
    const nlohmann::json params = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    auto read = features::read_library_search_params(params.is_discarded() ? nlohmann::json() : params);
    if (auto* error = std::get_if<features::RecordError>(&read)) return invalid_params_error(error->message);
    const auto& record = std::get<features::SysmlLibrarySearchParamsDto>(read);
    // Gives the variant a value to start with; both branches below assign it or return.
    std::variant<StatePtr, RequestOutcome> state = RequestOutcome{};
    if (!record.project_uri) {
      const std::vector<SessionHandle> sessions =
          inputs.registry ? inputs.registry->read_project_registry() : std::vector<SessionHandle>{};
      // No open project is refused with the same message as several, since neither case leaves one
      // clear choice.
      if (sessions.size() != 1) {
        return invalid_params_error("sysml/librarySearch requires project provenance in a multi-project workspace");
      }
      // Here and in the other branch the form without a token is used, so a stale state is refused
      // at once instead of being waited for.
      state = fresh_state(sessions.front());
    } else {
      auto parsed = sysml_source::Url::parse(*record.project_uri);
      if (!parsed.url) return invalid_params_error("invalid library-search project URI: " + parsed.error);
      auto session = session_for(*parsed.url, std::nullopt);
      if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
      state = fresh_state(std::get<SessionHandle>(session));
    }
    if (auto* error = std::get_if<RequestOutcome>(&state)) return std::move(*error);
    // The writer returns finished JSON text, so there is no dump call as in the other bodies.
    return RequestOutcome::ok(features::library_search_result_json(features::search_library(*std::get<StatePtr>(state), record)));
  }
};

CustomRequestService::CustomRequestService(Inputs inputs)
    : impl_([&] {
        // The generator service has to be built first, because the next line moves inputs away
        // along with its generator_runtime.
        auto generators = std::make_shared<const GeneratorService>(inputs.generator_runtime);
        return std::make_shared<const Impl>(Impl{std::move(inputs), std::move(generators)});
      }()) {}

// Dispatches one request. An unknown method is answered before its params are looked at, and the
// shape test from the method table runs before the body, so the bodies that dereference the params
// directly depend on this order.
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
  } else if (call.method == "velmar/diagramViews") {
    outcome = impl.diagram_views(call);
  } else if (call.method == "velmar/diagram") {
    outcome = impl.diagram(call);
  } else if (call.method == "velmar/stateTransitionViews") {
    outcome = impl.state_transition_views(call);
  } else if (call.method == "velmar/diagramPresentation") {
    outcome = impl.presentation(call);
  } else if (call.method == "velmar/layout") {
    outcome = impl.layout(call);
  } else if (call.method == "velmar/draw") {
    outcome = impl.draw(call);
  } else {
    // Reached by any method that the table knows and no branch above names. A method added to the
    // table needs its own branch, or it would run as a generate request.
    outcome = impl.generate(call);
  }
  // A request cancelled while its body ran answers -32800 (once); what the
  // body found is dropped.
  if (call.token.is_cancelled()) return RequestOutcome::cancelled();
  return outcome;
}

// Passes a request on to the registered extensions. It skips the method table and applies the
// raw-value shape to the params, which are dereferenced below.
RequestOutcome CustomRequestService::handle_extension(const RequestCall& call) const {
  if (auto refusal = refuse_params(ParamsShape::RawValue, call.params)) {
    return RequestOutcome::failure(refusal->code, std::move(refusal->message));
  }
  const ExtensionContext context{impl_->inputs.server_name, impl_->inputs.server_version};
  ExtensionAnswer answer = dispatch_extension_request(impl_->inputs.extensions, call.method, *call.params, context);
  // Takes precedence over the extension's answer, so a finished result is dropped once the request
  // has been cancelled.
  if (call.token.is_cancelled()) return RequestOutcome::cancelled();
  // The presence of a result decides between success and failure; the error code and message are
  // read only when there is none.
  if (answer.result) return RequestOutcome::ok(std::move(*answer.result));
  return RequestOutcome::failure(answer.error_code, std::move(answer.error_message));
}

}  // namespace velmar::lsp_server::custom
