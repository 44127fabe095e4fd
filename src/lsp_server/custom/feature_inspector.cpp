/*
 * Answers what lies at a cursor position in an open document: the element around it, what the name
 * under it refers to, and the kind and range of the text itself. The parameters are read first,
 * then the document is looked up among the editor's documents, then its project's publication is
 * queried, and last the parsed source is used to classify the selection. Semantic facts come from
 * the publication and the selection comes from the syntax, so a selection can still be answered
 * when there is no publication. The helpers turn numeric codes of the model into the texts of the
 * answer and share one read-only context for the length of a request.
 */
#include "velmar/lsp_server/custom/feature_inspector.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cmath>

#include "velmar/common/utf8.hpp"
#include "velmar/lsp_server/features/records.hpp"
#include "velmar/lsp_server/language_service/hover.hpp"
#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/sysml_query/model_queries.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_query/navigation.hpp"
#include "velmar/sysml_query/editor_queries.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::lsp_server::custom {
namespace inspector_detail {

using namespace features;
namespace pub = sysml_query;
namespace model = sysml_query;
namespace syntax = sysml_resolution::syntax;
using nlohmann::ordered_json;

// The first three texts go out with -32602, one for each way the parameters can fail after their
// record was read; the last goes out with -32801 when the open document has no parsed source.
constexpr std::string_view kExpectedDocument = "sysml/featureInspector: expected textDocument.uri";
constexpr std::string_view kInvalidUri = "sysml/featureInspector: invalid URI";
constexpr std::string_view kInvalidProject = "sysml/featureInspector: invalid projectUri";
constexpr std::string_view kSyntaxUpdating = "Source syntax is being updated";

// The role of each metaclass by name; the rest are "other".
constexpr std::array<std::string_view, 3> namespace_kinds = {"Namespace", "Package", "LibraryPackage"};
// A name found in no table is answered as "usage" by role_of, so a new definition metaclass has to
// be added here to be shown as one. "PartDefinition" gives "definition"; "PartUsage", listed
// nowhere, gives "usage".
constexpr std::array<std::string_view, 41> definition_kinds = {
    "PartDefinition", "AttributeDefinition", "EnumerationDefinition", "ItemDefinition", "PortDefinition",
    "ConjugatedPortDefinition", "OccurrenceDefinition", "ConnectionDefinition", "InterfaceDefinition",
    "AllocationDefinition", "FlowConnectionDefinition", "ActionDefinition", "StateDefinition",
    "CalculationDefinition", "ConstraintDefinition", "RequirementDefinition", "ConcernDefinition", "CaseDefinition",
    "AnalysisCaseDefinition", "VerificationCaseDefinition", "UseCaseDefinition", "ViewDefinition",
    "ViewpointDefinition", "RenderingDefinition", "MetadataDefinition", "Definition",
    // The generic Usage sits with the definitions.
    "Usage", "Type", "Classifier", "Class", "Structure", "Association", "AssociationStructure", "DataType",
    "Metaclass", "Behavior", "Function", "Predicate", "Interaction", "Multiplicity", "MultiplicityRange"};
// Several of these names end in "Usage" and have to be listed here, because the fallback of
// role_of would otherwise call them plain usages.
constexpr std::array<std::string_view, 15> relationship_kinds = {
    "ConnectionUsage", "InterfaceUsage", "AllocationUsage", "FlowConnectionUsage", "SuccessionFlowUsage",
    "SuccessionAsUsage", "SatisfyRequirementUsage", "BindingConnectorAsUsage", "Import", "Expose", "Alias",
    "Dependency", "Connector", "BindingConnector", "Succession"};
constexpr std::array<std::string_view, 4> other_kinds = {"AnnotatingElement", "Comment", "Documentation",
                                                         "TextualRepresentation"};

// The size is a template parameter so that tables of different lengths share one lookup. The match
// is exact and case-sensitive.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// No name stands in two tables, so the order of the tests does not affect the answer. The empty
// name, which type_name gives for an unknown metaclass, is tested explicitly to keep it out of the
// "usage" fallback.
std::string role_of(std::string_view kind) {
  if (listed(namespace_kinds, kind)) return "namespace";
  if (listed(definition_kinds, kind)) return "definition";
  if (listed(relationship_kinds, kind)) return "relationship";
  if (listed(other_kinds, kind) || kind.empty()) return "other";
  return "usage";
}

// The range test comes first so that kind_name is asked only about numbers below the metaclass
// count; other numbers give an empty name.
std::string type_name(std::uint8_t metaclass) {
  if (metaclass >= sysml_source::kMetaclassCount) return {};
  return std::string(sysml_source::kind_name(metaclass));
}

// Indexed by the modifier codes of the projection record, so the order is part of the contract:
// code 3 is "derived". inspect_element skips codes of 17 and above.
constexpr std::array<std::string_view, 17> modifier_names = {
    "abstract", "variation", "individual", "derived", "end",  "ref",    "constant", "event",    "standard",
    "all",      "composite", "portion",    "var",     "member", "parallel", "ordered", "nonunique"};

// Indexed by the outcome of a resolution: 1 is "resolved", 4 is "ambiguous". An entry inserted in
// the middle would rename the outcomes after it.
constexpr std::array<std::string_view, 6> resolution_statuses = {"notApplicable", "resolved",   "partial",
                                                                 "unresolved",    "ambiguous",  "unsupported"};
// Indexed by the reason of a failed evaluation. failure_kebab holds the same reasons in the same
// order for analyses, so the two tables have to change together.
constexpr std::array<std::string_view, 4> failure_reasons = {"divisionByZero", "typeMismatch", "unresolvedOperand",
                                                             "unsupportedUnitOperation"};
// Positions 0 to 6 carry the same meaning as the states 0 to 6 in evaluation_record.
// analysis_record uses them to say why an analysis has not settled.
constexpr std::array<std::string_view, 7> evaluation_kebab = {"not-applicable", "not-run",     "literal",   "evaluated",
                                                              "non-constant",   "cyclic",      "unsupported"};
constexpr std::array<std::string_view, 4> failure_kebab = {"division-by-zero", "type-mismatch", "unresolved-operand",
                                                           "unsupported-unit-operation"};

// Holds references and views and owns nothing, so the publication, the parsed source and the URI
// string have to outlive it. `text` belongs to one document only; ranges of elements in other
// documents must not be applied to it.
struct Context {
  const pub::SemanticPublication& publication;
  std::string_view text;  // the inspected document's text (LF line ends)
  const syntax::ParsedSource& parsed;
  std::string_view document_uri;  // as the publication names it
};

RangeDto range_dto(std::uint32_t sl, std::uint32_t sc, std::uint32_t el, std::uint32_t ec) {
  return RangeDto{{sl, sc}, {el, ec}};
}

// An unknown handle gives an empty URI rather than an error, so one unplaced element does not fail
// the whole answer.
std::string uri_of_document(const pub::SemanticPublication& publication, std::uint32_t handle) {
  const auto uri = pub::publication_document_uri(publication, handle);
  return uri ? std::string(*uri) : std::string();
}

// A reference is shallow: it follows neither owner nor relationships, so elements that refer to
// each other cannot make it recurse. Type, URI and range are filled only when the ordinal leads to
// an element with a summary; otherwise they keep their defaults and the id and names are empty if
// unknown.
SysmlFeatureInspectorElementRefDto element_ref(const Context& c, std::uint32_t ordinal) {
  SysmlFeatureInspectorElementRefDto ref;
  ref.id = pub::publication_element_identity(c.publication, ordinal).value_or("");
  if (const auto name = pub::publication_element_declared_name(c.publication, ordinal)) ref.name = std::string(*name);
  ref.qualified_name = pub::publication_element_qualified_name(c.publication, ordinal).value_or("");
  if (const auto e = pub::element_of_ordinal(c.publication, ordinal)) {
    if (const auto summary = pub::publication_element_summary(c.publication, *e)) {
      ref.type = type_name(summary->metaclass);
      ref.uri = uri_of_document(c.publication, summary->location.document);
      ref.range = range_dto(summary->range[0], summary->range[1], summary->range[2], summary->range[3]);
    }
  }
  return ref;
}

// An outcome beyond the table is reported as "unsupported". Targets and candidates keep the
// record's order and duplicates, and both lists are filled whatever the status says.
SysmlFeatureInspectorResolutionDto resolution_record(const Context& c, const model::ProjectedResolution& resolution) {
  SysmlFeatureInspectorResolutionDto out;
  out.status = resolution.outcome < resolution_statuses.size() ? std::string(resolution_statuses[resolution.outcome])
                                                                : "unsupported";
  for (const std::uint32_t target : resolution.targets) out.targets.push_back(element_ref(c, target));
  for (const std::uint32_t candidate : resolution.candidates) out.candidates.push_back(element_ref(c, candidate));
  return out;
}

// A model value as JSON text and its unit: reals that are not finite as
// the texts "NaN", "inf" and "-inf".
InspectorValue inspector_value(const sysml_resolution::evaluate::EvaluatedValue& value) {
  using Kind = sysml_resolution::evaluate::EvaluatedValue::Kind;
  InspectorValue out;
  switch (value.kind) {
    case Kind::Boolean:
      out.value = value.boolean ? "true" : "false";
      break;
    case Kind::Integer:
      out.value = std::to_string(value.integer);
      break;
    case Kind::Real:
      // NaN and the infinities are handled before the JSON library sees them, because JSON has no
      // such numbers and the library would write null.
      if (std::isnan(value.real)) {
        out.value = "\"NaN\"";
      } else if (std::isinf(value.real)) {
        out.value = value.real < 0 ? "\"-inf\"" : "\"inf\"";
      } else {
        // The library's number text keeps a real recognisable as one: 2.0 is written as "2.0",
        // while the integer 2 above becomes "2".
        out.value = ordered_json(value.real).dump();
      }
      break;
    case Kind::String:
      out.value.clear();
      // The value is JSON text, so a string is stored with its quotes and escapes. Text that is
      // not valid UTF-8 is converted with loss first, since JSON cannot carry the raw bytes.
      append_json_string(common::is_valid_utf8(value.text) ? value.text : common::lossy_utf8(value.text), out.value);
      break;
  }
  // Only the last entry of `units` is reported, and a value that is no quantity leaves the unit
  // unset.
  if (value.is_quantity()) out.unit = value.units.back();
  return out;
}

// Only states 2 and 3 carry a value. Any state above 6 counts as failed, and a reason beyond the
// table falls back to its last text, so the function has an answer for every input.
SysmlFeatureInspectorEvaluationDto evaluation_record(const model::ProjectedEvaluation& evaluation) {
  switch (evaluation.state) {
    case 0:
      return EvaluationNotApplicable{};
    case 1:
      return EvaluationNotRun{};
    case 2:
      return EvaluationLiteral{inspector_value(evaluation.value)};
    case 3:
      return EvaluationEvaluated{inspector_value(evaluation.value)};
    case 4:
      return EvaluationNonConstant{};
    case 5:
      return EvaluationCyclic{};
    case 6:
      return EvaluationUnsupported{};
    default:
      return EvaluationFailed{evaluation.reason < failure_reasons.size()
                                  ? std::string(failure_reasons[evaluation.reason])
                                  : std::string("unsupportedUnitOperation")};
  }
}

// Codes 8 to 11 are the analysis's own outcomes and are taken out first. The remaining codes below
// 7 are evaluation states that kept it from settling, and any other code is a failure described by
// `reason`. Code 5 gives "cyclic"; code 7 with reason 0 gives "division-by-zero".
SysmlFeatureInspectorAnalysisDto analysis_record(const model::ProjectedAnalysis& analysis) {
  switch (analysis.code) {
    case 8:
      return AnalysisNotApplicable{};
    case 9:
      return AnalysisNotRun{};
    case 10:
      return AnalysisVerdict{analysis.passed};
    case 11:
      return AnalysisComputed{inspector_value(analysis.value)};
    default:
      break;
  }
  if (analysis.code < evaluation_kebab.size()) return AnalysisUnsettled{std::string(evaluation_kebab[analysis.code])};
  return AnalysisUnsettled{analysis.reason < failure_kebab.size() ? std::string(failure_kebab[analysis.reason])
                                                                  : std::string("unsupported-unit-operation")};
}

// `value` is read only for code 1. Code 0 is the unbounded "*", and any other code is a bound
// without a number to show, written as an ellipsis.
std::string bound_text(const model::ProjectedBound& bound) {
  if (bound.code == 0) return "*";
  if (bound.code == 1) return std::to_string(bound.value);
  return "\xE2\x80\xA6";  // U+2026
}

// The declaration's text on one line: white space runs as one space, no
// trailing ";"; empty when the range does not convert.
std::string one_line(std::string_view text, const syntax::TextRange& range) {
  const auto start = language_service::position_to_byte_offset(text, range.start_line, range.start_character);
  const auto end = language_service::position_to_byte_offset(text, range.end_line, range.end_character);
  // Both offsets must exist, be in order and lie within the text; the subtraction below is
  // unsigned and would wrap for a reversed range.
  if (!start || !end || *end < *start || *end > text.size()) return {};
  const std::string_view slice = text.substr(*start, *end - *start);
  // Decoding needs valid UTF-8. The empty answer makes declaration_summary fall back to the kind
  // and name.
  if (!common::is_valid_utf8(slice)) return {};
  std::string out;
  // A space is only remembered here and written before the next visible character, so leading and
  // trailing white space never reach the output. "part  x :" followed by a line break and "  A ;"
  // becomes "part x : A ;", and the final trim leaves "part x : A".
  bool space = false;
  std::size_t i = 0;
  while (i < slice.size()) {
    const auto decoded = common::decode_utf8_at(slice, i);
    // The width is at least 1, so the loop advances even when the decoder reports no length.
    const std::size_t width = decoded.length == 0 ? 1 : decoded.length;
    if (common::is_white_space_code_point(decoded.code_point)) {
      space = !out.empty();
    } else {
      if (space) out.push_back(' ');
      space = false;
      out.append(slice.substr(i, width));
    }
    i += width;
  }
  while (!out.empty() && (out.back() == ';' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string declaration_summary(const Context& c, std::uint32_t ordinal, const std::string& kind,
                                const std::string& name, const std::optional<syntax::TextRange>& range,
                                std::string_view element_uri) {
  // `range` is the element's whole declaration already (the publication
  // places every element by it), so no syntax walk is needed to widen it.
  std::string summary;
  // The URI test matters because the context has the text of the inspected document only. The
  // range of an element declared elsewhere would cut unrelated text out of it.
  if (range && element_uri == c.document_uri) summary = one_line(c.text, *range);
  (void)ordinal;
  // Reached for elements of other documents and for ranges that give no text: kind "PartUsage" and
  // name "wheel" give "PartUsage wheel", and an unnamed element gives the kind alone.
  if (summary.empty()) {
    summary = kind;
    if (!name.empty()) summary += " " + name;
  }
  return summary;
}

// Joins the entries of form 0 in record order with a blank line between them. Entries without
// text, or with nothing left after trimming, add no separator, and if none remains the answer is
// unset rather than an empty string.
std::optional<std::string> documentation_of(const Context& c, const model::ElementProjectionRecord& record) {
  std::string joined;
  for (const model::DocumentationEntry& entry : record.documentation) {
    if (entry.form != 0) continue;
    const auto body = pub::publication_name_text(c.publication, entry.text);
    if (!body) continue;
    std::string_view text = *body;
    // The casts are needed because std::isspace is undefined for negative char values, which UTF-8
    // bytes can be.
    const auto trim = [](std::string_view t) {
      while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
      while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
      return t;
    };
    text = trim(text);
    if (text.starts_with("/*") && text.size() >= 4 && text.ends_with("*/")) text = trim(text.substr(2, text.size() - 4));
    if (text.empty()) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += text;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// Builds the full record of one element in two stages: identity, place and declaration from the
// summary, then everything semantic from the projection record. Related elements are added as
// shallow references, so the cost does not grow with the depth of the model around it.
SysmlFeatureInspectorElementDto inspect_element(const Context& c, const sysml_resolution::index::ElementSummary& summary) {
  SysmlFeatureInspectorElementDto out;
  const std::uint32_t ordinal = summary.ordinal;
  out.id = pub::publication_element_identity(c.publication, ordinal).value_or("");
  out.name = summary.name.value_or("");
  out.qualified_name = pub::publication_element_qualified_name(c.publication, ordinal).value_or("");
  out.type = type_name(summary.metaclass);
  out.role = role_of(out.type);
  out.uri = uri_of_document(c.publication, summary.location.document);
  // The whole declaration's range is preferred. Without it the summary's range is reported, but
  // declaration_summary receives the unset optional and uses the kind and name instead of that
  // range's text.
  const auto whole = pub::publication_element_range(c.publication, ordinal);
  out.range = whole ? range_dto(whole->start_line, whole->start_character, whole->end_line, whole->end_character)
                    : range_dto(summary.range[0], summary.range[1], summary.range[2], summary.range[3]);
  out.declaration = declaration_summary(c, ordinal, out.type, out.name, whole, out.uri);
  // Ordinal 0 stands for "no owner", so such an element gets no parent; the inherited features
  // below use the same convention.
  if (summary.owner != 0) out.parent = element_ref(c, summary.owner);
  // Both are set before the record is looked up, so that the early return still answers "not run"
  // for an element that has none.
  out.evaluation = EvaluationNotRun{};
  out.analysis = AnalysisNotRun{};
  // The element's record, made for this element alone.
  const std::optional<model::ElementProjectionRecord> found = model::element_projection_record(c.publication, ordinal);
  if (!found) return out;
  const model::ElementProjectionRecord& record = *found;
  out.documentation = documentation_of(c, record);
  if (record.multiplicity) {
    const std::string lower = bound_text(record.multiplicity->lower);
    const std::string upper = bound_text(record.multiplicity->upper);
    // Bounds are compared as texts: 1 and 1 give "1", 0 and unbounded give "0..*", and two
    // unbounded ends give "*".
    out.multiplicity = lower == upper ? lower : lower + ".." + upper;
  }
  // Any direction code other than 0, 1 or 2 leaves the direction unset.
  if (record.direction == 0) out.direction = "in";
  if (record.direction == 1) out.direction = "out";
  if (record.direction == 2) out.direction = "inout";
  for (const std::uint8_t code : record.modifiers) {
    if (code < modifier_names.size()) out.modifiers.emplace_back(modifier_names[code]);
  }
  // The portion is kept apart from the modifier codes in the publication but is listed as one more
  // modifier in the answer, after the coded ones.
  if (const auto portion = pub::publication_element_portion(c.publication, ordinal)) {
    out.modifiers.emplace_back(*portion);
  }
  out.evaluation = evaluation_record(record.evaluation);
  out.analysis = analysis_record(record.analysis);
  out.typing = resolution_record(c, record.typing);
  // Starts from the status of the element's own typing and is raised to "resolved" once there is
  // an effective type. An own typing of "notApplicable" with one effective type therefore ends as
  // "resolved" here, while `typing` keeps its status.
  out.effective_typing.status = out.typing.status;
  for (const model::EffectiveTypeEntry& type : record.effective_types) {
    out.effective_typing.targets.push_back(element_ref(c, type.type));
  }
  if (!out.effective_typing.targets.empty()) out.effective_typing.status = "resolved";
  out.specialization = resolution_record(c, record.specialization);
  out.subsetting = resolution_record(c, record.subsetting);
  out.redefinition = resolution_record(c, record.redefinition);
  // The features the element has in effect that another element declares.
  const auto effective = pub::publication_effective_features(c.publication, ordinal);
  for (const auto& feature : effective.features) {
    // Features the element declares itself, and those without an owner, are not inherited.
    if (feature.owner == ordinal || feature.owner == 0) continue;
    SysmlFeatureInspectorInheritedFeatureDto inherited;
    inherited.feature = element_ref(c, feature.ordinal);
    inherited.declared_in = element_ref(c, feature.owner);
    // Direct means that the declaring element is itself a specialization or typing target of this
    // one. With the single target 12, a feature owned by 12 is direct and one owned by 7 is not.
    // Ambiguous candidates do not count.
    inherited.is_direct = std::any_of(record.specialization.targets.begin(), record.specialization.targets.end(),
                                      [&](std::uint32_t t) { return t == feature.owner; }) ||
                          std::any_of(record.typing.targets.begin(), record.typing.targets.end(),
                                      [&](std::uint32_t t) { return t == feature.owner; });
    out.inherited_features.push_back(std::move(inherited));
  }
  for (const std::uint32_t metadata : record.metadata) out.metadata.push_back(element_ref(c, metadata));
  // One conversion serves both directions; the list an entry lands in tells which way it points,
  // and the element reference is the other end.
  const auto relationship = [&](const model::RelationshipEntry& entry) {
    return SysmlFeatureInspectorRelationshipDto{entry.kind, element_ref(c, entry.peer),
                                                entry.implied ? "implied" : "authored"};
  };
  for (const auto& entry : record.incoming) out.incoming_relationships.push_back(relationship(entry));
  for (const auto& entry : record.outgoing) out.outgoing_relationships.push_back(relationship(entry));
  return out;
}

// Optional sign, digits with an optional fraction and exponent, or the
// words inf, infinity and nan in any letter case.
bool parses_as_number(std::string_view text) {
  // Lowering the text first lets one comparison cover "NaN", "INF" and the exponent letter "E".
  std::string lower;
  for (char ch : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
  std::string_view t = lower;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  if (t == "inf" || t == "infinity" || t == "nan") return true;
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  // At least one digit is needed before or after the point, so "1." and ".5" pass while "", "+"
  // and "." do not.
  if (digits == 0) return false;
  if (i < t.size() && t[i] == 'e') {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exponent;
    // An exponent mark without digits, as in "1e" or "1e-", is not a number.
    if (exponent == 0) return false;
  }
  // The whole text has to be consumed, which rejects "1.2.3", "5m" and "1_000".
  return i == t.size();
}

// The numeral under the cursor (digits, ".", an exponent and its sign),
// which the name query does not give.
std::optional<std::pair<std::string, RangeDto>> numeral_at(std::string_view text, std::uint32_t line,
                                                           std::uint32_t character) {
  const std::string_view row = language_service::line_text(text, line);
  const auto line_start = language_service::position_to_byte_offset(text, line, 0);
  const auto at = language_service::position_to_byte_offset(text, line, character);
  if (!line_start || !at) return std::nullopt;
  // Counted in bytes, because the scan below indexes the row's bytes while the request's character
  // is an editor column.
  const std::size_t column = *at - *line_start;
  const auto part = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '_'; };
  // Widens from the cursor in both directions. A sign belongs to the word only right after "e" or
  // "E", so "a-3" is split at the minus. In "x = 1.5e-3;" with the cursor at column 10, behind the
  // "3", the start moves back to 4 and the end stays at 10, giving "1.5e-3".
  std::size_t begin = column;
  while (begin > 0 && (part(row[begin - 1]) ||
                       ((row[begin - 1] == '+' || row[begin - 1] == '-') && begin >= 2 &&
                        (row[begin - 2] == 'e' || row[begin - 2] == 'E')))) {
    --begin;
  }
  std::size_t end = column;
  while (end < row.size() &&
         (part(row[end]) || ((row[end] == '+' || row[end] == '-') && end > 0 && (row[end - 1] == 'e' || row[end - 1] == 'E')))) {
    ++end;
  }
  if (begin == end) return std::nullopt;
  const std::string word(row.substr(begin, end - begin));
  // The scan also takes letters and underscores, so the digit in "x_1" is judged with its whole
  // word and is not reported as a number.
  if (!parses_as_number(word)) return std::nullopt;
  // ASCII only, so byte columns are UTF-16 columns past the line's prefix.
  const std::uint32_t prefix = language_service::utf16_length(row.substr(0, begin));
  return std::pair{word, range_dto(line, prefix, line, prefix + static_cast<std::uint32_t>(end - begin))};
}

// Both ends are inclusive, so a cursor directly behind the last character of a name still counts
// as on it.
bool within(const syntax::TextRange& range, std::uint32_t line, std::uint32_t character) {
  const syntax::EditorPosition at{line, character};
  return range.start() <= at && at <= range.end();
}

// The publication may know the document by the editor's spelling of the URI or by the session key.
// The spelling that matched is returned, and later queries and URI comparisons have to use that
// one. Unset means the publication does not contain the document.
std::optional<std::string> publication_uri_of(const pub::SemanticPublication& publication,
                                              const session::EditorDocument& entry, const std::string& key) {
  for (const std::string& candidate : {entry.document.uri.as_str(), key}) {
    if (sysml_resolution::publication::publication_find_document(publication, candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace inspector_detail

using namespace inspector_detail;

// Every failure here is -32602. `textDocument.uri` wins over the plain `uri`, which is looked at
// only when there is no text document.
std::variant<FeatureInspectorRequest, InspectorError> parse_feature_inspector_params(const nlohmann::json& params) {
  auto read = read_feature_inspector_params(params);
  if (auto* error = std::get_if<RecordError>(&read)) return InspectorError{-32602, std::move(error->message)};
  const auto& record = std::get<SysmlFeatureInspectorParamsDto>(read);
  // One branch of the conditional makes a new optional, so the reference binds to a temporary
  // whose life is extended to the end of the function, not to a member of the record.
  const std::optional<std::string>& text = record.text_document ? std::optional<std::string>(record.text_document->uri)
                                                                : record.uri;
  if (!text) return InspectorError{-32602, std::string(kExpectedDocument)};
  auto document = sysml_source::Url::try_parse(*text);
  if (!document) return InspectorError{-32602, std::string(kInvalidUri)};
  FeatureInspectorRequest request{sysml_source::normalize_file_uri(*document), record.position, std::nullopt};
  if (record.project_uri) {
    auto project = sysml_source::Url::try_parse(*record.project_uri);
    if (!project) return InspectorError{-32602, std::string(kInvalidProject)};
    // Both URIs are normalized the same way, so that different spellings of one file compare
    // equal. inspect_feature does not read the project.
    request.project = sysml_source::normalize_file_uri(*project);
  }
  return request;
}

// Both a complete answer and the starting point of every other one: inspect_feature overwrites the
// parts it can establish, and the rest stays empty with the semantic status unavailable.
SysmlFeatureInspectorResultDto empty_inspector_result(std::string source_uri, PositionDto position) {
  SysmlFeatureInspectorResultDto result;
  result.source_uri = std::move(source_uri);
  result.requested_position = position;
  result.semantic_status = unavailable_semantic_status();
  return result;
}

// References into `state` are held throughout, so it has to stay alive and unchanged during the
// call.
std::variant<SysmlFeatureInspectorResultDto, InspectorError> inspect_feature(const session::SessionState& state,
                                                                             const nlohmann::json& params) {
  auto parsed = parse_feature_inspector_params(params);
  if (auto* error = std::get_if<InspectorError>(&parsed)) return std::move(*error);
  const auto& request = std::get<FeatureInspectorRequest>(parsed);
  const std::string key = session::document_key(request.document);
  SysmlFeatureInspectorResultDto result = empty_inspector_result(request.document.as_str(), request.position);
  const auto entry = state.editor_documents->find(key);
  // A document that is not open in the editor is no error; the client gets the empty answer.
  if (entry == state.editor_documents->end()) return result;
  // This is an error rather than an empty answer, because the document is known and only its
  // syntax is pending, so asking again later can succeed.
  if (!entry->second.parsed) return InspectorError{-32801, std::string(kSyntaxUpdating)};
  const syntax::ParsedSource& source = *entry->second.parsed;
  const std::uint32_t line = request.position.line;
  const std::uint32_t character = request.position.character;

  std::optional<sysml_resolution::publication::ReferenceDetails> details;
  const auto& publication = state.publication.publication();
  std::optional<std::string> named;
  if (publication) {
    named = publication_uri_of(*publication, entry->second, key);
    if (named) {
      auto found = pub::publication_reference_details_at(*publication, *named, line, character);
      result.semantic_status = list_enabled_flags3(found.completeness_flags);
      // The status is taken even when the document is not found, since it describes the
      // publication; the details are kept only when they belong to this document.
      if (found.document_found) details = std::move(found);
    } else {
      // Without the document there is no query to ask, so the completeness of the publication as a
      // whole is reported.
      result.semantic_status = list_enabled_flags3(publication->completeness_flags);
    }
  }

  bool reference_found = false;
  std::optional<syntax::TextRange> name_range;
  if (details) {
    const Context c{*publication, source.text(), source, *named};
    if (details->element) {
      result.containing_element = inspect_element(c, *details->element);
      name_range = pub::publication_element_name_range(*publication, details->element->ordinal);
    }
    switch (details->state) {
      case pub::ReferenceState::None:
        break;
      case pub::ReferenceState::Resolved:
        // The first target is the one shown. A resolved state without targets has nothing to
        // inspect and is answered as unresolved.
        if (!details->targets.empty()) {
          result.referenced = ReferenceResolved{inspect_element(c, details->targets.front())};
          reference_found = true;
        } else {
          result.referenced = ReferenceUnresolved{};
        }
        break;
      case pub::ReferenceState::Ambiguous: {
        ReferenceAmbiguous ambiguous;
        for (const auto& candidate : details->targets) ambiguous.candidates.push_back(inspect_element(c, candidate));
        result.referenced = std::move(ambiguous);
        // An ambiguous name still counts as a reference for the selection below, whereas
        // unresolved, unsupported and unfinished ones do not.
        reference_found = true;
        break;
      }
      case pub::ReferenceState::Unresolved:
        result.referenced = ReferenceUnresolved{};
        break;
      case pub::ReferenceState::Unsupported:
        result.referenced = ReferenceUnsupported{};
        break;
      case pub::ReferenceState::NotConverged:
        result.referenced = ReferenceIncomplete{};
        break;
    }
  }

  // What the cursor is on.
  if (const auto unit = syntax::unit_bracket_at(source, line, character)) {
    result.selection = {"unit", unit->unit,
                        range_dto(unit->range.start_line, unit->range.start_character, unit->range.end_line,
                                  unit->range.end_character)};
    return result;
  }
  const auto word = syntax::qualified_name_at(source, line, character);
  if (!word) {
    if (auto numeral = numeral_at(source.text(), line, character)) {
      // The publication's finding has precedence over the look of the text: a numeral for which it
      // found a reference is called "reference".
      result.selection = {reference_found ? "reference" : "value", std::move(numeral->first), numeral->second};
    }
    return result;
  }
  const RangeDto word_range =
      range_dto(word->range.start_line, word->range.start_character, word->range.end_line, word->range.end_character);
  // A keyword is settled before references and elements are considered, so its kind is "keyword"
  // even where `reference_found` is true. Help is added only for keywords that have hover text.
  if (word->keyword) {
    result.selection = {"keyword", word->text, word_range};
    if (const auto doc = language_service::keyword_hover_doc(word->text)) {
      SysmlFeatureInspectorLanguageHelpDto help{word->text, std::string(doc->description), std::nullopt};
      if (doc->syntax) help.syntax = std::string(*doc->syntax);
      result.language_help = std::move(help);
    }
    return result;
  }
  // The order decides between overlapping cases. A found reference comes first, then the
  // containing element if it is named and the cursor is on that name, then a number. In "part
  // wheel;" a cursor on "wheel" with no reference found gives "element"; a word such as "inf" that
  // is neither gives "value".
  std::string kind = "other";
  if (reference_found) {
    kind = "reference";
  } else if (details && details->element && details->element->name && name_range && within(*name_range, line, character)) {
    kind = "element";
  } else if (parses_as_number(word->text)) {
    kind = "value";
  }
  result.selection = {kind, word->text, word_range};
  return result;
}

}  // namespace velmar::lsp_server::custom
