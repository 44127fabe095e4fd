/*
 * Answers the editor's feature requests from the sessions' published states. `handle` finds the
 * method's row in `method_rules`, and the row's gate picks the path: which state may answer,
 * whether to wait for a build, and whether the state is looked at again after the feature has run.
 * The features come from a table and produce the answer; this code decides whether it may still be
 * sent. It does so by comparing the state the feature was given with the one published afterwards,
 * which shows an edit or a new model that came in between.
 */
#include "requests.hpp"

#include <nlohmann/json.hpp>

#include <string.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "velmar/common/log.hpp"
#include "velmar/lsp_server/features/records.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/workspace_engine/publication.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using session::SessionHandle;
using session::SessionState;
using StatePtr = std::shared_ptr<const SessionState>;

constexpr std::string_view kRequestsTarget = "lsp_server::lsp_runtime::requests";
constexpr std::string_view kInvalidImportIdentity = "Invalid completion import identity";
constexpr std::string_view kSyntaxPending = "Source syntax is being updated";

// How long a request about the current publication waits for the build of
// the input it arrived after, and how often the wait looks at the request's
// cancellation.
constexpr std::chrono::milliseconds kPublicationWait{2000};
// 80 slices of 25 ms make up the 2000 ms, so a cancelled request is noticed after about one slice
// instead of at the end of the wait.
constexpr std::chrono::milliseconds kPublicationWaitSlice{25};

// How a body decides whether a state may answer.
enum class Gate : std::uint8_t {
  ProjectLookup,     // the last published state, any revision
  Current,           // the readiness rule
  Completion,        // lookup, blocking feature, strict or loose re-validation
  CompletionResolve, // import items: readiness rule, blocking feature, re-validation
  CodeAction,        // readiness rule, blocking feature, re-validation
  WorkspaceSymbol,   // every session's current publication
  Syntax,            // the newest parse: blocking feature, refused after a newer edit
};

// How one method is answered. The flags default to the common case, so a row names only what
// differs: `Gate::Current, true, false` is a method whose empty result is `[]` and that has no
// feature, so it answers `[]` once the gate lets it through.
struct MethodRule {
  std::string_view method;
  Gate gate;
  bool empty_list = false;      // the empty result is [] (else null)
  bool has_feature = true;      // false: always the empty result
  bool item_document = false;   // the document is the params' `item`'s (type hierarchy)
};

// Both the lookup of `handle` and the list from `feature_request_methods` read this table, so a
// new row is registered and answered together. The size must match the number of rows: a spare
// element would be a rule with an empty method name, and it would be registered too.
constexpr std::array<MethodRule, 24> method_rules = {{
    {"textDocument/completion", Gate::Completion},
    {"completionItem/resolve", Gate::CompletionResolve},
    {"textDocument/hover", Gate::Current},
    {"textDocument/definition", Gate::Current},
    {"textDocument/references", Gate::Current},
    {"textDocument/documentHighlight", Gate::Current},
    {"textDocument/documentLink", Gate::Current},
    {"textDocument/prepareRename", Gate::Current},
    {"textDocument/rename", Gate::Current},
    {"textDocument/prepareTypeHierarchy", Gate::Current},
    {"typeHierarchy/supertypes", Gate::Current, false, true, true},
    {"typeHierarchy/subtypes", Gate::Current, false, true, true},
    {"textDocument/codeLens", Gate::Current, true},
    // Tokens come from the newest parse, whatever the publication.
    {"textDocument/semanticTokens/full", Gate::Syntax},
    {"textDocument/semanticTokens/range", Gate::Syntax},
    {"textDocument/codeAction", Gate::CodeAction},
    {"textDocument/inlayHint", Gate::Current, true, false},
    {"textDocument/formatting", Gate::Syntax},
    {"textDocument/foldingRange", Gate::Syntax},
    {"textDocument/documentSymbol", Gate::Syntax},
    {"textDocument/selectionRange", Gate::Syntax},
    {"textDocument/signatureHelp", Gate::ProjectLookup, false, false},
    {"textDocument/linkedEditingRange", Gate::ProjectLookup, false, false},
    {"workspace/symbol", Gate::WorkspaceSymbol, true},
}};

