/*
 * Answers textDocument/codeAction requests with a JSON array of actions, or with null where the
 * state is absent, the URI does not parse or the document lies in a library. The document is
 * opened through open_service_document, which succeeds just where the published text equals the
 * editor's text, so edits planned on the model fit what the client shows. One fix-all action may
 * come first, then quick fixes built in a single pass over the client's diagnostics, and both
 * kinds turn their edits into JSON through workspace_edit. Fix-all plans go through a process-wide
 * cache keyed by model digest and document, and two counters record its hits and the fresh plans.
 */
#include "velmar/lsp_server/features/code_actions.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/lsp_server/language_service/code_actions.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_query/model_queries.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "feature_json.hpp"
#include "service_document.hpp"

namespace velmar::lsp_server::features {
// A named namespace: the server's sources may be compiled together.
namespace code_action_detail {

using language_service::CodeActionEdit;
using language_service::CodeActionProposal;
using language_service::ServiceDocument;
using lsp_runtime::FeatureAnswer;
using lsp_runtime::FeatureRequest;
using lsp_runtime::RequestOutcome;
using nlohmann::json;
using nlohmann::ordered_json;
namespace model = sysml_query;
namespace pub = sysml_query;

// A client asking for "source" or "source.fixAll" gets this kind too, since allows() matches whole
// dot-separated prefixes.
constexpr std::string_view kFixAllKind = "source.fixAll.velmar.imports";
constexpr std::string_view kQuickFixKind = "quickfix";
constexpr std::string_view kLibraryPathsTitle = "Configure SysML library paths";
constexpr std::string_view kLibraryPathsCommand = "sysml.library.managePaths";

// Both counters are statistics: relaxed order is enough, as no other data is published through
// them and the cache has its own mutex.
std::atomic<std::uint64_t> cache_hits{0};
std::atomic<std::uint64_t> planned{0};

// The fix-all of the last few (model digest, document) pairs.
struct CachedFixAll {
  // The digest stands for the model, so an entry stops matching once the model changes. Old
  // entries are not removed; they age out at the end of the list.
  sysml_source::Digest32 digest{};
  std::string uri;
  model::FixAllResult result;
};
// A list with the latest used entry first, scanned linearly because it holds at most 16. Both
// methods take the mutex, and find returns a copy, so a result stays valid after another thread
// has evicted its entry.
class FixAllCache {
 public:
  std::optional<model::FixAllResult> find(const sysml_source::Digest32& digest, std::string_view uri) {
    const std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->digest == digest && it->uri == uri) {
        // splice relinks the node without copying it, which makes the hit the front entry and the
        // last one to be evicted.
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().result;
      }
    }
    return std::nullopt;
  }
  void put(const sysml_source::Digest32& digest, std::string uri, model::FixAllResult result) {
    const std::lock_guard lock(mutex_);
    // The key is not looked up first. Two requests that miss on the same pair can each insert an
    // entry; find then meets the newer one first and the other drifts out.
    entries_.push_front({digest, std::move(uri), std::move(result)});
    while (entries_.size() > kEntries) entries_.pop_back();
  }

 private:
  static constexpr std::size_t kEntries = 16;
  std::mutex mutex_;
  std::list<CachedFixAll> entries_;
};
FixAllCache& fix_all_cache() {
  static FixAllCache cache;
  return cache;
}

// Returns null both for a missing key and for a value that is not an object, so lookups can be
// chained on unchecked client JSON. The pointer leads into `object` and is valid only while that
// lives unchanged.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A requested kind K allows A when A is K or starts with K and ".".
bool allows(const std::optional<std::vector<std::string>>& only, std::string_view kind) {
  // No list at all means every kind is wanted; an empty list allows none.
  if (!only) return true;
  for (const std::string& k : *only) {
    // "source.fixAll" has 13 characters and kind[13] of the fix-all kind is '.', so it matches;
    // "source.fix" has 10 and kind[10] is 'A', so it does not. The size test comes first to keep
    // the index in range.
    if (kind == k || (kind.size() > k.size() && kind.starts_with(k) && kind[k.size()] == '.')) return true;
  }
  return false;
}

