// The JSON form of the model export: the small shared records, the element,
// evaluation, expression, connector and metadata objects, the document
// around them, written whole or streamed.

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <exception>

#include "velmar/server/model_export.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_query/navigation.hpp"
#include "velmar/sysml_source/metaclass.hpp"
#include "velmar/sysml_source/source_identity.hpp"
#include "reports/report_json.hpp"

namespace velmar::server {

namespace {

using nlohmann::ordered_json;
using report_json::optional_text;
using report_json::text_value;
namespace pm = sysml_query;

// A text of a table by code; null for a code past the table.
template <std::size_t N>
ordered_json table_text(const std::array<std::string_view, N>& table, std::uint64_t code) {
  // The tables below are indexed by the numeric codes in the records, so a code equal to N is
  // already outside. With the three directions, code 2 gives "inout" and code 3 gives null.
  if (code >= N) return nullptr;
  return std::string(table[code]);
}

// The place of a word in these tables is its code. Inserting or reordering entries changes the
// meaning of existing records, and a size larger than the list would yield empty texts in place of
// null.
constexpr std::array<std::string_view, 4> kSources = {"workspace", "standard-library", "library", "external"};
constexpr std::array<std::string_view, 4> kMembershipKinds = {"owning", "feature", "import", "alias"};
constexpr std::array<std::string_view, 3> kVisibilities = {"public", "private", "protected"};
constexpr std::array<std::string_view, 2> kProvenances = {"authored", "default"};
// An element holds a list of these codes, and each is looked up by itself: codes 0 and 15 give
// "abstract" and "ordered".
constexpr std::array<std::string_view, 17> kModifiers = {
    "abstract", "variation", "individual", "derived", "end",    "ref",      "constant", "event",    "standard",
    "all",      "composite", "portion",    "var",     "member", "parallel", "ordered",  "nonunique"};
constexpr std::array<std::string_view, 3> kTriggerKinds = {"when", "at", "after"};
constexpr std::array<std::string_view, 3> kDirections = {"in", "out", "inout"};
constexpr std::array<std::string_view, 3> kDocumentationForms = {"doc", "comment", "rep"};
// Holds the states 0 to 6. State 7 is a failure and takes its word from kFailureReasons instead;
// see status_text.
constexpr std::array<std::string_view, 7> kEvaluationStates = {
    "not-applicable", "not-run", "literal", "evaluated", "non-constant", "cyclic", "unsupported"};
constexpr std::array<std::string_view, 4> kFailureReasons = {"division-by-zero", "type-mismatch", "unresolved-operand",
                                                             "unsupported-unit-operation"};
constexpr std::array<std::string_view, 6> kResolutionOutcomes = {"not-applicable", "resolved",    "partial",
                                                                 "unresolved",     "ambiguous",   "unsupported"};
constexpr std::array<std::string_view, 3> kExpressionOutcomes = {"not-applicable", "resolved", "unsupported"};
// Codes 9 and 18 both print "-", so the text alone does not tell which of the two operators a node
// had.
constexpr std::array<std::string_view, 20> kOperators = {"==", "!=", "===", "!==", "<",   "<=",  ">",       ">=", "+",
                                                         "-",  "*",  "/",   "%",   "^",   "and", "or",      "xor",
                                                         "implies", "-", "not"};
constexpr std::array<std::string_view, 3> kAnnotationForms = {"prefix-keyword", "annotating-member", "usage"};

// The word depends on role and detail together, so no table serves here. An empty word means there
// is none and becomes null.
ordered_json role_text(std::uint8_t role, std::uint8_t detail) {
  const std::string_view word = sysml_query::member_role_word({role, detail});
  return word.empty() ? ordered_json(nullptr) : ordered_json(std::string(word));
}

// The numbers are written as stored, with no shift between zero-based and one-based counting.
ordered_json position(std::uint32_t line, std::uint32_t character) {
  ordered_json out = ordered_json::object();
  out["line"] = line;
  out["character"] = character;
  return out;
}

// The uri key always holds a text: a document handle the lookups do not know gives an empty
// string, not null. The range is written either way.
ordered_json project_location(const ProjectionLookups& lookups, const pm::ProjectedLocation& location) {
  ordered_json out = ordered_json::object();
  const auto uri = lookups.document_uri(location.document);
  out["uri"] = uri ? text_value(*uri) : ordered_json("");
  ordered_json range = ordered_json::object();
  range["start"] = position(location.start_line, location.start_character);
  range["end"] = position(location.end_line, location.end_character);
  out["range"] = std::move(range);
  return out;
}

// Records point at each other by ordinal; the export replaces each ordinal with the identity text
// from the lookups, so ordinals do not reach the reader as references.
ordered_json identity_of(const ProjectionLookups& lookups, std::uint32_t ordinal) {
  return optional_text(lookups.identity(ordinal));
}

// The short form for pointing at another element. Only the token and the qualified name are
// written, so elements that refer to each other cannot cause endless nesting.
ordered_json element_reference(const ProjectionLookups& lookups, std::uint32_t ordinal) {
  ordered_json out = ordered_json::object();
  out["token"] = identity_of(lookups, ordinal);
  out["qualified_name"] = optional_text(lookups.qualified_name(ordinal));
  return out;
}

// Keeps the given order and any duplicates; an empty list gives an empty array, not null.
ordered_json element_references(const ProjectionLookups& lookups, const std::vector<std::uint32_t>& ordinals) {
  ordered_json out = ordered_json::array();
  for (const std::uint32_t ordinal : ordinals) out.push_back(element_reference(lookups, ordinal));
  return out;
}

// The keys depend on the state: token and qualified_name appear only when resolved, candidates
// only when ambiguous. A reader must look at status first.
ordered_json project_typed_reference(const ProjectionLookups& lookups, const pm::ProjectedReference& reference) {
  ordered_json out = ordered_json::object();
  switch (reference.state) {
    case 0:
      out["status"] = "resolved";
      out["token"] = identity_of(lookups, reference.target);
      out["qualified_name"] = optional_text(lookups.qualified_name(reference.target));
      break;
    case 1:
      out["status"] = "ambiguous";
      out["candidates"] = element_references(lookups, reference.candidates);
      break;
    case 2:
      out["status"] = "unresolved";
      break;
    case 3:
      out["status"] = "unsupported";
      break;
    // An unknown state keeps the status key, with null, so the object has a status in every case.
    default:
      out["status"] = nullptr;
      break;
  }
  return out;
}

// Unlike a typed reference, this object has the same three keys for every outcome; targets and
// candidates are empty arrays when there is nothing to list.
ordered_json project_resolution(const ProjectionLookups& lookups, const pm::ProjectedResolution& resolution) {
  ordered_json out = ordered_json::object();
  out["outcome"] = table_text(kResolutionOutcomes, resolution.outcome);
  out["targets"] = element_references(lookups, resolution.targets);
  out["candidates"] = element_references(lookups, resolution.candidates);
  return out;
}

// A bound is a number only for code 1, else a word or null. A multiplicity of 1..* with lower code
// 1 and upper code 0 comes out as 1 and "unbounded".
ordered_json bound_value(const pm::ProjectedBound& bound) {
  switch (bound.code) {
    case 0: return "unbounded";
    case 1: return bound.value;
    case 2: return "non-integer-literal";
    case 3: return "expression";
    default: return nullptr;
  }
}

// An element without a multiplicity gets null, which differs from an object whose bounds are null
// because their codes are unknown.
ordered_json project_multiplicity(const std::optional<pm::ProjectedMultiplicity>& multiplicity) {
  if (!multiplicity) return nullptr;
  ordered_json out = ordered_json::object();
  out["lower"] = bound_value(multiplicity->lower);
  out["upper"] = bound_value(multiplicity->upper);
  out["ordered"] = multiplicity->ordered;
  out["nonunique"] = multiplicity->nonunique;
  return out;
}

// The units of a quantity run from the innermost magnitude out.
ordered_json project_value(const sysml_resolution::evaluate::EvaluatedValue& value) {
  using Kind = sysml_resolution::evaluate::EvaluatedValue::Kind;
  // Starts as the bare magnitude and is wrapped once for each unit below. The value 5 with units
  // "m" and "s" becomes an object with unit "s" whose magnitude is an object with magnitude 5 and
  // unit "m".
  ordered_json out;
  switch (value.kind) {
    case Kind::Boolean: out = value.boolean; break;
    case Kind::Integer: out = value.integer; break;
    // JSON has no form for infinity or NaN, so such a result is written as null.
    case Kind::Real: out = std::isfinite(value.real) ? ordered_json(value.real) : ordered_json(nullptr); break;
    case Kind::String: out = text_value(value.text); break;
    default: out = nullptr; break;
  }
  for (const std::string& unit : value.units) {
    ordered_json quantity = ordered_json::object();
    // The previous value is moved in before out is replaced, which nests it without copying the
    // whole chain for every unit.
    quantity["magnitude"] = std::move(out);
    quantity["unit"] = text_value(unit);
    out = std::move(quantity);
  }
  return out;
}

// State 7 is replaced by its reason: state 7 with reason 1 gives "type-mismatch". For other states
// the reason is ignored.
ordered_json status_text(std::uint8_t state, std::uint8_t reason) {
  if (state == 7) return table_text(kFailureReasons, reason);
  return table_text(kEvaluationStates, state);
}

ordered_json evaluation_object(std::uint8_t state, std::uint8_t reason,
                               const sysml_resolution::evaluate::EvaluatedValue& value) {
  ordered_json out = ordered_json::object();
  out["status"] = status_text(state, reason);
  // Only "literal" (2) and "evaluated" (3) carry a value. For other states the value field of the
  // record is not read, and the key is null.
  out["value"] = state == 2 || state == 3 ? project_value(value) : ordered_json(nullptr);
  return out;
}

// One evaluation of an element in a particular context. The three identities are written
// separately because the authored and the effective element can differ from the element itself.
ordered_json project_contextual_evaluation(const ProjectionLookups& lookups,
                                           const pm::ContextualEvaluationEntry& entry) {
  ordered_json out = ordered_json::object();
  out["element"] = identity_of(lookups, entry.element);
  out["authored_element"] = identity_of(lookups, entry.authored_element);
  out["effective_element"] = identity_of(lookups, entry.effective_element);
  ordered_json outcome = ordered_json::object();
  // The outcome shares one number range with the evaluation states. Codes 0 to 7 are a state and
  // mean the context was resolved, even when the evaluation itself failed; 9 is ambiguous and the
  // remaining codes are unresolved.
  if (entry.outcome <= 7) {
    outcome["status"] = "resolved";
    ordered_json evaluation = evaluation_object(entry.outcome, entry.reason, entry.value);
    // The unbound_inputs key is left out when there are none, unlike most lists in this export,
    // which are written as empty arrays.
    if (!entry.unbound_inputs.empty()) {
      ordered_json inputs = ordered_json::array();
      for (const pm::UnboundInput& input : entry.unbound_inputs) {
        ordered_json item = ordered_json::object();
        item["authored"] = optional_text(lookups.name_text(input.authored_text));
        item["feature"] = identity_of(lookups, input.feature);
        inputs.push_back(std::move(item));
      }
      evaluation["unbound_inputs"] = std::move(inputs);
    }
    outcome["evaluation"] = std::move(evaluation);
  } else if (entry.outcome == 9) {
    outcome["status"] = "ambiguous";
    outcome["candidates"] = element_references(lookups, entry.candidates);
  } else {
    outcome["status"] = "unresolved";
  }
  out["outcome"] = std::move(outcome);
  return out;
}

// Codes 8 to 11 belong to the analysis itself. Codes 0 to 7 are evaluation states, reported as
// "unsettled" with the state as the reason: code 5 gives reason "cyclic".
ordered_json project_analysis(const pm::ProjectedAnalysis& analysis) {
  ordered_json out = ordered_json::object();
  switch (analysis.code) {
    case 8: out["status"] = "not-applicable"; break;
    case 9: out["status"] = "not-run"; break;
    case 10:
      out["status"] = "verdict";
      out["passed"] = analysis.passed;
      break;
    case 11:
      out["status"] = "computed";
      out["value"] = project_value(analysis.value);
      break;
    default:
      // Reached by codes 0 to 7 and by those above 11. Only the first group may go to status_text,
      // which reads them as evaluation states.
      if (analysis.code <= 7) {
        out["status"] = "unsettled";
        out["reason"] = status_text(analysis.code, analysis.reason);
      } else {
        out["status"] = nullptr;
      }
      break;
  }
  return out;
}

// Writes bare numbers, not references: these are places of nodes within an expression, not element
// ordinals, so the lookups play no part.
ordered_json positions_of(const std::vector<std::uint32_t>& positions) {
  ordered_json out = ordered_json::array();
  for (const std::uint32_t at : positions) out.push_back(at);
  return out;
}

// Child nodes are written as numbers and not as nested objects, so this function does not recurse
// and a deep expression stays flat. The kind decides which fields of the node are read and which
// keys appear.
ordered_json project_expression_node(const ProjectionLookups& lookups, const pm::ProjectedExpressionNode& node) {
  ordered_json out = ordered_json::object();
  switch (node.kind) {
    case 0:
      out["kind"] = "invocation";
      out["callee"] = node.number;
      out["arguments"] = positions_of(node.positions);
      break;
    case 1:
      out["kind"] = "sequence";
      out["elements"] = positions_of(node.positions);
      break;
    case 2:
      out["kind"] = "meta-cast";
      out["operand"] = node.number;
      out["metaclass"] = node.metaclass;
      break;
    case 3:
      out["kind"] = "literal";
      out["value"] = project_value(node.value);
      break;
    case 4:
      out["kind"] = "feature-reference";
      out["authored"] = text_value(node.authored);
      // Just the token of the target is given, next to the text as authored; the qualified name is
      // not repeated here.
      out["token"] = identity_of(lookups, node.target);
      break;
    case 5:
      out["kind"] = "operator";
      out["operator"] = table_text(kOperators, node.op);
      out["operands"] = positions_of(node.positions);
      break;
    case 6:
      out["kind"] = "unsupported";
      out["children"] = positions_of(node.positions);
      break;
    default:
      out["kind"] = nullptr;
      break;
  }
  // Written for every kind, also for an unknown one, so each node can be traced to its source.
  out["location"] = project_location(lookups, node.location);
  return out;
}

// Puts the typing, the root and the flat node list together. The nodes keep their order, since the
// root and the children are given as numbers.
ordered_json project_expression(const ProjectionLookups& lookups, const pm::ProjectedExpression& expression) {
  ordered_json typing = ordered_json::object();
  // The typing_elements list has two uses: the types of the result when resolved, and the
  // competing functions when ambiguous. The key name tells the reader which one it is.
  switch (expression.typing) {
    case 0: typing["status"] = "not-applicable"; break;
    case 1:
      typing["status"] = "resolved";
      typing["types"] = element_references(lookups, expression.typing_elements);
      break;
    case 2: typing["status"] = "unresolved"; break;
    case 3:
      typing["status"] = "ambiguous";
      typing["functions"] = element_references(lookups, expression.typing_elements);
      break;
    case 4: typing["status"] = "unsupported"; break;
    default: typing["status"] = nullptr; break;
  }
  ordered_json out = ordered_json::object();
  out["outcome"] = table_text(kExpressionOutcomes, expression.outcome);
  out["result_typing"] = std::move(typing);
  // The root is optional; an expression without one gives null, which cannot be mistaken for root
  // 0.
  out["root"] = expression.root ? ordered_json(*expression.root) : ordered_json(nullptr);
  ordered_json nodes = ordered_json::array();
  for (const pm::ProjectedExpressionNode& node : expression.nodes) nodes.push_back(project_expression_node(lookups, node));
  out["nodes"] = std::move(nodes);
  return out;
}

// Calls itself for nested items, so the JSON nests as deep as the metadata body does. The items
// are held by value in their parent, so the recursion ends.
ordered_json project_metadata_body_item(const ProjectionLookups& lookups, const pm::MetadataBodyItem& item) {
  ordered_json out = ordered_json::object();
  out["redefines"] = project_typed_reference(lookups, item.redefines);
  out["value"] = project_expression(lookups, item.value);
  ordered_json nested = ordered_json::array();
  for (const pm::MetadataBodyItem& child : item.nested) nested.push_back(project_metadata_body_item(lookups, child));
  out["nested"] = std::move(nested);
  return out;
}

// The definition and the about targets are typed references, so an annotation that names something
// unresolved is still exported, with the status saying so.
ordered_json project_metadata_annotation(const ProjectionLookups& lookups,
                                         const pm::MetadataAnnotationEntry& annotation) {
  ordered_json out = ordered_json::object();
  out["form"] = table_text(kAnnotationForms, annotation.form);
  out["definition"] = project_typed_reference(lookups, annotation.definition);
  ordered_json about = ordered_json::array();
  for (const pm::ProjectedReference& reference : annotation.about) {
    about.push_back(project_typed_reference(lookups, reference));
  }
  out["about"] = std::move(about);
  ordered_json body = ordered_json::array();
  for (const pm::MetadataBodyItem& item : annotation.body) body.push_back(project_metadata_body_item(lookups, item));
  out["body"] = std::move(body);
  out["location"] = project_location(lookups, annotation.location);
  return out;
}

// These words describe effective types and relationships. The provenance of a membership uses
// kProvenances, where the other word is "default".
ordered_json provenance_text(bool implied) { return implied ? "implied" : "authored"; }

// The full object of one element. Its top-level keys are written for every element, with null or
// an empty array where nothing applies, so readers may count on them. The order of assignment is
// the order in the output.
ordered_json project_publication(const ProjectionLookups& lookups, const pm::ElementProjectionRecord& r) {
  ordered_json out = ordered_json::object();
  out["token"] = identity_of(lookups, r.ordinal);
  out["source"] = table_text(kSources, r.source_kind);
  // The metaclass is checked against the count before its name is asked for; a number past the end
  // becomes null, as with the text tables.
  out["kind"] = r.metaclass < sysml_source::kMetaclassCount
                    ? ordered_json(std::string(sysml_source::kind_name(r.metaclass)))
                    : ordered_json(nullptr);
  out["name"] = optional_text(r.name);
  out["effective_name"] = optional_text(r.effective_name);
  out["effective_qualified_name"] = optional_text(r.effective_qualified_name);
  out["short_name"] = optional_text(r.short_name);
  out["qualified_name"] = optional_text(lookups.qualified_name(r.ordinal));
  // A root element has no owner and gets null without a lookup.
  out["owner"] = r.owner ? identity_of(lookups, *r.owner) : ordered_json(nullptr);
  out["location"] = project_location(lookups, r.location);

  ordered_json membership = ordered_json::object();
  membership["kind"] = table_text(kMembershipKinds, r.membership_kind);
  membership["role"] = role_text(r.role, r.role_detail);
  membership["visibility"] = table_text(kVisibilities, r.visibility);
  membership["provenance"] = table_text(kProvenances, r.provenance);
  out["membership"] = std::move(membership);

  ordered_json modifiers = ordered_json::array();
  for (const std::uint8_t code : r.modifiers) modifiers.push_back(table_text(kModifiers, code));
  out["modifiers"] = std::move(modifiers);
  out["multiplicity"] = project_multiplicity(r.multiplicity);
  // Ordinal 0 stands for no range expression here. Then lower and upper are not looked at, and one
  // null replaces the three keys.
  if (r.multiplicity_range == 0) {
    out["multiplicity_expressions"] = nullptr;
  } else {
    ordered_json expressions = ordered_json::object();
    expressions["range"] = identity_of(lookups, r.multiplicity_range);
    expressions["lower"] = identity_of(lookups, r.multiplicity_lower);
    expressions["upper"] = identity_of(lookups, r.multiplicity_upper);
    out["multiplicity_expressions"] = std::move(expressions);
  }
  // Three states in one number: 0 and 1 are exposures whose namespace key is false or true, and
  // larger values mean the element is not an exposure, which gives null.
  if (r.exposure_namespace <= 1) {
    ordered_json exposure = ordered_json::object();
    exposure["namespace"] = r.exposure_namespace == 1;
    exposure["recursive"] = r.exposure_recursive;
    exposure["filtered"] = r.exposure_filtered;
    out["exposure"] = std::move(exposure);
  } else {
    out["exposure"] = nullptr;
  }
  out["trigger_kind"] = table_text(kTriggerKinds, r.trigger_kind);
  out["evaluation"] = evaluation_object(r.evaluation.state, r.evaluation.reason, r.evaluation.value);
  ordered_json contextual = ordered_json::array();
  // One element can have several of these, one for each entry, beside its own evaluation above.
  for (const pm::ContextualEvaluationEntry& entry : r.contextual_evaluations) {
    contextual.push_back(project_contextual_evaluation(lookups, entry));
  }
  out["contextual_evaluations"] = std::move(contextual);
  out["analysis"] = project_analysis(r.analysis);
  out["direction"] = table_text(kDirections, r.direction);

  ordered_json documentation = ordered_json::array();
  for (const pm::DocumentationEntry& entry : r.documentation) {
    ordered_json item = ordered_json::object();
    item["form"] = table_text(kDocumentationForms, entry.form);
    // Documentation whose text is not found keeps its entry with an empty text, so the form is
    // still reported.
    const auto text = lookups.name_text(entry.text);
    item["text"] = text ? text_value(*text) : ordered_json("");
    documentation.push_back(std::move(item));
  }
  out["documentation"] = std::move(documentation);

  ordered_json relationships = ordered_json::object();
  relationships["typing"] = project_resolution(lookups, r.typing);
  relationships["specialization"] = project_resolution(lookups, r.specialization);
  relationships["subsetting"] = project_resolution(lookups, r.subsetting);
  relationships["redefinition"] = project_resolution(lookups, r.redefinition);
  ordered_json types = ordered_json::array();
  for (const pm::EffectiveTypeEntry& type : r.effective_types) {
    // Starts from the usual reference and adds one key, so an effective type can be read like
    // other references.
    ordered_json item = element_reference(lookups, type.type);
    item["provenance"] = provenance_text(type.implied);
    types.push_back(std::move(item));
  }
  relationships["effective_types"] = std::move(types);
  relationships["metadata"] = element_references(lookups, r.metadata);
  // Incoming and outgoing lists share this form. The peer is the element at the other end, so the
  // direction shows only in the key the list is stored under.
  const auto relationship_list = [&](const std::vector<pm::RelationshipEntry>& entries) {
    ordered_json list = ordered_json::array();
    for (const pm::RelationshipEntry& entry : entries) {
      ordered_json item = ordered_json::object();
      item["kind"] = text_value(entry.kind);
      item["provenance"] = provenance_text(entry.implied);
      item["peer"] = element_reference(lookups, entry.peer);
      list.push_back(std::move(item));
    }
    return list;
  };
  relationships["incoming"] = relationship_list(r.incoming);
  relationships["outgoing"] = relationship_list(r.outgoing);
  out["relationships"] = std::move(relationships);
  out["conjugated"] = r.conjugated;
  out["expression"] = project_expression(lookups, r.expression);
  ordered_json annotations = ordered_json::array();
  for (const pm::MetadataAnnotationEntry& annotation : r.metadata_annotations) {
    annotations.push_back(project_metadata_annotation(lookups, annotation));
  }
  out["metadata_annotations"] = std::move(annotations);
  return out;
}

// The declaration and the endpoint are separate: the first is the end itself, the second is what
// it connects to, and the endpoint's keys depend on its kind.
ordered_json project_connector_end(const ProjectionLookups& lookups, const pm::ConnectorEndRecord& end) {
  ordered_json out = ordered_json::object();
  out["declaration"] = identity_of(lookups, end.declaration);
  out["multiplicity"] = project_multiplicity(end.multiplicity);
  ordered_json endpoint = ordered_json::object();
  switch (end.endpoint.kind) {
    case 0:
      endpoint["kind"] = "feature";
      endpoint["target"] = project_typed_reference(lookups, end.endpoint.target);
      break;
    // The braces are needed because path is initialized inside this case; without them the jump to
    // the later labels would not compile.
    case 1: {
      endpoint["kind"] = "feature-chain";
      endpoint["root"] = project_typed_reference(lookups, end.endpoint.root);
      endpoint["terminal"] = project_typed_reference(lookups, end.endpoint.terminal);
      endpoint["authored"] = text_value(end.endpoint.authored);
      ordered_json path = ordered_json::array();
      // Each step has its own status, so a chain that breaks in the middle shows which step
      // failed.
      for (const pm::ProjectedReference& step : end.endpoint.path) path.push_back(project_typed_reference(lookups, step));
      endpoint["path"] = std::move(path);
      break;
    }
    case 2:
      endpoint["kind"] = "unconnected";
      break;
    default:
      endpoint["kind"] = nullptr;
      break;
  }
  out["endpoint"] = std::move(endpoint);
  return out;
}

// Connectors are listed apart from the elements, and the token is what links the two lists. The
// ends keep the order of the record.
ordered_json project_connector(const ProjectionLookups& lookups, const pm::ConnectorProjectionRecord& record) {
  ordered_json out = ordered_json::object();
  out["token"] = identity_of(lookups, record.ordinal);
  out["qualified_name"] = optional_text(lookups.qualified_name(record.ordinal));
  out["kind"] = record.interface ? "interface" : "connection";
  out["declared_type"] = project_typed_reference(lookups, record.declared_type);
  out["location"] = project_location(lookups, record.location);
  ordered_json ends = ordered_json::array();
  for (const pm::ConnectorEndRecord& end : record.ends) ends.push_back(project_connector_end(lookups, end));
  out["ends"] = std::move(ends);
  return out;
}

std::string digest_text(const sysml_source::Digest32& digest) {
  std::string text;
  sysml_source::fmt_digest(digest, text);
  return text;
}

// Built from the summary alone, without the elements, which lets the streamed form write it before
// the walk begins.
ordered_json envelope_object(const pm::ModelProjectionSummary& summary) {
  ordered_json out = ordered_json::object();
  out["phase"] = "resolved";
  // One flag is enough to make the model incomplete. Flags 5 gives false with the obstacles
  // "parse-recovery" and "non-converged"; a flag without a label also gives false but adds no
  // obstacle.
  out["complete"] = summary.completeness_flags == 0;
  const auto obstacles = completeness_obstacles(summary.completeness_flags);
  // The obstacles key is missing, not empty, when there is nothing to name.
  if (!obstacles.empty()) {
    ordered_json list = ordered_json::array();
    for (const std::string_view label : obstacles) list.push_back(std::string(label));
    out["obstacles"] = std::move(list);
  }
  out["has_evaluation"] = summary.has_evaluation;
  out["source_digest"] = digest_text(summary.source_digest);
  out["model_digest"] = digest_text(summary.model_digest);
  ordered_json admitted = ordered_json::object();
  admitted["workspace"] = summary.workspace_documents;
  admitted["standard_library"] = summary.standard_library_documents;
  admitted["library"] = summary.library_documents;
  admitted["external"] = summary.external_documents;
  out["admitted"] = std::move(admitted);
  return out;
}

// Holds the counts of elements found and returned. It stands last in the document because a stream
// knows them only after the walk.
ordered_json truncation_object(const pm::ModelProjectionSummary& summary) {
  ordered_json out = ordered_json::object();
  out["elements_total"] = summary.elements_total;
  out["elements_returned"] = summary.elements_returned;
  out["elements_incomplete"] = summary.elements_incomplete;
  return out;
}

ordered_json summary_object(const workspace_engine::SummaryCounts& summary) {
  ordered_json out = ordered_json::object();
  out["document_count"] = summary.document_count;
  out["error_count"] = summary.error_count;
  out["warning_count"] = summary.warning_count;
  out["information_count"] = summary.information_count;
  return out;
}

// An export without a workspace root keeps the key, with null.
ordered_json root_text(const ModelExportHeader& header) {
  return header.workspace_root ? text_value(*header.workspace_root) : ordered_json(nullptr);
}

// A value pretty-printed as it stands `depth` levels deep: every line after
// the first indented by two spaces a level (texts hold no raw line feed).
std::string dump_at(const ordered_json& value, std::size_t depth) {
  std::string text = value.dump(2);
  const std::string indent(depth * 2, ' ');
  std::string out;
  // Only an estimate of the room the added indents need; the string still grows if it falls short.
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    out.push_back(c);
    // The first line is left alone because the caller has already written the key or indent before
    // it. At depth 1, a line that dump indented by two spaces ends up with four, and the closing
    // brace with two.
    if (c == '\n') out += indent;
  }
  return out;
}

constexpr std::string_view kSerializeError = "Failed to serialize model-export as JSON: ";

}  // namespace

