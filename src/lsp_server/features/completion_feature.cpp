#include "velmar/lsp_server/features/completion_feature.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "velmar/common/json_value.hpp"
#include "velmar/common/unicode_case.hpp"
#include "velmar/lsp_server/features/records.hpp"
#include "velmar/lsp_server/language_service/hover.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/lsp_server/session/state.hpp"
#include "velmar/sysml_resolution/publication/visible_members.hpp"
#include "velmar/sysml_source/metaclass.hpp"
#include "feature_json.hpp"
#include "published_document.hpp"

namespace velmar::lsp_server::features {
// A named namespace: the server's sources may be compiled together.
namespace completion_feature_detail {

namespace ls = language_service;
namespace pub = sysml_resolution::publication;
using ls::CompletionCandidate;
using ls::CompletionContextKind;
using ls::CompletionEntry;
using lsp_runtime::FeatureAnswer;
using lsp_runtime::FeatureRequest;
using lsp_runtime::RequestOutcome;
using nlohmann::json;
using nlohmann::ordered_json;

// The cursor on its line: a character past the line's end is that end;
// none for a line past the last.
std::optional<ls::TextPosition> clamp_position(std::string_view text, std::uint32_t line, std::uint32_t character) {
  if (!ls::position_to_byte_offset(text, line, 0)) return std::nullopt;
  std::uint32_t at = std::min(character, ls::utf16_length(ls::line_text(text, line)));
  // Inside a surrogate pair: before it.
  if (at > 0 && !ls::position_to_byte_offset(text, line, at)) --at;
  return ls::TextPosition{line, at};
}

// The member candidates of the request.
// The members are kept in `kept`; each candidate names its own by
// position, and its documentation is written once the list is cut.
void member_candidates(const pub::SemanticPublication& publication, std::string_view document_uri,
                       ls::TextPosition at, const ls::CompletionContext& context,
                       const std::optional<std::string>& own_document, const sysml_resolution::syntax::TextRange& range,
                       std::vector<pub::VisibleMember>& kept, std::vector<CompletionCandidate>& out) {
  if (context.kind == CompletionContextKind::AfterWord) return;
  std::optional<std::string> qualifier;
  if (context.kind == CompletionContextKind::TypedDeclaration || context.kind == CompletionContextKind::QualifiedName ||
      context.kind == CompletionContextKind::MemberAccess) {
    qualifier = context.qualifier;
  }
  if (context.prefix.empty() && (context.kind == CompletionContextKind::LineStart ||
                                 context.kind == CompletionContextKind::AfterBrace ||
                                 context.kind == CompletionContextKind::Other)) {
    return;
  }
  if (qualifier) {
    while (!qualifier->empty() && qualifier->back() == ':') qualifier->pop_back();
    if (qualifier->empty()) qualifier.reset();
  }
  auto members = pub::publication_visible_members_at(publication, document_uri, at.line, at.character,
                                                     qualifier ? std::optional<std::string_view>(*qualifier)
                                                               : std::nullopt);
  if (!members) return;
  std::stable_sort(members->begin(), members->end(), [](const pub::VisibleMember& a, const pub::VisibleMember& b) {
    return pub::visible_member_rank(a) < pub::visible_member_rank(b);
  });
  members->erase(std::unique(members->begin(), members->end(),
                             [](const pub::VisibleMember& a, const pub::VisibleMember& b) {
                               return pub::visible_member_rank(a) == pub::visible_member_rank(b);
                             }),
                 members->end());
  const std::string prefix = common::unicode_lower(context.prefix);
  for (const pub::VisibleMember& member : *members) {
    const std::string_view name = pub::visible_member_name(member);
    if (!prefix.empty() && common::unicode_lower(name).find(prefix) == std::string::npos) continue;
    std::int32_t tier = ls::kMemberTier;
    if (qualifier) {
      tier = ls::kQualifiedMemberTier;
    } else if (own_document && pub::visible_member_document(member) == *own_document) {
      tier = ls::kDocumentMemberTier;
    }
    const sysml_source::MetaclassKind metaclass = pub::visible_member_declaration(member);
    const std::string keyword(ls::declaration_keyword_of_kind(metaclass));
    CompletionCandidate candidate;
    candidate.sort_label = std::string(name);
    CompletionEntry& entry = candidate.entry;
    entry.label = std::string(name);
    entry.detail = keyword;
    entry.filter_text = entry.label;
    entry.new_text = entry.label;
    entry.range = range;
    entry.resolve_detail = keyword;
    entry.member = static_cast<std::uint32_t>(kept.size());
    kept.push_back(member);
    const std::string_view kind =
        metaclass < sysml_source::kMetaclassCount ? sysml_source::kind_name(metaclass) : std::string_view();
    const auto owner = pub::visible_member_owner_name(member);
    entry.label_details = ls::CompletionLabelDetails{
        keyword + " - " + std::string(kind),
        std::string(owner ? *owner : pub::visible_member_document(member))};
    entry.preselect = false;
    entry.deprecated = false;
    entry.item_kind = ls::candidate_kind_of_metaclass(metaclass);
    candidate.tier = tier;
    candidate.metaclass = metaclass;
    out.push_back(std::move(candidate));
  }
}

std::optional<std::uint32_t> position_field(const json& params, const char* key) {
  if (!params.is_object() || !params.contains("position")) return std::nullopt;
  const json& position = params["position"];
  if (!position.is_object() || !position.contains(key) || !position[key].is_number_unsigned()) return std::nullopt;
  const auto value = position[key].get<std::uint64_t>();
  return value > UINT32_MAX ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
}

FeatureAnswer completion(const FeatureRequest& request) {
  const json params = feature_json::params_of(request);
  const auto line = position_field(params, "line");
  const auto character = position_field(params, "character");
  if (!request.state || !line || !character) return FeatureAnswer::of(RequestOutcome::ok("null"));
  const CompletionOptions options{request.config.completion_snippet_support,
                                  request.config.completion_import_resolve};
  const auto list = completion_response(*request.state, request.document_uri, *line, *character, options);
  if (!list) return FeatureAnswer::of(RequestOutcome::ok("null"));
  return FeatureAnswer::of(RequestOutcome::ok(completion_list_json(*list)));
}

}  // namespace completion_feature_detail

std::optional<CompletionList> completion_response(const session::SessionState& state, std::string_view uri,
                                                  std::uint32_t line, std::uint32_t character,
                                                  const CompletionOptions& options) {
  namespace ls = language_service;
  namespace pub = sysml_resolution::publication;
  using namespace completion_feature_detail;
  const auto [key, published] = published_document::request_document(state, uri);
  if (published == nullptr) return std::nullopt;
  const std::string_view analysed = published->document.text();
  std::string_view current = analysed;
  if (const auto found = state.editor_documents->find(key); found != state.editor_documents->end()) {
    current = found->second.document.text();
  }
  const bool texts_equal = analysed == current;
  const auto clamped = clamp_position(current, line, character);
  if (!clamped) return std::nullopt;
  const ls::TextPosition cursor = *clamped;
  const ls::TextPosition mapped = ls::translate_position_to_base(analysed, current, cursor.line, cursor.character);
  const ls::CompletionContext context =
      ls::normalize_completion_context(ls::detect_completion_context(
          ls::line_prefix_to_position(current, cursor.line, cursor.character)));

  const auto& publication = state.publication.publication();
  const auto phase = state.publication.state();
  const bool published_once =
      phase == pub::PublicationSessionState::Current || phase == pub::PublicationSessionState::Stale;
  std::optional<std::string> document_uri;
  if (publication) document_uri = published_document::publication_uri(*publication, key, *published);
  std::optional<std::string> own_document;
  std::vector<std::string> preferred;
  if (published_once) {
    own_document = document_uri;
    if ((context.kind == CompletionContextKind::TypedDeclaration || context.kind == CompletionContextKind::QualifiedName ||
         context.kind == CompletionContextKind::MemberAccess) &&
        context.qualifier) {
      preferred.push_back(*context.qualifier);
    }
  }
  const auto range = ls::completion_replace_range(cursor.line, cursor.character, context.prefix);

  std::vector<CompletionCandidate> candidates;
  std::vector<pub::VisibleMember> members;
  if (options.snippet_support) ls::snippet_completions(context, range, candidates);
  ls::keyword_completions(context, range, candidates);
  if (publication && document_uri) {
    member_candidates(*publication, *document_uri, mapped, context, own_document, range, members, candidates);
  }
  ls::rank_completion_candidates(context, preferred, {}, candidates);
  CompletionList list;
  list.items = ls::order_completion_candidates(ls::dedupe_completion_candidates(std::move(candidates)));
  list.is_incomplete = !texts_equal || (publication && publication->completeness_flags != 0);
  if (list.items.size() > kCompletionItemLimit) {
    list.items.resize(kCompletionItemLimit);
    list.is_incomplete = true;
  }
  for (CompletionEntry& entry : list.items) {
    if (!entry.member) continue;
    entry.documentation = "**" + entry.label + "**\n\nQualified name: `" +
                          pub::visible_member_qualified_name(members[*entry.member]) + "`";
    entry.markdown = entry.documentation->find("```") != std::string::npos;
    entry.resolve_documentation = entry.documentation;
  }
  return list;
}

std::string completion_list_json(const CompletionList& list) {
  namespace ls = language_service;
  // Written as text: a list of a thousand items is written per keystroke.
  std::string out;
  out.reserve(64 + list.items.size() * 320);
  const auto key = [&](std::string_view name) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += name;
    out += "\":";
  };
  const auto text = [&](std::string_view name, std::string_view value) {
    key(name);
    common::append_json_string(out, value);
  };
  const auto position = [&](std::uint32_t line, std::uint32_t character) {
    out += "{\"line\":" + std::to_string(line) + ",\"character\":" + std::to_string(character) + "}";
  };
  out += "{\"isIncomplete\":";
  out += list.is_incomplete ? "true" : "false";
  out += ",\"items\":[";
  bool first = true;
  for (const ls::CompletionEntry& entry : list.items) {
    if (!first) out += ',';
    first = false;
    out += '{';
    text("label", entry.label);
    if (entry.detail) text("detail", *entry.detail);
    if (entry.sort_text) text("sortText", *entry.sort_text);
    if (entry.filter_text) text("filterText", *entry.filter_text);
    if (entry.label_details) {
      key("labelDetails");
      out += '{';
      if (entry.label_details->detail) text("detail", *entry.label_details->detail);
      if (entry.label_details->description) text("description", *entry.label_details->description);
      out += '}';
    }
    // The resolve brings documentation that the item's data carries.
    if (entry.documentation && !entry.resolve_documentation) {
      if (entry.markdown) {
        key("documentation");
        out += "{\"kind\":\"markdown\",\"value\":";
        common::append_json_string(out, *entry.documentation);
        out += '}';
      } else {
        text("documentation", *entry.documentation);
      }
    }
    if (entry.new_text) {
      key("textEdit");
      out += "{\"range\":{\"start\":";
      position(entry.range.start_line, entry.range.start_character);
      out += ",\"end\":";
      position(entry.range.end_line, entry.range.end_character);
      out += "},\"newText\":";
      common::append_json_string(out, *entry.new_text);
      out += '}';
    }
    if (const auto kind = ls::lsp_completion_item_kind(entry.item_kind)) {
      key("kind");
      out += std::to_string(*kind);
    }
    if (entry.snippet) {
      key("insertTextFormat");
      out += '2';
    }
    if (entry.deprecated) {
      key("deprecated");
      out += *entry.deprecated ? "true" : "false";
    }
    if (entry.preselect) {
      key("preselect");
      out += *entry.preselect ? "true" : "false";
    }
    if (entry.resolve_detail || entry.resolve_documentation) {
      key("data");
      out += "{\"velmarCompletion\":{\"detail\":";
      if (entry.resolve_detail) {
        common::append_json_string(out, *entry.resolve_detail);
      } else {
        out += "null";
      }
      out += ",\"documentation\":";
      if (entry.resolve_documentation) {
        common::append_json_string(out, *entry.resolve_documentation);
      } else {
        out += "null";
      }
      out += "}}";
    }
    out += '}';
  }
  out += "]}";
  return out;
}

void add_completion_feature(lsp_runtime::FeatureTable& table) {
  table.features["textDocument/completion"] = completion_feature_detail::completion;
}

}  // namespace velmar::lsp_server::features
