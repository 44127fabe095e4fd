/*
 * Answers the type hierarchy requests from the published semantic model, not from the text being
 * edited. prepare turns a cursor position into an item whose `data` holds the element's identity
 * and the digest of the publication it came from. related reads that data back, refuses it if the
 * publication has changed since, finds the element again and lists its direct supertypes or
 * subtypes as items of the same form, which the client can expand in turn. Nothing is remembered
 * between requests: the link from one to the next is the `data` the client sends back.
 */
#include "velmar/lsp_server/features/type_hierarchy.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "velmar/lsp_server/features/records.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_query/navigation.hpp"
#include "velmar/sysml_source/metaclass.hpp"
#include "velmar/sysml_source/source_identity.hpp"
#include "feature_json.hpp"

namespace velmar::lsp_server::features {
// A named namespace: the server's sources may be compiled together.
namespace type_hierarchy_detail {

using lsp_runtime::FeatureAnswer;
using lsp_runtime::FeatureRequest;
using feature_json::params_of;
using feature_json::range_json;
using lsp_runtime::RequestOutcome;
using nlohmann::json;
using nlohmann::ordered_json;
namespace pub = sysml_query;

// Three distinct failures of related: no `data` at all, `data` that cannot be read as an identity,
// and a readable identity that the current publication does not contain.
constexpr std::string_view kMissingIdentity = "Missing hierarchy identity";
constexpr std::string_view kInvalidIdentity = "Invalid hierarchy identity";
constexpr std::string_view kUnknownIdentity = "Unknown hierarchy identity";

// Used both when an item is written and when it comes back. The two texts are compared for
// equality, so both sides must go through this one function.
std::string publication_digest_text(const pub::SemanticPublication& publication) {
  std::string text;
  sysml_source::fmt_digest(pub::publication_digest(publication), text);
  return text;
}

// The URI the client knows a document by: an open document's own spelling.
std::string client_uri(const session::SessionState& state, std::string_view uri) {
  const auto& documents = *state.published_documents;
  // Tried as given first; the document_key form is the second attempt, for a URI whose spelling
  // differs from the map's key. A URI that matches neither way is returned unchanged.
  auto found = documents.find(std::string(uri));
  if (found == documents.end()) {
    if (const auto parsed = sysml_source::Url::try_parse(std::string(uri))) {
      found = documents.find(session::document_key(*parsed));
    }
  }
  if (found == documents.end()) return std::string(uri);
  // A document that is not open, or has no client spelling recorded, is named by its map key.
  return found->second.open() && !found->second.client_uri.empty() ? found->second.client_uri : found->first;
}

// The item of an element; none when it cannot be addressed.
std::optional<ordered_json> hierarchy_item_for_element(const session::SessionState& state,
                                                       const pub::SemanticPublication& publication,
                                                       std::uint32_t ordinal) {
  const auto element = pub::element_of_ordinal(publication, ordinal);
  if (!element) return std::nullopt;
  const auto uri = pub::publication_document_uri(publication, pub::publication_element_document(publication, ordinal));
  // The URI is parsed only to test it; an element whose document has no valid URI is dropped,
  // since a client could not open it.
  if (!uri || !sysml_source::Url::try_parse(std::string(*uri))) return std::nullopt;
  const auto identity = pub::publication_element_identity(publication, ordinal);
  // Without an identity the item could not be expanded later, because related has nothing else to
  // find the element by.
  if (!identity) return std::nullopt;
  const auto range = pub::publication_element_range(publication, ordinal);
  if (!range) return std::nullopt;
  const auto name_range = pub::publication_element_name_range(publication, ordinal);
  const auto name = pub::publication_element_declared_name(publication, ordinal);
  const sysml_source::MetaclassKind metaclass = pub::publication_element_metaclass(publication, ordinal);
  ordered_json item;
  // An element without a declared name still gets an item, with an empty name.
  item["name"] = name ? std::string(*name) : std::string();
  // In the protocol's SymbolKind, 5 is a class. Every element is sent with it; the actual
  // metaclass is told in `detail`.
  item["kind"] = 5;
  // The bound is checked before kind_name is asked; a value outside it gives an empty detail.
  item["detail"] = metaclass < sysml_source::kMetaclassCount ? std::string(sysml_source::kind_name(metaclass)) : "";
  item["uri"] = client_uri(state, *uri);
  item["range"] = range_json(*range);
  // Falls back to the whole element when it has no name range, because the protocol requires a
  // selectionRange.
  item["selectionRange"] = range_json(name_range ? *name_range : *range);
  // The digest ties the identity to this publication; related compares it before it trusts the
  // identity.
  item["data"] = write_item_identity(ItemIdentity{*identity, publication_digest_text(publication)});
  // An identity that cannot be written (not UTF-8) gives no item.
  try {
    (void)item.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return item;
}

const session::EditorDocument* published_entry(const session::SessionState& state, std::string_view uri,
                                               std::string* key) {
  const auto parsed = sysml_source::Url::try_parse(std::string(uri));
  if (!parsed) return nullptr;
  *key = session::document_key(*parsed);
  // `key` is already written at this point, so a caller receives it even when the lookup fails. It
  // stays untouched only when the URI does not parse.
  const auto found = state.published_documents->find(*key);
  return found == state.published_documents->end() ? nullptr : &found->second;
}

FeatureAnswer prepare(const FeatureRequest& request) {
  const json params = params_of(request);
  const auto null_answer = FeatureAnswer::of(RequestOutcome::ok("null"));
  if (!request.state || !request.state->publication.publication()) return null_answer;
  const auto& publication = *request.state->publication.publication();
  const json* position = params.is_object() && params.contains("position") ? &params["position"] : nullptr;
  // The type checks come before the reads because get would throw on a value that is not a number.
  if (position == nullptr || !position->is_object() || !position->contains("line") ||
      !position->contains("character") || !(*position)["line"].is_number_unsigned() ||
      !(*position)["character"].is_number_unsigned()) {
    return null_answer;
  }
  const auto line = (*position)["line"].get<std::uint64_t>();
  const auto character = (*position)["character"].get<std::uint64_t>();
  if (line > UINT32_MAX || character > UINT32_MAX) return null_answer;
  std::string key;
  const session::EditorDocument* entry = published_entry(*request.state, request.document_uri, &key);
  if (entry == nullptr) return null_answer;
  std::string uri = entry->document.uri.as_str();
  // The publication may list the document under its own URI or under the session's key, so the key
  // is used when the first is not found.
  if (!sysml_resolution::publication::publication_find_document(publication, uri)) uri = key;
  const auto targets = pub::located_target_at_position(publication, uri, static_cast<std::uint32_t>(line),
                                                       static_cast<std::uint32_t>(character));
  if (targets.code != pub::NavigationCode::Found) return null_answer;
  // front() relies on Found coming with at least one target. Further targets are ignored, so the
  // answer holds one item at most.
  auto item = hierarchy_item_for_element(*request.state, publication, targets.targets.front().ordinal);
  if (!item) return null_answer;
  return FeatureAnswer::of(RequestOutcome::ok(ordered_json::array({std::move(*item)}).dump()));
}

FeatureAnswer related(const FeatureRequest& request, bool supertypes) {
  const json params = params_of(request);
  // Comes before the checks on the item, so without a publication even a request with no `data` is
  // answered with null and not with an error.
  if (!request.state || !request.state->publication.publication()) return FeatureAnswer::of(RequestOutcome::ok("null"));
  const auto& publication = *request.state->publication.publication();
  const json* item = params.is_object() && params.contains("item") ? &params["item"] : nullptr;
  const json* data = item != nullptr && item->is_object() && item->contains("data") ? &(*item)["data"] : nullptr;
  if (data == nullptr || data->is_null()) {
    return FeatureAnswer::of(RequestOutcome::failure(lsp_runtime::invalid_params_code, std::string(kMissingIdentity)));
  }
  const auto read = read_item_identity(*data);
  const auto* identity = std::get_if<ItemIdentity>(&read);
  if (identity == nullptr) {
    return FeatureAnswer::of(RequestOutcome::failure(lsp_runtime::invalid_params_code, std::string(kInvalidIdentity)));
  }
  // Checked before the lookup, so an item from an older publication is reported as modified
  // content, which a client can cure by preparing again, and not as an unknown identity.
  if (identity->publication != publication_digest_text(publication)) {
    return FeatureAnswer::of(
        RequestOutcome::failure(lsp_runtime::content_modified_code, std::string(session::kContentModifiedMessage)));
  }
  const std::uint32_t ordinal = pub::publication_find_element_by_identity(publication, identity->symbol);
  // Ordinal 0 stands for no element found.
  if (ordinal == 0) {
    return FeatureAnswer::of(RequestOutcome::failure(lsp_runtime::invalid_params_code, std::string(kUnknownIdentity)));
  }
  // One level only; the client asks again with a returned item to go further.
  const auto ordinals = supertypes ? pub::publication_direct_supertypes(publication, ordinal)
                                   : pub::publication_direct_subtypes(publication, ordinal);
  // No list at all is answered with null, while an empty list gives an empty array.
  if (!ordinals) return FeatureAnswer::of(RequestOutcome::ok("null"));
  ordered_json out = ordered_json::array();
  for (const std::uint32_t other : *ordinals) {
    // A related element that cannot be addressed is left out, and the others are still returned.
    if (auto made = hierarchy_item_for_element(*request.state, publication, other)) out.push_back(std::move(*made));
  }
  return FeatureAnswer::of(RequestOutcome::ok(out.dump()));
}

}  // namespace type_hierarchy_detail

void add_type_hierarchy_features(lsp_runtime::FeatureTable& table) {
  using namespace type_hierarchy_detail;
  table.features["textDocument/prepareTypeHierarchy"] = prepare;
  // Both directions share one handler and differ only in the flag bound here.
  table.features["typeHierarchy/supertypes"] = [](const FeatureRequest& request) { return related(request, true); };
  table.features["typeHierarchy/subtypes"] = [](const FeatureRequest& request) { return related(request, false); };
}

}  // namespace velmar::lsp_server::features