// These four methods answer the projection functions from one publication. An ordinal or name it
// does not know comes back as an empty optional, and the caller chooses null or an empty text.
std::optional<std::string> PublicationLookups::identity(std::uint32_t ordinal) const {
  return sysml_resolution::publication::publication_element_identity(publication_, ordinal);
}
std::optional<std::string> PublicationLookups::qualified_name(std::uint32_t ordinal) const {
  return sysml_resolution::publication::publication_element_qualified_name(publication_, ordinal);
}
std::optional<std::string> PublicationLookups::document_uri(std::uint32_t handle) const {
  // The result is copied into a string of its own, so the answer does not depend on storage inside
  // the publication.
  if (auto uri = sysml_resolution::publication::publication_document_uri(publication_, handle)) {
    return std::string(*uri);
  }
  return std::nullopt;
}
std::optional<std::string> PublicationLookups::name_text(std::uint32_t id) const {
  if (auto text = sysml_resolution::publication::publication_name_text(publication_, id)) return std::string(*text);
  return std::nullopt;
}

// Tests each bit by itself, so several labels can be returned, in the order of the bits and not of
// severity. Bits above the third are ignored.
std::vector<std::string_view> completeness_obstacles(std::uint8_t flags) {
  std::vector<std::string_view> out;
  if ((flags & 1) != 0) out.emplace_back("parse-recovery");
  if ((flags & 2) != 0) out.emplace_back("unsupported-syntax");
  if ((flags & 4) != 0) out.emplace_back("non-converged");
  return out;
}

