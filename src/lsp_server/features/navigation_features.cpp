/*
 * Answers the server's navigation requests: definition, references, highlights, rename, code lens
 * and document links. Apart from code lens, the handlers read the request parameters, build a View
 * through view_of and put its publication, document name and position to the semantic queries. The
 * locations that come back carry publication handles, which are turned into URIs and JSON ranges
 * for the client. A document can thus go by three names, the publication's URI, the session key
 * and the client's URI, and the helpers near the top translate between them. Rename plans twice,
 * without and then with the new name, and returns its edits whole or not at all.
 */
#include "velmar/lsp_server/features/navigation_features.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/common/log.hpp"
#include "velmar/lsp_server/features/list_conversions.hpp"
#include "velmar/lsp_server/language_service/rename.hpp"
#include "velmar/lsp_server/language_service/symbol_entry_cache.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_query/navigation.hpp"
#include "velmar/sysml_query/editor_queries.hpp"
#include "velmar/workspace_engine/engine.hpp"
#include "feature_json.hpp"

namespace velmar::lsp_server::features {
// A named namespace: the server's sources may be compiled together.
namespace navigation_detail {

using lsp_runtime::FeatureAnswer;
using lsp_runtime::FeatureRequest;
using feature_json::params_of;
using lsp_runtime::RequestOutcome;
using nlohmann::json;
using nlohmann::ordered_json;
namespace pub = sysml_query;

constexpr std::string_view kTargetUnavailable = "A required rename target is unavailable";
constexpr std::string_view kTargetNotHeld = "A required rename target is unavailable; no edits were returned";
constexpr std::string_view kReadOnlyLibrary =
    "Rename requires changes to a configured read-only library; no edits were returned";

// Yields null for a missing key and also when the value is not an object, so lookups can be
// chained. The pointer refers into the given object, which has to outlive it.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Only an integer stored as unsigned passes; strings, fractions and negative numbers give none.
// The value is read as 64 bits so that the range test comes before the narrowing: 4294967295 is
// accepted, while 4294967296 gives none instead of wrapping to 0.
std::optional<std::uint32_t> unsigned_at(const json& object, std::string_view outer, std::string_view key) {
  const json* at = member(object, outer);
  const json* value = at == nullptr ? nullptr : member(*at, key);
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  const auto n = value->get<std::uint64_t>();
  if (n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// What a navigation request reads: the published state, its publication
// and the request document's URI as the publication names it.
struct View {
  // Both pointers are borrowed from the request's state, so a View is good only while that state
  // lives. view_of builds it and sets both, which is why the helpers dereference them without a
  // test.
  const session::SessionState* state = nullptr;
  const pub::SemanticPublication* publication = nullptr;
  std::string document;  // the publication's URI text of the request document
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

// The published document a publication URI names, and its key.
std::pair<std::string, const session::EditorDocument*> published_document(const session::SessionState& state,
                                                                          std::string_view uri) {
  // The text is tried as a key as it stands and then in the form document_key gives it, so either
  // spelling finds the entry. Callers test the second member for null; when set, it points into
  // the published map.
  const auto& documents = *state.published_documents;
  if (const auto found = documents.find(std::string(uri)); found != documents.end()) {
    return {found->first, &found->second};
  }
  if (const auto parsed = sysml_source::Url::try_parse(std::string(uri))) {
    std::string key = session::document_key(*parsed);
    if (const auto found = documents.find(key); found != documents.end()) return {found->first, &found->second};
  }
  return {std::string(), nullptr};
}

// The URI the client knows a published document by.
std::string client_uri_of(const std::string& key, const session::EditorDocument& entry) {
  // A document that is not open, or has no client URI recorded, goes out under its session key.
  return entry.open() && !entry.client_uri.empty() ? entry.client_uri : key;
}

// Gives none when any part a query needs is missing: state, publication, line, character, a URI
// that parses, or a document the publication knows. Handlers turn none into null or an empty list,
// not an error, so a request that comes before the first publication is answered quietly.
std::optional<View> view_of(const FeatureRequest& request, const json& params) {
  if (!request.state) return std::nullopt;
  const auto& publication = request.state->publication.publication();
  if (!publication) return std::nullopt;
  const auto line = unsigned_at(params, "position", "line");
  const auto character = unsigned_at(params, "position", "character");
  if (!line || !character) return std::nullopt;
  const auto uri = sysml_source::Url::try_parse(std::string(request.document_uri));
  if (!uri) return std::nullopt;
  const std::string key = session::document_key(*uri);
  const auto [found_key, entry] = published_document(*request.state, key);
  if (entry == nullptr) {
    // A library file the session builds from without holding it (opened
    // by a definition): the publication knows it by its URI.
    if (!sysml_resolution::publication::publication_find_document(*publication, key)) return std::nullopt;
    return View{request.state.get(), publication.get(), key, *line, *character};
  }
  View view{request.state.get(), publication.get(), entry->document.uri.as_str(), *line, *character};
  // The publication names the document by its source URI, else by its key.
  if (!sysml_resolution::publication::publication_find_document(*publication, view.document)) {
    // Later queries pass view.document to the publication, so the key is adopted only once the
    // publication has been seen to know it.
    if (!sysml_resolution::publication::publication_find_document(*publication, found_key)) return std::nullopt;
    view.document = found_key;
  }
  return view;
}

ordered_json position_json(std::uint32_t line, std::uint32_t character) {
  return {{"line", line}, {"character", character}};
}

ordered_json range_json(const pub::ElementLocation& l) {
  return {{"start", position_json(l.start_line, l.start_character)},
          {"end", position_json(l.end_line, l.end_character)}};
}

// A library file the session builds from without holding it as a
// document (the standard library, a configured library): the editor can
// still open it. A managed library's file cleared from disk since the
// build is installed again first (the build read the same content).
bool readable_file(const View& view, std::string_view uri) {
  const auto parsed = sysml_source::Url::try_parse(std::string(uri));
  if (!parsed || parsed->scheme() != "file") return false;
  const auto path = parsed->to_file_path();
  if (!path) return false;
  // With the error_code overload a failing file system check returns false instead of throwing,
  // and control goes on to the restore below.
  std::error_code error;
  if (std::filesystem::is_regular_file(*path, error)) return true;
  const auto& services = view.state->services;
  // Reached only when no regular file was found at the path, and the call may put one there.
  // Without services or an engine nothing can be restored, and the file counts as unreadable.
  return services && services->engine && workspace_engine::restore_managed_library_file(*services->engine, *path);
}

// The protocol location of a publication location: a published document by
// the URI its client knows, a library file by its own; none elsewhere.
std::optional<ordered_json> protocol_location(const View& view, const pub::ElementLocation& location) {
  // A document handle means something only within its publication, so it is resolved to a URI
  // first. Published documents are answered without touching the disk; other URIs have to pass
  // readable_file.
  const auto uri = pub::publication_document_uri(*view.publication, location.document);
  if (!uri) return std::nullopt;
  const auto [key, entry] = published_document(*view.state, *uri);
  if (entry != nullptr) return ordered_json{{"uri", client_uri_of(key, *entry)}, {"range", range_json(location)}};
  if (!readable_file(view, *uri)) return std::nullopt;
  return ordered_json{{"uri", std::string(*uri)}, {"range", range_json(location)}};
}

ordered_json protocol_locations(const View& view, const std::vector<pub::ElementLocation>& locations) {
  ordered_json out = ordered_json::array();
  // Locations that cannot be converted are dropped, so the result may be shorter than the input or
  // empty; the order is kept.
  for (const auto& location : locations) {
    if (auto converted = protocol_location(view, location)) out.push_back(std::move(*converted));
  }
  return out;
}

// The references of the one element at the cursor; empty for none or several.
std::vector<pub::ElementLocation> reference_locations(const View& view, bool include_declaration) {
  // A name with two possible targets gives an empty list, not the union of both reference sets.
  // The references are then looked up by the ordinal of the single target, not by position.
  const auto targets = pub::publication_reference_target_at(*view.publication, view.document, view.line, view.character);
  if (targets.size() != 1) return {};
  auto references = pub::publication_element_references(*view.publication, targets.front().ordinal, include_declaration);
  return references ? std::move(*references) : std::vector<pub::ElementLocation>{};
}

FeatureAnswer ok(const ordered_json& value) { return FeatureAnswer::of(RequestOutcome::ok(value.dump())); }
FeatureAnswer null_answer() { return FeatureAnswer::of(RequestOutcome::ok("null")); }

FeatureAnswer definition(const FeatureRequest& request) {
  const json params = params_of(request);
  const auto view = view_of(request, params);
  if (!view) return null_answer();
  std::vector<pub::ElementLocation> locations;
  for (const auto& target :
       pub::publication_reference_target_at(*view->publication, view->document, view->line, view->character)) {
    locations.push_back(target.location);
  }
  // The shape follows the number of locations left after conversion: none gives null, one a bare
  // location object, more an array. With two targets, one of them in an unreadable file, the
  // client gets the single object.
  ordered_json out = protocol_locations(*view, locations);
  if (out.empty()) return null_answer();
  if (out.size() == 1) return ok(out[0]);
  return ok(out);
}

FeatureAnswer references(const FeatureRequest& request) {
  const json params = params_of(request);
  const auto view = view_of(request, params);
  if (!view) return ok(ordered_json::array());
  // The declaration is left out unless the client sends a boolean true; a missing context or a
  // flag of another type counts as false.
  bool include = false;
  if (const json* context = member(params, "context")) {
    if (const json* flag = member(*context, "includeDeclaration"); flag != nullptr && flag->is_boolean()) {
      include = flag->get<bool>();
    }
  }
  return ok(protocol_locations(*view, reference_locations(*view, include)));
}

FeatureAnswer document_highlights(const FeatureRequest& request) {
  const json params = params_of(request);
  const auto view = view_of(request, params);
  if (!view) return ok(ordered_json::array());
  std::vector<ReferenceLocation> locations;
  // The declaration is highlighted along with the uses. The locations keep the publication's URIs
  // here, not the client's, because they are filtered against view->document, which is a
  // publication name too.
  for (const auto& location : reference_locations(*view, true)) {
    const auto uri = pub::publication_document_uri(*view->publication, location.document);
    if (!uri) continue;
    locations.push_back({std::string(*uri),
                         {location.start_line, location.start_character, location.end_line, location.end_character}});
  }
  ordered_json out = ordered_json::array();
  for (const DocumentHighlight& highlight : highlights_of_locations(std::move(locations), view->document)) {
    out.push_back({{"range", feature_json::range_json(highlight.range)}, {"kind", highlight.kind}});
  }
  return ok(out);
}

// Read-only documents: those under a library root of the session.
bool read_only(const session::SessionState& state, std::string_view uri) {
  const auto parsed = sysml_source::Url::try_parse(std::string(uri));
  if (!parsed) return false;
  const sysml_source::Url normalised = sysml_source::normalize_file_uri(*parsed);
  // Lying under either list of roots is enough. The roots are compared with the normalised URI,
  // and text that does not parse as a URI counts as not read-only.
  return session::uri_under_roots(normalised, state.configured_library_roots) ||
         session::uri_under_roots(normalised, state.library_roots);
}

FeatureAnswer refused(int code, std::string message) {
  return FeatureAnswer::of(RequestOutcome::failure(code, std::move(message)));
}

// The text of a published document as the publication reads it.
std::optional<std::string_view> publication_text(const View& view, sysml_resolution::index::DocumentHandle handle) {
  const auto& parses = view.publication->parsed_documents;
  // Handles count from 1 and 0 stands for no document, so handle 1 reads parses[0] and a handle
  // equal to parses.size() is the last one allowed. The text returned is a view into the parse,
  // not a copy.
  if (handle == 0 || handle > parses.size() || !parses[handle - 1]) return std::nullopt;
  return parses[handle - 1]->text();
}

// Whether the name at a location is written in quotes: the location holds
// the name inside them.
bool quoted_at(const View& view, const pub::ElementLocation& location) {
  const auto text = publication_text(view, location.document);
  if (!text) return false;
  // In the line part 'a b'; the name covers characters 6 to 9, its end exclusive. The bytes at 5
  // and 9 are both quotes, so it counts as quoted. The tests on begin and end come first and keep
  // both reads inside the text.
  const auto begin = language_service::position_to_byte_offset(*text, location.start_line, location.start_character);
  const auto end = language_service::position_to_byte_offset(*text, location.end_line, location.end_character);
  return begin && end && *begin > 0 && *end < text->size() && (*text)[*begin - 1] == '\'' && (*text)[*end] == '\'';
}

// The location widened over the quotes of a quoted name.
pub::ElementLocation with_quotes(pub::ElementLocation location) {
  // Call this only when quoted_at holds: a quote then stands directly before the name on the same
  // line, so start_character is at least 1 and the decrement cannot wrap. A range of 6 to 9
  // becomes 5 to 10.
  --location.start_character;
  ++location.end_character;
  return location;
}

// "`A::B`" of an element, or its declared name, for the messages.
std::string shown_name(const pub::SemanticPublication& publication, std::uint32_t ordinal) {
  // An empty qualified name is treated like a missing one. The backticks are part of the result,
  // and the conflict message in plan_refusal counts on them when it cuts a name short.
  if (auto qualified = pub::publication_element_qualified_name(publication, ordinal); qualified && !qualified->empty()) {
    return "`" + *qualified + "`";
  }
  const auto declared = pub::publication_element_declared_name(publication, ordinal);
  return "`" + std::string(declared ? *declared : std::string_view("(unnamed)")) + "`";
}

// The file name and line of a location, for the messages.
std::string shown_place(const View& view, const pub::ElementLocation& location) {
  std::string uri(pub::publication_document_uri(*view.publication, location.document).value_or(std::string_view()));
  const std::size_t slash = uri.rfind('/');
  if (slash != std::string::npos) uri.erase(0, slash + 1);
  if (const auto decoded = sysml_source::Url::try_parse("file:///" + uri); decoded && decoded->to_file_path()) {
    uri = decoded->to_file_path()->filename().string();
  }
  return uri + " line " + std::to_string(location.start_line + 1);
}

// Why the plan refuses, as the editor shows it; none for a position that
// names nothing renameable.
std::optional<FeatureAnswer> plan_refusal(const View& view, const pub::RenamePlan& plan) {
  // Found and Nothing both give no refusal, so a caller still has to look at plan.code before
  // using the plan. Trouble with the new name carries invalid_params_code; trouble with the
  // reference or the state of the model carries request_failed_code.
  switch (plan.code) {
    case pub::NavigationCode::Found:
    case pub::NavigationCode::Nothing:
      return std::nullopt;
    case pub::NavigationCode::Several: {
      std::string names;
      // Two candidates come out as `A::x`, `B::x`: the separator is added only once names holds
      // something.
      for (const auto& other : plan.others) names += (names.empty() ? "" : ", ") + shown_name(*view.publication, other.ordinal);
      return refused(lsp_runtime::request_failed_code,
                     "This name stands for several elements (" + names + "): rename one of them at its declaration.");
    }
    case pub::NavigationCode::Unsupported:
      return refused(lsp_runtime::request_failed_code,
                     "This reference is written in a form the analysis does not resolve, so it cannot be renamed.");
    case pub::NavigationCode::Incomplete:
      return refused(lsp_runtime::request_failed_code,
                     "The analysis of the model did not complete, so its references are not all known: rename is "
                     "unavailable until it does.");
    case pub::NavigationCode::Refused:
      // When the plan knows the place, the message points the user to it; otherwise the wording is
      // the same as for Incomplete.
      if (plan.unrepresented) {
        return refused(lsp_runtime::request_failed_code,
                       "The name also stands in text that does not parse (" + shown_place(view, *plan.unrepresented) +
                           "): an occurrence there would not be renamed. Fix that text first.");
      }
      return refused(lsp_runtime::request_failed_code,
                     "The analysis of the model did not complete, so its references are not all known: rename is "
                     "unavailable until it does.");
    case pub::NavigationCode::InvalidName:
      return refused(lsp_runtime::invalid_params_code, "The new name is not a valid name.");
    case pub::NavigationCode::Conflict: {
      // The message is built from the first conflicting element alone, so this case needs a plan
      // whose others is not empty.
      const auto& other = plan.others.front();
      const auto uri = pub::publication_document_uri(*view.publication, other.location.document);
      const bool library = uri && read_only(*view.state, *uri);
      const bool root = pub::publication_element_is_root(*view.publication, plan.ordinal);
      std::string where;
      if (root) {
        where = library ? "a root package of a library" : "another root element";
      } else {
        // The namespace both stand in: the other's qualified name without
        // its last segment.
        const std::string other_name = shown_name(*view.publication, other.ordinal);
        // For `A::B::x` the cut at the last separator leaves `A::B without its closing backtick,
        // which is added back. A name with no separator has no namespace to show and gets the
        // general wording.
        const std::size_t last = other_name.rfind("::");
        where = "another member of " +
                (last != std::string::npos ? other_name.substr(0, last) + "`" : std::string("its namespace"));
      }
      return refused(lsp_runtime::invalid_params_code, "The new name is already the name of " +
                                                           shown_name(*view.publication, other.ordinal) + ", " + where +
                                                           " (" + shown_place(view, other.location) + ").");
    }
  }
  return std::nullopt;
}

// A known element in a read-only document.
FeatureAnswer read_only_refusal(const View& view, std::uint32_t ordinal) {
  return refused(lsp_runtime::request_failed_code, shown_name(*view.publication, ordinal) +
                                                       " is declared in a read-only library and cannot be renamed.");
}

FeatureAnswer prepare_rename(const FeatureRequest& request) {
  const json params = params_of(request);
  const auto view = view_of(request, params);
  if (!view) return null_answer();
  // No name has been typed yet, so the plan is made with nullopt and settles only whether and
  // where a rename applies. Checks of the new name have to wait for the rename request.
  const pub::RenamePlan plan =
      pub::prepare_element_rename(*view->publication, view->document, view->line, view->character, std::nullopt);
  if (auto refusal = plan_refusal(*view, plan)) return std::move(*refusal);
  // Found without locations would be a rename with no edits, so it is answered like a position
  // that names nothing.
  if (plan.code != pub::NavigationCode::Found || plan.locations.empty()) return null_answer();
  // The rename would edit a read-only library: refused now, saying so.
  if (read_only(*view->state, view->document)) return read_only_refusal(*view, plan.ordinal);
  // The element can occur in documents other than the one at the cursor, and a single read-only
  // one among them is enough to stop the rename before the user types a name.
  for (const auto& location : plan.locations) {
    const auto uri = pub::publication_document_uri(*view->publication, location.document);
    if (uri && read_only(*view->state, *uri)) return read_only_refusal(*view, plan.ordinal);
  }
  // For a quoted name the range takes in the quotes, because rename replaces such an occurrence
  // together with them.
  return ok(range_json(quoted_at(*view, plan.range) ? with_quotes(plan.range) : plan.range));
}

FeatureAnswer rename(const FeatureRequest& request) {
  const json params = params_of(request);
  const auto view = view_of(request, params);
  if (!view) return null_answer();
  const json* name = member(params, "newName");
  if (name == nullptr || !name->is_string()) return refused(lsp_runtime::invalid_params_code, "The new name is missing.");
  // The element and the documents the rename edits, to read the name in
  // their dialects.
  const pub::RenamePlan located =
      pub::prepare_element_rename(*view->publication, view->document, view->line, view->character, std::nullopt);
  if (auto refusal = plan_refusal(*view, located)) return std::move(*refusal);
  // plan_refusal lets Nothing through, so it is sorted out here; past this line located describes
  // a known element.
  if (located.code != pub::NavigationCode::Found) return null_answer();
  if (read_only(*view->state, view->document)) return read_only_refusal(*view, located.ordinal);
  if (!located.locations.empty()) {
    // Only the first location is looked at here, which lets the refusal name the element before
    // the new name is read. The loop that builds the edits tests each location and refuses with
    // kReadOnlyLibrary.
    const auto first = pub::publication_document_uri(*view->publication, located.locations.front().document);
    if (first && read_only(*view->state, *first)) return read_only_refusal(*view, located.ordinal);
  }
  std::vector<sysml_parser::Dialect> dialects;
  for (const auto& location : located.locations) {
    const auto& parses = view->publication->parsed_documents;
    // A location without a parse adds no dialect but does not stop the rename. The search below
    // keeps each dialect in the list once, however many locations share it.
    if (location.document == 0 || location.document > parses.size() || !parses[location.document - 1]) continue;
    const sysml_parser::Dialect dialect = parses[location.document - 1]->dialect();
    if (std::find(dialects.begin(), dialects.end(), dialect) == dialects.end()) dialects.push_back(dialect);
  }
  // One name has to serve all the documents, so their dialects are passed together. The result is
  // either a refusal or a name, and the early return leaves only the name for std::get. new_name
  // refers into read, which therefore has to live until the edits are written.
  const auto read = language_service::read_rename_name(name->get<std::string>(), dialects);
  if (const auto* refusal = std::get_if<language_service::RenameNameRefusal>(&read)) {
    return refused(lsp_runtime::invalid_params_code, refusal->message);
  }
  const language_service::RenameName& new_name = std::get<language_service::RenameName>(read);
  // The second plan uses the name as read_rename_name returned it, not as typed, and can now
  // report a conflict. The edits come from this plan alone.
  const pub::RenamePlan plan =
      pub::prepare_element_rename(*view->publication, view->document, view->line, view->character, new_name.name);
  if (auto refusal = plan_refusal(*view, plan)) return std::move(*refusal);
  if (plan.code != pub::NavigationCode::Found) return null_answer();
  // Edits by client URI, each document's in the plan's order.
  std::map<std::string, std::pair<const session::EditorDocument*, ordered_json>> edits;
  for (const auto& location : plan.locations) {
    const auto uri = pub::publication_document_uri(*view->publication, location.document);
    // From here on a location that cannot be edited ends the request and discards the edits
    // gathered so far. Renaming in some documents only would leave references to a name that no
    // longer exists.
    if (!uri) return FeatureAnswer::of(RequestOutcome::failure(lsp_runtime::invalid_params_code, std::string(kTargetUnavailable)));
    // A library edit refuses the whole rename, also in a library file the
    // session does not hold as a document.
    if (read_only(*view->state, *uri)) {
      return FeatureAnswer::of(RequestOutcome::failure(lsp_runtime::invalid_params_code, std::string(kReadOnlyLibrary)));
    }
    const auto [key, entry] = published_document(*view->state, *uri);
    if (entry == nullptr) {
      return FeatureAnswer::of(RequestOutcome::failure(lsp_runtime::invalid_params_code, std::string(kTargetUnavailable)));
    }
    // Two sets of documents meet here: the key comes from the published ones, while the client URI
    // and version come from those the editor side holds. A document that is published but not held
    // refuses the rename.
    const auto& held = *view->state->editor_documents;
    const auto current = held.find(key);
    if (current == held.end()) {
      return FeatureAnswer::of(RequestOutcome::failure(lsp_runtime::invalid_params_code, std::string(kTargetNotHeld)));
    }
    auto& slot = edits[client_uri_of(key, current->second)];
    if (slot.first == nullptr) {
      slot.first = &current->second;
      slot.second = ordered_json::array();
    }
    // A quoted occurrence is written again whole, in quotes.
    const bool quoted = quoted_at(*view, location);
    // Range and text have to agree about the quotes. Widening only the range would lose them, and
    // adding them only to the text would double them.
    slot.second.push_back({{"range", range_json(quoted ? with_quotes(location) : location)},
                           {"newText", language_service::rename_text(new_name, quoted)}});
  }
  ordered_json out = ordered_json::object();
  // With nothing to edit the answer is an empty object, with neither changes nor documentChanges.
  if (edits.empty()) return ok(out);
  // Both forms carry the same edits: changes maps each URI to its array, while documentChanges is
  // a list whose entries also state a document version. The edit arrays are moved out, so edits is
  // spent afterwards.
  if (!request.config.versioned_document_changes) {
    ordered_json changes = ordered_json::object();
    for (auto& [uri, edit] : edits) changes[uri] = std::move(edit.second);
    out["changes"] = std::move(changes);
  } else {
    ordered_json document_changes = ordered_json::array();
    for (auto& [uri, edit] : edits) {
      const session::EditorDocument& entry = *edit.first;
      // The interval is read only after open() has held. A closed document, or an open one without
      // a version, gets a JSON null, which is what a default ordered_json holds.
      ordered_json version = entry.open() && entry.interval->version ? ordered_json(*entry.interval->version)
                                                                      : ordered_json();
      document_changes.push_back(
          {{"textDocument", {{"uri", uri}, {"version", std::move(version)}}}, {"edits", std::move(edit.second)}});
    }
    out["documentChanges"] = std::move(document_changes);
  }
  return ok(out);
}

// Feeds request_count in the log and nothing else. Being atomic, it gives concurrent requests
// distinct numbers.
std::atomic<std::uint64_t> code_lens_answers{0};

// The lenses of a document: none are offered. It counts the document's
// symbol entries (the session keeps them), and a count that took 10 ms or
// more is written to the performance log.
ordered_json build_code_lens(const FeatureRequest& request, const std::string& uri) {
  const auto started = std::chrono::steady_clock::now();
  std::size_t indexed = 0;
  // With nullptr as the other branch the conditional yields a new object, and binding it to a
  // const reference keeps it alive to the end of the function.
  const auto& publication = request.state ? request.state->publication.publication() : nullptr;
  if (publication && request.state->derived_document_data) {
    const std::size_t documents = pub::publication_document_count(*publication);
    for (std::size_t d = 0; d < documents; ++d) {
      // The index d counts from 0, as entries_of takes it, while handles count from 1, hence d +
      // 1. If no document has this URI, indexed stays 0.
      if (pub::publication_document_uri(*publication, static_cast<std::uint32_t>(d + 1)) != uri) continue;
      indexed += request.state->derived_document_data->entries_of(*publication, d)->size();
      break;
    }
  }
  const auto elapsed = feature_json::elapsed_ms(started);
  if (request.config.perf_logging_enabled && elapsed >= 10) {
    common::log_info("lsp_server::lsp_runtime::symbols",
                     "build_code_lens completed event=symbols:buildCodeLens uri={} indexed_symbols={} emitted_lenses=0 "
                     "elapsed_ms={}",
                     uri, indexed, elapsed);
  }
  return ordered_json::array();
}

// No lenses are offered: an empty list, or null with the switch off.
FeatureAnswer code_lenses(const FeatureRequest& request) {
  if (!request.config.code_lens_enabled) return null_answer();
  const auto started = std::chrono::steady_clock::now();
  const std::string uri = feature_json::normalised_uri_text(request.document_uri);
  const ordered_json lenses = build_code_lens(request, uri);
  const auto elapsed = feature_json::elapsed_ms(started);
  // fetch_add returns the value before the addition, so the first answer is logged as 1. Requests
  // that arrive with the switch off return earlier and are not counted.
  const std::uint64_t count = code_lens_answers.fetch_add(1) + 1;
  if (request.config.perf_logging_enabled) {
    common::log_info(feature_json::kFeaturesLogTarget,
                     "code lens request completed event=feature:codeLens uri={} lenses={} elapsed_ms={} request_count={}",
                     uri, lenses.size(), elapsed, count);
  }
  return ok(lenses);
}

// A link target a client can open: an absolute URI of a scheme it opens.
bool openable(std::string_view text) {
  // Parsing alone is not enough: a qualified name such as A::B could be read as a URI with the
  // scheme A, and the scheme test rules it out.
  const auto url = sysml_source::Url::try_parse(std::string(text));
  return url && (url->scheme() == "file" || url->scheme() == "http" || url->scheme() == "https");
}

// One link per import: its own target when that is a link, else the
// document that declares what the import names.
FeatureAnswer document_links(const FeatureRequest& request) {
  json params = params_of(request);
  // A link request has no position, but view_of gives none without one, so a dummy position is put
  // in. The literals have to be unsigned: a plain 0 is stored as a signed number, which
  // unsigned_at rejects.
  params["position"] = {{"line", 0u}, {"character", 0u}};
  const auto view = view_of(request, params);
  if (!view) return ok(ordered_json::array());
  // The parse the publication was built from: the imports' positions are its own.
  const std::uint32_t handle = sysml_resolution::publication::publication_find_document(*view->publication, view->document);
  const auto& parses = view->publication->parsed_documents;
  // The test for 0 comes first because handle - 1 would otherwise wrap to a huge index for a
  // document that was not found.
  const sysml_resolution::syntax::ParsedSource* parse =
      handle != 0 && handle - 1 < parses.size() && parses[handle - 1] ? parses[handle - 1].get() : nullptr;
  // If the publication has no parse for the document, the one kept with the published document
  // stands in; with neither, the answer is an empty list.
  if (parse == nullptr) {
    const auto [key, entry] = published_document(*view->state, view->document);
    if (entry != nullptr && entry->parsed) parse = entry->parsed.get();
  }
  if (parse == nullptr) return ok(ordered_json::array());
  ordered_json out = ordered_json::array();
  for (const auto& site : sysml_resolution::syntax::imports(*parse)) {
    if (openable(site.target)) {
      // The zeros at both ends fill fields of the location that range_json does not read; only the
      // four position values reach the client.
      out.push_back({{"range", range_json({0, site.target_range.start_line, site.target_range.start_character,
                                           site.target_range.end_line, site.target_range.end_character, 0})},
                     {"target", site.target},
                     {"tooltip", "Open import target"}});
      continue;
    }
    // The written target is the import's reference.
    const auto targets = pub::publication_reference_target_at(*view->publication, view->document,
                                                              site.target_range.start_line,
                                                              site.target_range.start_character);
    // An import that resolves to no element or to several gets no link; the remaining imports are
    // still listed.
    if (targets.size() != 1) continue;
    const auto uri = pub::publication_document_uri(*view->publication, targets.front().location.document);
    if (!uri) continue;
    const auto [key, entry] = published_document(*view->state, *uri);
    // A published document is linked by the URI its client knows, another one by the URI the
    // publication gives it.
    const std::string target = entry != nullptr ? client_uri_of(key, *entry) : std::string(*uri);
    if (!sysml_source::Url::try_parse(target)) continue;
    out.push_back({{"range", range_json({0, site.target_range.start_line, site.target_range.start_character,
                                         site.target_range.end_line, site.target_range.end_character, 0})},
                   {"target", target},
                   {"tooltip", "Open imported symbol"}});
  }
  return ok(out);
}

}  // namespace navigation_detail

// Ties each protocol method name to its handler. Assignment through the subscript replaces a
// handler already stored under that name, so the last registration wins.
void add_navigation_features(lsp_runtime::FeatureTable& table) {
  using namespace navigation_detail;
  table.features["textDocument/definition"] = definition;
  table.features["textDocument/references"] = references;
  table.features["textDocument/documentHighlight"] = document_highlights;
  table.features["textDocument/prepareRename"] = prepare_rename;
  table.features["textDocument/rename"] = rename;
  table.features["textDocument/codeLens"] = code_lenses;
  table.features["textDocument/documentLink"] = document_links;
}

}  // namespace velmar::lsp_server::features