// Compares the whole name; null means that this service does not answer the method.
const MethodRule* rule_of(std::string_view method) {
  for (const MethodRule& rule : method_rules) {
    if (rule.method == method) return &rule;
  }
  return nullptr;
}

RequestOutcome empty_result(const MethodRule& rule) { return RequestOutcome::ok(rule.empty_list ? "[]" : "null"); }

RequestOutcome content_modified() {
  return RequestOutcome::failure(content_modified_code, std::string(session::kContentModifiedMessage));
}

RequestOutcome invalid_params(std::string message) { return RequestOutcome::failure(invalid_params_code, std::move(message)); }

// Absent params and text that is not JSON both become a null value, so callers have one case to
// handle: looking up members in it finds nothing.
json parse_params(std::optional<std::string_view> params) {
  if (!params) return json();
  json value = json::parse(params->begin(), params->end(), nullptr, false);
  return value.is_discarded() ? json() : value;
}

// Null for a missing key and also for a value that is not an object, so lookups can be chained
// without testing the type at each level. The result points into `object` and must not outlive it.
const json* member_of(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Follows the keys inwards: `textDocument`, `uri` gives the URI text of an ordinary document
// request. A missing step, or a last value that is not a string, gives nullopt.
std::optional<std::string> string_at(const json& object, std::initializer_list<std::string_view> keys) {
  const json* at = &object;
  for (std::string_view key : keys) {
    at = member_of(*at, key);
    if (at == nullptr) return std::nullopt;
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

// A state, or the protocol error that answers instead.
using StateOrError = std::variant<StatePtr, RequestOutcome>;
using SessionOrError = std::variant<SessionHandle, RequestOutcome>;

// The result points into the state's map, so the caller has to hold the state for as long as it
// uses the entry.
const session::EditorDocument* entry_of(const SessionState& state, const std::string& key) {
  const auto found = state.editor_documents->find(key);
  return found == state.editor_documents->end() ? nullptr : &found->second;
}

// The document's editor entry is the same in both states: the same
// interval, version and stored text, or open in neither.
bool same_open_document(const SessionState& a, const SessionState& b, const std::string& key) {
  const session::EditorDocument* in_a = entry_of(a, key);
  const session::EditorDocument* in_b = entry_of(b, key);
  const bool open_a = in_a != nullptr && in_a->open();
  const bool open_b = in_b != nullptr && in_b->open();
  // An entry can exist without being open. A document open in neither state counts as unchanged,
  // whatever the entries hold.
  if (!open_a && !open_b) return true;
  if (open_a != open_b) return false;
  return in_a->interval->id == in_b->interval->id && in_a->interval->version == in_b->interval->version &&
         in_a->editor_text == in_b->editor_text && in_a->out_of_sync == in_b->out_of_sync;
}

bool same_model(const SessionState& a, const SessionState& b) {
  const auto& pa = a.publication.publication();
  const auto& pb = b.publication.publication();
  // The same publication object needs no digest. Two absent publications are equal here as well,
  // so the next test is left with the case of just one being absent.
  if (pa == pb) return true;
  if (!pa || !pb) return false;
  // Two builds that produced the same model count as the same, although they are different
  // publications.
  return workspace_engine::model_digest(*pa) == workspace_engine::model_digest(*pb);
}

// The strict comparison, for answers that hold good only while both the text and the model are
// what they were when the feature ran.
bool same_document_identity(const SessionState& a, const SessionState& b, const std::string& key) {
  return same_open_document(a, b, key) && same_model(a, b);
}

// What the editor holds of a document: its interval, version and digest
// (all empty for a document the session does not hold).
std::tuple<std::uint64_t, std::optional<std::int32_t>, sysml_source::ContentDigest> editor_hold(const SessionState& state,
                                                                                         const std::string& key) {
  const session::EditorDocument* entry = entry_of(state, key);
  if (entry == nullptr) return {};
  return {entry->interval ? entry->interval->id : 0, entry->interval ? entry->interval->version : std::nullopt,
          entry->document.digest};
}

// Whether a build of the session's input is still to come: its worker runs
// or holds a newer state, or the analysis was asked for and waits for the
// session's sources.
bool build_on_its_way(const SessionHandle& session) {
  const auto [running, pending] = session.analysis_activity();
  return running || pending || session.analysis_status()->get().kind == session::AnalysisStatus::Kind::Requested;
}

// Only an open entry counts: a closed or unknown document is not out of sync.
bool out_of_sync(const SessionState& state, const std::string& key) {
  const session::EditorDocument* entry = entry_of(state, key);
  return entry != nullptr && entry->open() && entry->out_of_sync;
}

// Whether a completion answer holds an item with additional text edits
// (a plain item list or a completion list).
bool has_additional_edits(std::string_view result) {
  // An answer whose text never names the member holds none: large lists
  // are not parsed again.
  // (memmem: a search by the needle's first byte stops at every quote.)
  constexpr std::string_view needle = "\"additionalTextEdits\"";
  // This is only a quick no. Text that does contain the name may have it deeper inside an item, so
  // it is parsed below to see whether an item itself has the member.
  if (::memmem(result.data(), result.size(), needle.data(), needle.size()) == nullptr) return false;
  const json value = json::parse(result.begin(), result.end(), nullptr, false);
  const json* items = value.is_array() ? &value : member_of(value, "items");
  if (items == nullptr || !items->is_array()) return false;
  return std::any_of(items->begin(), items->end(),
                     [](const json& item) { return member_of(item, "additionalTextEdits") != nullptr; });
}

// An item's import identity: absent, present and well formed (as the
// identity record reads it), or the error.
enum class ImportData : std::uint8_t { Absent, Present, Invalid };
// Follows `data`, `velmarCompletion`, `import`. A step missing at any level makes the item an
// ordinary one, `Absent`. An identity that is there but cannot be read is `Invalid`, so that it is
// refused and not treated as ordinary. `uri` is written only for `Present`.
ImportData import_data_of(const json& item, std::string& uri) {
  const json* data = member_of(item, "data");
  const json* completion = data == nullptr ? nullptr : member_of(*data, "velmarCompletion");
  const json* identity = completion == nullptr ? nullptr : member_of(*completion, "import");
  if (identity == nullptr) return ImportData::Absent;
  const auto record = features::read_import_resolve_data(*identity);
  const auto* read = std::get_if<features::ImportResolveData>(&record);
  if (read == nullptr) return ImportData::Invalid;
  uri = read->uri.as_str();
  return ImportData::Present;
}

// An ordinary item: its detail and documentation filled in from its data
// (fields it already has are kept).
std::string read_completion_resolve_data(std::optional<std::string_view> params) {
  // Ordered JSON, so the item goes back to the client with its members in the order they came.
  ordered_json item =
      params ? ordered_json::parse(params->begin(), params->end(), nullptr, false) : ordered_json::object();
  if (!item.is_object()) return "null";
  const auto data = item.find("data");
  if (data == item.end() || !data->is_object()) return item.dump();
  const auto completion = data->find("velmarCompletion");
  if (completion == data->end() || !completion->is_object()) return item.dump();
  // Copied first: adding members to the item moves its members.
  const ordered_json detail = completion->value("detail", ordered_json());
  const ordered_json documentation = completion->value("documentation", ordered_json());
  // A value that is not a string is left out, and the item goes back without that field.
  if (!item.contains("detail") && detail.is_string()) item["detail"] = detail;
  if (!item.contains("documentation") && documentation.is_string()) {
    item["documentation"] = {{"kind", "markdown"}, {"value", documentation}};
  }
  return item.dump();
}

// The sort key of one symbol: location URI, start line, start character, name.
using SymbolKey = std::tuple<std::string, std::int64_t, std::int64_t, std::string>;
SymbolKey symbol_key(const ordered_json& symbol) {
  SymbolKey key{};
  if (!symbol.is_object()) return key;
  if (const auto location = symbol.find("location"); location != symbol.end() && location->is_object()) {
    if (const auto uri = location->find("uri"); uri != location->end() && uri->is_string()) {
      std::get<0>(key) = uri->get<std::string>();
    }
    if (const auto range = location->find("range"); range != location->end() && range->is_object()) {
      if (const auto start = range->find("start"); start != range->end() && start->is_object()) {
        std::get<1>(key) = start->value("line", std::int64_t{0});
        std::get<2>(key) = start->value("character", std::int64_t{0});
      }
    }
  }
  if (const auto name = symbol.find("name"); name != symbol.end() && name->is_string()) {
    std::get<3>(key) = name->get<std::string>();
  }
  return key;
}

}  // namespace

// Returns the published state once the readiness rule accepts it, waiting while a build that may
// bring that about is on its way. Only the content-modified refusal is waited on; another error
// goes back at once. The refusal is returned after all when the 2000 ms are over, when no build is
// to come, or when the document has changed since the call. With a null `document_key` the rule is
// asked for the whole session and no document is watched for edits.
std::variant<std::shared_ptr<const session::SessionState>, RequestOutcome> wait_for_current_publication(
    const session::SessionHandle& session, const std::string* document_key, const CancellationToken& token) {
  const auto current = [&]() -> StateOrError {
    StatePtr state = session.published_state();
    auto refusal = document_key != nullptr ? session::refuse_stale_publication(*state, *document_key)
                                           : session::refuse_stale_publication(*state);
    if (refusal) return RequestOutcome::failure(refusal->code, std::move(refusal->message));
    return state;
  };
  using Hold = decltype(editor_hold(std::declval<const SessionState&>(), std::string()));
  const auto hold_now = [&]() -> Hold {
    return document_key != nullptr ? editor_hold(*session.published_state(), *document_key) : Hold{};
  };
  const auto deadline = std::chrono::steady_clock::now() + kPublicationWait;
  // What the editor held when the wait began. The request's positions refer to that text, so after
  // an edit there is no point in waiting on.
  const Hold hold = hold_now();
  const auto& cell = session.analysis_status();
  for (;;) {
    // Read before the state is examined, so that a change arriving between the two is one the wait
    // below can still notice and does not sleep through.
    const std::uint64_t seen = cell->version();
    StateOrError state = current();
    const auto* refused = std::get_if<RequestOutcome>(&state);
    if (refused == nullptr || !refused->error || refused->error->code != content_modified_code) return state;
    if (token.is_cancelled()) return RequestOutcome::cancelled();
    if (hold_now() != hold || !build_on_its_way(session)) return state;
    // The rest is cut to whole milliseconds for the wait, hence the 1 added there: 0.4 ms left
    // would otherwise be a wait of 0. The slice caps the other end, so with 2000 ms left one round
    // waits 25 ms.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return state;
    (void)cell->wait_changed(seen, std::min(std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                                                std::chrono::milliseconds(1),
                                            kPublicationWaitSlice));
  }
}

// Built on first use and kept. The views refer to the string literals of the table, so they stay
// valid.
const std::vector<std::string_view>& feature_request_methods() {
  static const std::vector<std::string_view> methods = [] {
    std::vector<std::string_view> names;
    for (const MethodRule& rule : method_rules) names.push_back(rule.method);
    return names;
  }();
  return methods;
}

// Nothing in here changes after construction, so requests running at the same time on the workers
// and the blocking pool share it without a lock.
struct RequestService::Impl {
  std::shared_ptr<session::ProjectRegistry> registry;
  ClientHandle client;
  ConfigSource config_source;
  std::shared_ptr<const FeatureTable> features;

  // Throws for a request that comes before `initialize`. Inside `run_blocking` the throw ends as
  // an internal error for that one request.
  std::shared_ptr<const RuntimeConfig> config() const {
    std::shared_ptr<const RuntimeConfig> config = config_source ? config_source() : nullptr;
    if (!config) throw std::logic_error("initialize precedes all other LSP requests");
    return config;
  }

  // Null when the rule says there is no feature and also when the table has none for the method;
  // `run_feature` then gives the method's empty result.
  const EditorFeature* feature(const MethodRule& rule) const {
    if (!rule.has_feature || !features) return nullptr;
    return features->find(rule.method);
  }

  // Finds the session a document belongs to. A missing URI, one that does not parse, a server
  // without sessions and a document the registry assigns to no project all end as invalid params,
  // so the callers pass a single kind of error on.
  SessionOrError lookup(const std::optional<std::string>& uri_text) const {
    if (!uri_text) return invalid_params("Invalid params: the request names no document");
    const auto uri = sysml_source::Url::try_parse(*uri_text);
    if (!uri || !registry) return invalid_params(std::string(session::kOutsideProjects));
    auto session = registry->project_for_document(*uri);
    if (!session) return invalid_params(session.error());
    return std::move(session).value();
  }

  // The readiness rule for a request about one document: when the current
  // input failed, a document unchanged since the publication in force is
  // answered from it.
  static StateOrError current(const SessionHandle& session, const std::string& key) {
    // The state that is tested is the one returned. Asking the session a second time could give a
    // newer state that the rule has not seen.
    StatePtr state = session.published_state();
    if (auto refusal = session::refuse_stale_publication(*state, key)) {
      return RequestOutcome::failure(refusal->code, std::move(refusal->message));
    }
    return state;
  }

  // Looks the session up again and does not wait. It serves the second look after a feature has
  // run, when an unfinished build means that the answer may already be outdated.
  StateOrError current_for(const std::optional<std::string>& uri_text) const {
    SessionOrError session = lookup(uri_text);
    if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
    return current(std::get<SessionHandle>(session), document_key_of(*uri_text));
  }

  // The waiting counterpart, for the first look: a request sent right after an edit gets the
  // chance to be answered from the build of that edit.
  StateOrError current_waiting_for(const std::optional<std::string>& uri_text, const CancellationToken& token) const {
    SessionOrError session = lookup(uri_text);
    if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
    const std::string key = document_key_of(*uri_text);
    return wait_for_current_publication(std::get<SessionHandle>(session), &key, token);
  }

  FeatureAnswer run_feature(const MethodRule& rule, const RequestCall& call, std::string_view uri, StatePtr state) const {
    const EditorFeature* found = feature(rule);
    if (found == nullptr) return FeatureAnswer::of(empty_result(rule));
    const auto runtime_config = config();
    const FeatureRequest request{call.method, call.params, uri, std::move(state), *runtime_config, call.token};
    return (*found)(request);
  }

  // A feature on the blocking pool: a throw is "Internal error", a cancel
  // while it ran the one "Request cancelled".
  std::optional<FeatureAnswer> run_blocking(const MethodRule& rule, const RequestCall& call, std::string_view uri,
                                            StatePtr state, RequestOutcome& refusal) const {
    // `refusal` is written on every path that returns nullopt and on no other, so callers return
    // it exactly when there is no answer.
    try {
      FeatureAnswer answer = run_feature(rule, call, uri, std::move(state));
      if (call.token.is_cancelled()) {
        refusal = RequestOutcome::cancelled();
        return std::nullopt;
      }
      return answer;
    } catch (const std::exception& error) {
      common::log_error(kRequestsTarget, "the feature of {} failed: {}", call.method, error.what());
    } catch (...) {
      common::log_error(kRequestsTarget, "the feature of {} failed", call.method);
    }
    // The client gets this fixed text; what was thrown goes to the log only.
    refusal = RequestOutcome::failure(internal_error_code, "Internal error");
    return std::nullopt;
  }

  // Debug lines reach the client's log only for semantic tokens and only with the setting on. The
  // method is tested first, so other methods do not ask for the configuration here.
  RequestOutcome finish(const MethodRule& rule, FeatureAnswer answer) const {
    if (rule.method.starts_with("textDocument/semanticTokens/") && config()->semantic_tokens_debug) {
      for (const std::string& line : answer.debug_lines) client.log_message(MessageType::Log, line);
    }
    return std::move(answer.outcome);
  }

  // The session is looked up even for a method without a feature, so a document outside the
  // projects is refused and does not get the empty result. Neither a wait nor the readiness rule
  // applies on this path.
  RequestOutcome project_lookup(const MethodRule& rule, const RequestCall& call, const std::optional<std::string>& uri) const {
    SessionOrError session = lookup(uri);
    if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
    if (!rule.has_feature) return empty_result(rule);
    StatePtr state = std::get<SessionHandle>(session).published_state();
    // Nothing is answered from a text the editor does not have.
    if (out_of_sync(*state, document_key_of(*uri))) return content_modified();
    return finish(rule, run_feature(rule, call, *uri, std::move(state)));
  }

  // A parse-only feature on the blocking pool: it answers from the newest
  // parse, waiting for the parse of the newest text when that is still
  // being made. An edit of the document that arrives meanwhile makes the
  // answer stale: "Source syntax is being updated".
  RequestOutcome syntax(const MethodRule& rule, const RequestCall& call, const std::optional<std::string>& uri) const {
    SessionOrError session = lookup(uri);
    if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
    if (!rule.has_feature) return empty_result(rule);
    const SessionHandle& handle = std::get<SessionHandle>(session);
    // Kept for the comparison after the run; the feature gets its own reference to the same state.
    const StatePtr before = handle.published_state();
    const std::string key = document_key_of(*uri);
    if (out_of_sync(*before, key)) return content_modified();
    RequestOutcome refusal;
    std::optional<FeatureAnswer> answer = run_blocking(rule, call, *uri, before, refusal);
    if (!answer) return refusal;
    // An error holds no positions that an edit could make stale, so it is passed on without the
    // second look.
    if (answer->outcome.error) return finish(rule, std::move(*answer));
    const StatePtr after = handle.published_state();
    const session::EditorDocument* was = entry_of(*before, key);
    const session::EditorDocument* now = entry_of(*after, key);
    // Equal pointers mean the very same entry, or a document unknown in both states, and need no
    // comparison. Otherwise a document that appeared, went away, got another digest or fell out of
    // sync makes the answer stale. A new version number with the same digest does not, which is
    // looser than `same_open_document`.
    if (was != now && (was == nullptr || now == nullptr || was->document.digest != now->document.digest ||
                       now->out_of_sync)) {
      return RequestOutcome::failure(content_modified_code, std::string(kSyntaxPending));
    }
    return finish(rule, std::move(*answer));
  }

  // Waits for a state that passes the readiness rule and runs the feature on it. There is no
  // second look afterwards: the answer belongs to the publication it was computed from.
  RequestOutcome current_publication(const MethodRule& rule, const RequestCall& call,
                                     const std::optional<std::string>& uri) const {
    StateOrError state = current_waiting_for(uri, call.token);
    if (auto* error = std::get_if<RequestOutcome>(&state)) return std::move(*error);
    if (!rule.has_feature) return empty_result(rule);
    StatePtr s = std::get<StatePtr>(std::move(state));
    if (out_of_sync(*s, document_key_of(*uri))) return content_modified();
    return finish(rule, run_feature(rule, call, *uri, std::move(s)));
  }

  // Answers from the last published state without waiting for a build. How much must be unchanged
  // afterwards depends on the answer: plain items need the same open document, while items with
  // additional edits need a state that passes the readiness rule and the same model as well.
  RequestOutcome completion(const MethodRule& rule, const RequestCall& call, const std::optional<std::string>& uri) const {
    SessionOrError session = lookup(uri);
    if (auto* error = std::get_if<RequestOutcome>(&session)) return std::move(*error);
    const StatePtr before = std::get<SessionHandle>(session).published_state();
    const std::string key = document_key_of(*uri);
    if (out_of_sync(*before, key)) return content_modified();
    RequestOutcome refusal;
    std::optional<FeatureAnswer> answer = run_blocking(rule, call, *uri, before, refusal);
    if (!answer) return refusal;
    if (answer->outcome.error) return std::move(answer->outcome);
    if (has_additional_edits(answer->outcome.result)) {
      // Edits elsewhere in the document: the model must be the same too.
      StateOrError after = current_for(uri);
      if (auto* error = std::get_if<RequestOutcome>(&after)) return std::move(*error);
      if (!same_document_identity(*before, *std::get<StatePtr>(after), key) || out_of_sync(*before, key)) {
        return content_modified();
      }
      return std::move(answer->outcome);
    }
    // Looked up again in case the document belongs to another session by now.
    SessionOrError again = lookup(uri);
    if (auto* error = std::get_if<RequestOutcome>(&again)) return std::move(*error);
    // A new model alone does not matter for plain items. If a build finishes during the run and
    // the document stays at version 7, the list is sent; an edit to version 8 makes it content
    // modified.
    if (!same_open_document(*before, *std::get<SessionHandle>(again).published_state(), key)) return content_modified();
    return std::move(answer->outcome);
  }

  // Only an item with an import identity needs a session; an ordinary one is completed from the
  // data it carries. The document comes from that identity, because the params of this request are
  // the item itself and have no `textDocument`.
  RequestOutcome completion_resolve(const MethodRule& rule, const RequestCall& call) const {
    const json item = parse_params(call.params);
    if (!item.is_object()) return invalid_params("Invalid params: expected a completion item");
    std::string uri;
    switch (import_data_of(item, uri)) {
      case ImportData::Invalid:
        return invalid_params(std::string(kInvalidImportIdentity));
      case ImportData::Absent:
        return RequestOutcome::ok(read_completion_resolve_data(call.params));
      case ImportData::Present:
        break;
    }
    StateOrError before = current_waiting_for(uri, call.token);
    if (auto* error = std::get_if<RequestOutcome>(&before)) return std::move(*error);
    const StatePtr s0 = std::get<StatePtr>(std::move(before));
    RequestOutcome refusal;
    std::optional<FeatureAnswer> answer = run_blocking(rule, call, uri, s0, refusal);
    if (!answer) return refusal;
    if (answer->outcome.error) return std::move(answer->outcome);
    // Not waited for: if an edit has started a new build meanwhile, the item is refused and the
    // client can ask again.
    StateOrError after = current_for(uri);
    if (auto* error = std::get_if<RequestOutcome>(&after)) return std::move(*error);
    // The item's import was worked out for one text and one model, so both must still be the same
    // when it is sent.
    if (!same_document_identity(*s0, *std::get<StatePtr>(after), document_key_of(uri))) return content_modified();
    return std::move(answer->outcome);
  }

  // Waits for readiness before the feature runs but not after it, so one request waits for at most
  // one build. The first state is kept, because the second look compares against it.
  RequestOutcome code_action(const MethodRule& rule, const RequestCall& call, const std::optional<std::string>& uri) const {
    StateOrError before = current_waiting_for(uri, call.token);
    if (auto* error = std::get_if<RequestOutcome>(&before)) return std::move(*error);
    const StatePtr s0 = std::get<StatePtr>(std::move(before));
    const std::string key = document_key_of(*uri);
    // Tested before the feature runs: actions computed from a text the editor does not have would
    // not fit its document.
    if (out_of_sync(*s0, key)) return content_modified();
    RequestOutcome refusal;
    std::optional<FeatureAnswer> answer = run_blocking(rule, call, *uri, s0, refusal);
    if (!answer) return refusal;
    if (answer->outcome.error) return std::move(answer->outcome);
    StateOrError after = current_for(uri);
    if (auto* error = std::get_if<RequestOutcome>(&after)) return std::move(*error);
    // A rebuild that leaves the model digest as it was passes; an edit that takes the document
    // from version 3 to 4 does not.
    if (!same_document_identity(*s0, *std::get<StatePtr>(after), key)) return content_modified();
    return std::move(answer->outcome);
  }

  // Asks the sessions one after another and joins their lists. A refusal or an error from one
  // session becomes the answer to the whole request, and what the earlier ones found is dropped.
  RequestOutcome workspace_symbol(const MethodRule& rule, const RequestCall& call) const {
    (void)config();
    if (!registry) return empty_result(rule);
    ordered_json symbols = ordered_json::array();
    for (const SessionHandle& session : registry->read_project_registry()) {
      // Each session gets its own wait of up to 2000 ms, so with three sessions all building, the
      // waits can add up to 6000 ms. There is no document here, so the rule covers the whole
      // session.
      StateOrError state = wait_for_current_publication(session, nullptr, call.token);
      if (auto* error = std::get_if<RequestOutcome>(&state)) return std::move(*error);
      FeatureAnswer answer = run_feature(rule, call, {}, std::get<StatePtr>(std::move(state)));
      if (answer.outcome.error) return std::move(answer.outcome);
      ordered_json found = ordered_json::parse(answer.outcome.result, nullptr, false);
      // A session that answers `null`, or anything else that is not a list, adds nothing and does
      // not stop the others.
      if (!found.is_array()) continue;
      for (auto& symbol : found) symbols.push_back(std::move(symbol));
    }
    if (symbols.size() > 1) {
      std::vector<std::pair<SymbolKey, ordered_json>> keyed;
      keyed.reserve(symbols.size());
      // The key is made once for each symbol and not at each comparison. `std::move` is only a
      // cast at this point, so `symbol_key` reads the symbol whole, whichever argument is
      // evaluated first.
      for (auto& symbol : symbols) keyed.emplace_back(symbol_key(symbol), std::move(symbol));
      // Stable, so symbols with equal keys stay in the order in which their sessions were asked.
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      symbols = ordered_json::array();
      for (auto& [key, symbol] : keyed) symbols.push_back(std::move(symbol));
    }
    return RequestOutcome::ok(symbols.dump());
  }

  // A request at a position of a document (a code action at its range's
  // start, selection ranges at their first position, the editor's primary
  // cursor) says where the editor's cursor is: the session may make ready
  // what a keystroke there needs.
  void note_cursor(std::string_view method, const json& params, const std::string& uri_text) const {
    const json* position = member_of(params, "position");
    // A `range` counts for code actions only. Other requests, such as the one for tokens of a
    // range, name a stretch of text that says nothing about the cursor.
    if (const json* range = member_of(params, "range"); position == nullptr && range != nullptr &&
                                                        method == "textDocument/codeAction") {
      position = member_of(*range, "start");
    }
    if (const json* positions = member_of(params, "positions");
        position == nullptr && positions != nullptr && positions->is_array() && !positions->empty() &&
        method == "textDocument/selectionRange") {
      position = &positions->front();
    }
    const json* line = position == nullptr ? nullptr : member_of(*position, "line");
    if (line == nullptr || !line->is_number_unsigned() || line->get<std::uint64_t>() > UINT32_MAX || !registry) return;
    const auto uri = sysml_source::Url::try_parse(uri_text);
    if (!uri) return;
    auto session = registry->project_for_document(*uri);
    if (!session) return;
    session.value().note_editor_line(session::document_key(*uri), line->get<std::uint32_t>());
  }

  // The raw text is the fallback for a URI that does not parse. The callers get here only after
  // `lookup` has accepted the same text.
  static std::string document_key_of(const std::string& uri_text) {
    const auto uri = sysml_source::Url::try_parse(uri_text);
    return uri ? session::document_key(*uri) : uri_text;
  }
};

RequestService::RequestService(std::shared_ptr<session::ProjectRegistry> registry, ClientHandle client,
                               ConfigSource config, std::shared_ptr<const FeatureTable> features)
    : impl_(std::make_shared<const Impl>(Impl{std::move(registry), std::move(client), std::move(config),
                                              std::move(features)})) {}

// True for every gate except `ProjectLookup`, since the others may wait for a build or run a
// blocking feature. The methods of that one gate have no feature and answer after a lookup, so a
// worker is enough. Giving one of them a feature would run it on a worker.
bool RequestService::runs_on_blocking_pool(std::string_view method) {
  const MethodRule* rule = rule_of(method);
  return rule != nullptr &&
         (rule->gate == Gate::Completion || rule->gate == Gate::CompletionResolve || rule->gate == Gate::CodeAction ||
          rule->gate == Gate::Syntax || rule->gate == Gate::Current || rule->gate == Gate::WorkspaceSymbol);
}

RequestOutcome RequestService::handle(const RequestCall& call) const {
  const MethodRule* rule = rule_of(call.method);
  if (rule == nullptr) return RequestOutcome::method_not_found();
  const Impl& impl = *impl_;
  // These two gates branch off before the document is read from the params: a symbol search covers
  // all sessions, and a completion item names its document inside its own data.
  if (rule->gate == Gate::WorkspaceSymbol) return impl.workspace_symbol(*rule, call);
  if (rule->gate == Gate::CompletionResolve) return impl.completion_resolve(*rule, call);
  const json params = parse_params(call.params);
  // Type hierarchy follow-ups carry the document in their item. A missing URI is not refused here;
  // each path below hands it to `lookup`, which does that.
  const std::optional<std::string> uri =
      rule->item_document ? string_at(params, {"item", "uri"}) : string_at(params, {"textDocument", "uri"});
  // Done before the gate, so the cursor is noted even when the request itself is then refused.
  if (uri) impl.note_cursor(call.method, params, *uri);
  switch (rule->gate) {
    case Gate::ProjectLookup:
      return impl.project_lookup(*rule, call, uri);
    case Gate::Syntax:
      return impl.syntax(*rule, call, uri);
    case Gate::Current:
      return impl.current_publication(*rule, call, uri);
    case Gate::Completion:
      return impl.completion(*rule, call, uri);
    case Gate::CodeAction:
      return impl.code_action(*rule, call, uri);
    // Both have returned above. They are listed so that the switch names every gate and a compiler
    // warning can point to a new one without a case.
    case Gate::CompletionResolve:
    case Gate::WorkspaceSymbol:
      break;
  }
  return RequestOutcome::method_not_found();
}

}  // namespace velmar::lsp_server::lsp_runtime