// This and the next three functions give one part of the export by itself, indented from the left
// edge. They catch nothing, so an exception from dump reaches the caller.
std::string dump_element_object(const ProjectionLookups& lookups, const pm::ElementProjectionRecord& record) {
  return project_publication(lookups, record).dump(2);
}
std::string dump_connector_object(const ProjectionLookups& lookups, const pm::ConnectorProjectionRecord& record) {
  return project_connector(lookups, record).dump(2);
}
std::string dump_contextual_evaluation(const ProjectionLookups& lookups, const pm::ContextualEvaluationEntry& entry) {
  return project_contextual_evaluation(lookups, entry).dump(2);
}
std::string dump_expression_object(const ProjectionLookups& lookups, const pm::ProjectedExpression& expression) {
  return project_expression(lookups, expression).dump(2);
}
// Written compactly on one line, unlike the dumps above.
std::string dump_value(const sysml_resolution::evaluate::EvaluatedValue& value) { return project_value(value).dump(); }

// Builds the whole document in memory before writing it. The keys, their order and the final line
// feed must stay the same as in stream_model_export, which writes the same layout by hand.
std::string render_model_export_tree(const ProjectionLookups& lookups, const ModelExportHeader& header,
                                     const pm::ModelProjectionAnswer& answer) {
  ordered_json top = ordered_json::object();
  top["workspace_root"] = root_text(header);
  top["summary"] = summary_object(header.summary);
  ordered_json projection = ordered_json::object();
  projection["schema_version"] = answer.summary.schema_version;
  projection["envelope"] = envelope_object(answer.summary);
  ordered_json elements = ordered_json::array();
  for (const pm::ElementProjectionRecord& record : answer.elements) elements.push_back(project_publication(lookups, record));
  projection["elements"] = std::move(elements);
  ordered_json connectors = ordered_json::array();
  for (const pm::ConnectorProjectionRecord& record : answer.connectors) {
    connectors.push_back(project_connector(lookups, record));
  }
  projection["connectors"] = std::move(connectors);
  projection["truncation"] = truncation_object(answer.summary);
  top["projection"] = std::move(projection);
  return top.dump(2) + '\n';
}