using Opened = OpenedDocument;

ordered_json edit_json(const std::vector<CodeActionEdit>& edits) {
  ordered_json out = ordered_json::array();
  for (const CodeActionEdit& edit : edits) {
    out.push_back({{"range", feature_json::range_json(edit.range)}, {"newText", edit.new_text}});
  }
  return out;
}

struct Target {
  std::string uri;  // as the request sent it
  // Stays empty for a document that is not open in the editor, and is then written as null.
  std::optional<std::int32_t> version;
  bool versioned = false;
};

ordered_json workspace_edit(const Target& target, const std::vector<CodeActionEdit>& edits) {
  // The "changes" form has no place for a version. Only "documentChanges" lets the client compare
  // the version the edits were made for with its own.
  if (!target.versioned) return {{"changes", {{target.uri, edit_json(edits)}}}};
  // A default-constructed ordered_json is the JSON null.
  const ordered_json version = target.version ? ordered_json(*target.version) : ordered_json();
  return {{"documentChanges", ordered_json::array({{{"textDocument", {{"uri", target.uri}, {"version", version}}},
                                                    {"edits", edit_json(edits)}}})}};
}

// The diagnostic is sent back as the client gave it, which lets the client attach the action to
// that problem.
ordered_json protocol_action(const CodeActionProposal& proposal, const Target& target, const json& diagnostic) {
  return {{"title", proposal.title},
          {"kind", kQuickFixKind},
          {"diagnostics", ordered_json::array({diagnostic})},
          {"edit", workspace_edit(target, proposal.edits)},
          {"isPreferred", proposal.preferred}};
}

// Carries a command in place of an edit, so it needs neither an opened document nor a position.
ordered_json library_paths_action(const json& diagnostic) {
  return {{"title", kLibraryPathsTitle},
          {"kind", kQuickFixKind},
          {"diagnostics", ordered_json::array({diagnostic})},
          {"command", {{"title", kLibraryPathsTitle}, {"command", kLibraryPathsCommand}}},
          {"isPreferred", false}};
}

// Each step passes a null on to the next, so the one test below covers a missing range, start,
// line or character. Negative and fractional numbers fail is_number_unsigned.
std::optional<std::pair<std::uint32_t, std::uint32_t>> range_start(const json& diagnostic) {
  const json* range = member(diagnostic, "range");
  const json* start = range == nullptr ? nullptr : member(*range, "start");
  const json* line = start == nullptr ? nullptr : member(*start, "line");
  const json* character = start == nullptr ? nullptr : member(*start, "character");
  if (line == nullptr || character == nullptr || !line->is_number_unsigned() || !character->is_number_unsigned()) {
    return std::nullopt;
  }
  const auto l = line->get<std::uint64_t>();
  const auto c = character->get<std::uint64_t>();
  if (l > UINT32_MAX || c > UINT32_MAX) return std::nullopt;
  return std::make_pair(static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(c));
}

// The options hold raw pointers to the request's token and, where there is one, the publication's
// root token. They must not be used after the request has ended.
model::ImportPlanOptions plan_options(const FeatureRequest& request) {
  model::ImportPlanOptions options;
  options.cancellation = &request.token;
  if (const auto& root = request.state->publication.root_token()) options.also_cancelled = root.get();
  return options;
}

// Gives none when the plan was cancelled, did not end with tag 0, found no imports or led to no
// edits; the caller then simply leaves the action out.
std::optional<ordered_json> fix_all_action(const FeatureRequest& request, const Opened& opened, const Target& target) {
  const auto& publication = *opened.document.publication;
  const auto digest = pub::publication_digest(publication);
  // The cache holds the planned imports and not the edits. Edits are built anew below from the
  // opened document and the target, so a hit still gets the current version and line ending.
  std::optional<model::FixAllResult> result = fix_all_cache().find(digest, opened.document.url);
  if (result) {
    cache_hits.fetch_add(1, std::memory_order_relaxed);
  } else {
    // The stratum is held for the length of the plans.
    const auto stratum = request.state->builder ? request.state->builder->current_stratum() : nullptr;
    model::ImportPlanOptions options = plan_options(request);
    options.seed = stratum ? sysml_resolution::pipeline::stratum_seed(*stratum) : nullptr;
    result = model::fix_all_missing_imports(publication, opened.document.url, options);
    planned.fetch_add(1, std::memory_order_relaxed);
    // Must stay ahead of the put: a plan cut short by cancellation would otherwise be served for
    // this digest later.
    if (request.token.is_cancelled()) return std::nullopt;
    // Everything is stored but a result with tag 5 and no completeness flags; that one is planned
    // again on the next request.
    if (result->tag != 5 || result->completeness_flags != 0) fix_all_cache().put(digest, opened.document.url, *result);
  }
  // Tested after the cache step, so a result that offers nothing is remembered as well and is not
  // planned on each request.
  if (result->tag != 0 || result->imports.empty()) return std::nullopt;
  auto edits = language_service::missing_import_edits(opened.document, *opened.parsed, result->imports);
  if (!edits || edits->empty()) return std::nullopt;
  ordered_json action = {{"title", language_service::fix_all_title(result->fixed.size(), result->remaining.size())},
                         {"kind", kFixAllKind},
                         {"edit", workspace_edit(target, *edits)},
                         {"isPreferred", false}};
  return action;
}

// The early exits answer null; once the target is built the answer is an array, even if empty.
FeatureAnswer code_actions(const FeatureRequest& request) {
  const auto null_answer = [] { return FeatureAnswer::of(RequestOutcome::ok("null")); };
  if (!request.state) return null_answer();
  const json params = feature_json::params_of(request);
  const auto parsed_uri = sysml_source::Url::try_parse(std::string(request.document_uri));
  if (!parsed_uri) return null_answer();
  // 1. Library documents get no actions.
  const sysml_source::Url normalised = sysml_source::normalize_file_uri(*parsed_uri);
  if (session::uri_under_roots(normalised, request.state->library_roots) ||
      session::uri_under_roots(normalised, request.state->configured_library_roots)) {
    return null_answer();
  }
  // 2. The document and its editor version.
  const std::string key = session::document_key(*parsed_uri);
  // Edits name the document by the URI the client sent, not the normalised one, so the client
  // finds its own document again.
  Target target{std::string(request.document_uri), std::nullopt, request.config.versioned_document_changes};
  bool open = false;
  if (const auto entry = request.state->editor_documents->find(key); entry != request.state->editor_documents->end()) {
    open = entry->second.open();
    // The interval is read only after open() has held.
    if (open) target.version = entry->second.interval->version;
  }
  // 3. The kinds asked for.
  const json* context = member(params, "context");
  std::optional<std::vector<std::string>> only;
  // An "only" that is not an array counts as absent and allows every kind. Entries that are not
  // strings are dropped, so an array of nothing else allows none.
  if (const json* kinds = context == nullptr ? nullptr : member(*context, "only"); kinds != nullptr && kinds->is_array()) {
    only.emplace();
    for (const json& kind : *kinds) {
      if (kind.is_string()) only->push_back(kind.get<std::string>());
    }
  }
  ordered_json actions = ordered_json::array();
  // May be none, for instance while the editor is ahead of the model. The fix-all and the
  // model-based quick fixes then drop out, but the library paths action is still offered.
  const std::optional<Opened> opened = open_service_document(*request.state, key);
  // 4. The fix-all, for a document open in the editor.
  if (open && opened && allows(only, kFixAllKind)) {
    if (auto action = fix_all_action(request, *opened, target)) actions.push_back(std::move(*action));
  }
  // 5-6. The quick fixes of the diagnostics, in the client's order.
  if (!allows(only, kQuickFixKind)) return FeatureAnswer::of(RequestOutcome::ok(actions.dump()));
  const json* diagnostics = context == nullptr ? nullptr : member(*context, "diagnostics");
  if (diagnostics == nullptr || !diagnostics->is_array()) return FeatureAnswer::of(RequestOutcome::ok(actions.dump()));
  for (const json& diagnostic : *diagnostics) {
    const json* code = member(diagnostic, "code");
    // The protocol also permits integer codes; the codes handled here are all strings.
    if (code == nullptr || !code->is_string()) continue;
    const std::string text = code->get<std::string>();
    if (text == "unresolved_type_reference" || text == "unresolved_specializes_reference" ||
        text == "ambiguous_reference") {
      const auto start = range_start(diagnostic);
      if (!opened || !start) continue;
      const auto fixes =
          model::reference_import_fixes(*opened->document.publication, opened->document.url, start->first, start->second);
      // One diagnostic can bring several actions, one for each proposal, all carrying that same
      // diagnostic.
      for (const auto& proposal : language_service::reference_repair_actions(opened->document, *opened->parsed, fixes)) {
        actions.push_back(protocol_action(proposal, target, diagnostic));
      }
    } else if (text == "implicit_redefinition_without_operator") {
      const auto start = range_start(diagnostic);
      if (!opened || !start) continue;
      const auto found = model::implicit_redefinition_at(*opened->document.publication, opened->document.url,
                                                         start->first, start->second);
      // found.name is used only after this test.
      if (found.kind != model::ImplicitRedefinition::Kind::Found) continue;
      actions.push_back(
          protocol_action(language_service::redefinition_action(opened->document, found.name.start()), target, diagnostic));
    } else if (text == "missing_library_context") {
      actions.push_back(library_paths_action(diagnostic));
    }
  }
  return FeatureAnswer::of(RequestOutcome::ok(actions.dump()));
}

}  // namespace code_action_detail