// Writes the document piece by piece so that the element objects need not all be in memory at
// once. The fixed parts are text literals whose spaces match dump(2); a change to the tree form
// has to be made here too.
common::Result<void, std::string> stream_model_export(const ProjectionLookups& lookups, const ModelExportHeader& header,
                                                      const pm::ModelProjectionSummary& envelope,
                                                      const ProjectionWalk& walk, const ExportSink& sink,
                                                      std::size_t chunk) {
  std::string buffer;
  std::optional<std::string> failure;
  // Sends the buffer when it has reached chunk bytes, or at any size when always is set. The chunk
  // is a threshold, not a limit: with 1000, a buffer of 900 that gains a record of 300 goes out as
  // 1200. With chunk 0 every record is sent at once.
  const auto flush = [&](bool always) {
    if (failure || buffer.empty() || (!always && buffer.size() < chunk)) return;
    // Only the first sink error is kept. After it flush does nothing more, so the sink is not
    // called again.
    if (auto written = sink(buffer); !written) failure = std::move(written).error();
    buffer.clear();
  };
  try {
    buffer += "{\n  \"workspace_root\": ";
    // The depth passed to dump_at is the level of the key just written: 1 inside the top object, 2
    // inside the projection, 3 for array items.
    buffer += dump_at(root_text(header), 1);
    buffer += ",\n  \"summary\": ";
    buffer += dump_at(summary_object(header.summary), 1);
    buffer += ",\n  \"projection\": {\n    \"schema_version\": ";
    buffer += std::to_string(envelope.schema_version);
    buffer += ",\n    \"envelope\": ";
    buffer += dump_at(envelope_object(envelope), 2);
    buffer += ",\n    \"elements\": ";
    std::size_t written_elements = 0;
    std::vector<pm::ConnectorProjectionRecord> connectors;
    // The walk hands over each element as it is made and fills connectors on the side, since they
    // come after the elements in the text. The summary it returns is used for the truncation only;
    // the envelope was already written from the one passed in.
    const pm::ModelProjectionSummary summary = walk(
        [&](pm::ElementProjectionRecord&& record) {
          // The callback has no way to stop the walk, so after a sink error the remaining elements
          // are passed over without being projected.
          if (failure) return;
          // The bracket is opened by the first element and a comma goes before each later one, so
          // no trailing comma has to be removed.
          buffer += written_elements == 0 ? "[\n      " : ",\n      ";
          buffer += dump_at(project_publication(lookups, record), 3);
          ++written_elements;
          flush(false);
        },
        connectors);
    if (failure) return *failure;
    // With no elements the bracket was never opened, and dump writes an empty array as "[]" on the
    // same line.
    buffer += written_elements == 0 ? "[]" : "\n    ]";
    buffer += ",\n    \"connectors\": ";
    for (std::size_t i = 0; i < connectors.size(); ++i) {
      // Same bracket and comma scheme as for the elements, but here the number of records is known
      // before the loop.
      buffer += i == 0 ? "[\n      " : ",\n      ";
      buffer += dump_at(project_connector(lookups, connectors[i]), 3);
      flush(false);
    }
    buffer += connectors.empty() ? "[]" : "\n    ]";
    buffer += ",\n    \"truncation\": ";
    buffer += dump_at(truncation_object(summary), 2);
    buffer += "\n  }\n}\n";
  } catch (const std::exception& error) {
    return std::string(kSerializeError) + error.what();
  }
  // Sends the tail, which may be shorter than a chunk; without this call a small export would
  // never reach the sink.
  flush(true);
  if (failure) return *failure;
  return {};
}

}  // namespace velmar::server