// Succeeds only if the document is both published and known to the editor side, and the model can
// find it. On success the publication and the parsed tree are set, so callers dereference them
// without a test.
std::optional<OpenedDocument> open_service_document(const session::SessionState& state, const std::string& key) {
  const auto& publication = state.publication.publication();
  if (!publication) return std::nullopt;
  const auto published = state.published_documents->find(key);
  const auto current = state.editor_documents->find(key);
  if (published == state.published_documents->end() || current == state.editor_documents->end()) return std::nullopt;
  // Model positions belong to the published text. One line typed at the top since then would put
  // each edit a line too high.
  if (published->second.document.text() != current->second.document.text()) return std::nullopt;
  OpenedDocument opened;
  opened.document.url = published->second.document.uri.as_str();
  // The publication may know the document by its URI or by its key. The name that was found is
  // kept in `url`, which later model queries pass on.
  if (!sysml_resolution::publication::publication_find_document(*publication, opened.document.url)) {
    if (!sysml_resolution::publication::publication_find_document(*publication, key)) return std::nullopt;
    opened.document.url = key;
  }
  opened.document.path_key = key;
  opened.document.text = std::string(published->second.document.text());
  const auto& entry = current->second;
  // The editor's own text, where it is kept, decides the line ending; otherwise the one recorded
  // with the document does.
  if (entry.editor_text) {
    opened.document.line_ending = std::string(language_service::document_line_ending(*entry.editor_text));
  } else {
    switch (entry.document.line_ending) {
      case sysml_source::LineEnding::CrLf:
        opened.document.line_ending = "\r\n";
        break;
      case sysml_source::LineEnding::Cr:
        opened.document.line_ending = "\r";
        break;
      case sysml_source::LineEnding::Lf:
        opened.document.line_ending = "\n";
        break;
    }
  }
  opened.document.publication = publication;
  opened.parsed = published->second.parsed;
  if (!opened.parsed) return std::nullopt;
  return opened;
}

void add_code_action_feature(lsp_runtime::FeatureTable& table) {
  table.features["textDocument/codeAction"] = code_action_detail::code_actions;
}

// The two loads are separate, so the pair is no exact snapshot while requests run. Cancelled plans
// count as planned too.
CodeActionCounters code_action_counters() noexcept {
  return {code_action_detail::cache_hits.load(std::memory_order_relaxed),
          code_action_detail::planned.load(std::memory_order_relaxed)};
}

}  // namespace velmar::lsp_server::features
