/*
 * Answers questions about the elements of a published model: roots, children, typing,
 * relationships, features, expressions and connector ends. A query that takes a handle first
 * resolves it to an ordinal, reads the projected records for that ordinal through sysml_query, and
 * then has the context issue a GeneratorElement for each ordinal it hands out. The context is
 * passed in as const and holds the publication and the result limit, so the functions keep no
 * state of their own between calls. The first error ends a query and is returned in place of a
 * partial result. Ordinal 0 stands for "no element" in the records read here.
 */
#include "velmar/generator_api/operations.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "velmar/sysml_query/generator_queries.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::generator_api {

namespace {

namespace q = sysml_query;

// Indexed by operator code, so the order is part of the data format: code 4 is "<" and code 19 is
// "not". The minus sign stands at both 9 and 18, which means a symbol cannot be turned back into
// its code.
constexpr std::array<std::string_view, 20> operator_symbols = {
    "==", "!=", "===", "!==", "<", "<=", ">", ">=", "+", "-", "*", "/", "%", "^", "and", "or", "xor", "implies", "-", "not"};

// Filled by position, so the four values must stay in the order in which SourceRange declares its
// members.
SourceRange range_of(const q::ProjectedLocation& location) {
  return {location.start_line, location.start_character, location.end_line, location.end_character};
}

// Reduces the result of compare, whose size is unspecified, to -1, 0 or 1. The order is by bytes,
// not by locale.
int compare_texts(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Lexicographic order: the first differing pair decides, and if one list is a prefix of the other,
// the shorter comes first. So [A] sorts before [A, B], and two empty lists are equal.
int compare_element_lists(const std::vector<GeneratorElement>& a, const std::vector<GeneratorElement>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (const int c = compare_generator_elements(a[i], b[i])) return c;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compare_optional_texts(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // An absent text sorts before a present one and two absent texts are equal, so both can be
  // dereferenced below this line.
  if (!a || !b) return a ? 1 : (b ? -1 : 0);
  return compare_texts(*a, *b);
}

int compare_targets(const GeneratorRelationshipTarget& a, const GeneratorRelationshipTarget& b) {
  // Targets are grouped by variant alternative first, which puts a single element before a
  // candidate list and both before the two text forms. The std::get calls below depend on both
  // sides holding the same alternative, and on the order in which the variant lists its types.
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  switch (a.index()) {
    case 0: return compare_generator_elements(std::get<0>(a), std::get<0>(b));
    case 1: return compare_element_lists(std::get<1>(a), std::get<1>(b));
    case 2: return compare_optional_texts(std::get<2>(a).text, std::get<2>(b).text);
    default: return compare_optional_texts(std::get<3>(a).text, std::get<3>(b).text);
  }
}

// Elements of `entries` that pass `keep`, issued, sorted and limited.
template <typename Keep>
QueryResult<std::vector<GeneratorElement>> issued_list(const GeneratorQueryContext& context,
                                                       std::span<const ElementOrdinal> ordinals, Keep&& keep) {
  std::vector<GeneratorElement> out;
  for (const ElementOrdinal ordinal : ordinals) {
    const GeneratorElementEntry* entry = context.entry(ordinal);
    // An ordinal without an entry is skipped silently rather than reported. The filter runs before
    // issuing, so no element is issued for an entry that is going to be dropped.
    if (entry == nullptr || !keep(*entry)) continue;
    auto issued = context.issue_generator_element(ordinal);
    // One element that cannot be issued fails the whole list, since a shortened list would look
    // like a complete answer.
    if (!issued) return common::failure(std::move(issued).error());
    out.push_back(std::move(issued).value());
  }
  // Sorting makes the result independent of the order in which the ordinals came in.
  sort_generator_elements(out);
  return within_limit(context, std::move(out));
}

std::vector<ElementOrdinal> all_ordinals(const GeneratorQueryContext& context) {
  std::vector<ElementOrdinal> out;
  out.reserve(context.entries().size());
  for (const GeneratorElementEntry& entry : context.entries()) out.push_back(entry.ordinal);
  return out;
}

// Codes above 2 mean that there is no direction to report, which is not an error.
std::optional<std::string> direction_text(std::uint8_t code) {
  switch (code) {
    case 0: return "in";
    case 1: return "out";
    case 2: return "inout";
    default: return std::nullopt;
  }
}

QueryResult<q::PublicationElementDetail> element_detail(const GeneratorQueryContext& context, ElementOrdinal ordinal,
                                                        std::string_view operation) {
  auto detail = q::publication_element_detail(context.publication(), ordinal);
  // NotFound has no case of its own in lift_publication_outcome and takes the default there, so
  // the caller sees an unresolved error that carries the operation's name.
  if (!detail) return common::failure(lift_publication_outcome(PublicationOutcome::NotFound, operation));
  return std::move(*detail);
}

// A reference's target, each candidate issued and sorted.
QueryResult<GeneratorRelationshipTarget> relationship_target(const GeneratorQueryContext& context,
                                                             const q::DetailRelationshipReference& reference) {
  // State 0 is a resolved target, 1 a set of candidates, 2 a text that did not resolve, and any
  // other value a text that is not supported. Each gives its own alternative of the variant, the
  // same four that compare_targets orders.
  switch (reference.state) {
    case 0: {
      auto issued = context.issue_generator_element(reference.target);
      if (!issued) return common::failure(std::move(issued).error());
      return GeneratorRelationshipTarget(std::move(issued).value());
    }
    case 1: {
      auto issued = context.issue_generator_elements(reference.candidates);
      if (!issued) return common::failure(std::move(issued).error());
      std::vector<GeneratorElement> candidates = std::move(issued).value();
      // compare_targets compares candidate lists position by position, so they must be in a fixed
      // order before the relationships themselves are sorted.
      sort_generator_elements(candidates);
      return GeneratorRelationshipTarget(std::move(candidates));
    }
    case 2: return GeneratorRelationshipTarget(UnresolvedText{reference.text});
    default: return GeneratorRelationshipTarget(UnsupportedText{reference.text});
  }
}

// Uses the same state codes as relationship_target, but unresolved and unsupported ends carry no
// text, and candidates stay in the order in which they were issued.
QueryResult<GeneratorEndReference> end_reference(const GeneratorQueryContext& context, const q::ProjectedReference& r) {
  switch (r.state) {
    case 0: {
      // A reference can be marked resolved and still have no target. Ordinal 0 is turned into an
      // unresolved end here instead of being passed on for issuing.
      if (r.target == 0) return GeneratorEndReference(UnresolvedEnd{});
      auto issued = context.issue_generator_element(r.target);
      if (!issued) return common::failure(std::move(issued).error());
      return GeneratorEndReference(std::move(issued).value());
    }
    case 1: {
      auto issued = context.issue_generator_elements(r.candidates);
      if (!issued) return common::failure(std::move(issued).error());
      return GeneratorEndReference(std::move(issued).value());
    }
    case 2: return GeneratorEndReference(UnresolvedEnd{});
    default: return GeneratorEndReference(UnsupportedEnd{});
  }
}

}  // namespace

std::optional<GeneratorQueryOperation> generator_query_operation(std::uint32_t code) noexcept {
  // The range check comes before the cast, so a code from outside never becomes an enum value
  // without a name. This holds as long as the operations are numbered from 0 without gaps.
  if (code >= kGeneratorQueryOperationCount) return std::nullopt;
  return static_cast<GeneratorQueryOperation>(code);
}

// A code past the table gives an empty view instead of an error: 19 gives "not", 20 gives "". The
// view points into static storage, so it may outlive the call.
std::string_view generator_operator_symbol(std::uint8_t code) {
  return code < operator_symbols.size() ? operator_symbols[code] : std::string_view();
}

// The candidate count is used for Ambiguous alone, where "typing" with 3 candidates reads "typing
// returned 3 candidates". Outcomes without a case, NotFound among them, become unresolved with
// just the operation's name.
GeneratorQueryError lift_publication_outcome(PublicationOutcome outcome, std::string_view operation,
                                             std::size_t candidates) {
  const std::string name(operation);
  switch (outcome) {
    case PublicationOutcome::Ambiguous:
      return GeneratorQueryError::ambiguous(name + " returned " + std::to_string(candidates) + " candidates");
    case PublicationOutcome::Unsupported: return GeneratorQueryError::unsupported(name);
    case PublicationOutcome::InParserRecovery: return GeneratorQueryError::unresolved(name + " is in parser recovery");
    case PublicationOutcome::Incomplete: return GeneratorQueryError::incomplete();
    default: return GeneratorQueryError::unresolved(name);
  }
}

std::string integer_text(std::int64_t value) { return std::to_string(value); }

std::string real_text(double value) {
  // NaN and the infinities have no digits, so their spelling is settled here and does not depend
  // on to_chars. The sign of a NaN is dropped.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits that read back as the same double, in fixed
  // notation (never an exponent): 3.0 is "3", 0.1 is "0.1", 1e21 its 22
  // digits.
  std::array<char, 400> buffer{};
  // The buffer must hold the longest fixed form. The largest doubles have 309 digits before the
  // point, and 5e-324 takes 326 characters, so 400 leaves room for a sign as well. That is why
  // only the end pointer is used and the error code is not looked at.
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), written.ptr);
}

// The value 5 with the units "m" and "s" gives "5 [m] [s]". A string value is taken as it is,
// without quotes or escapes.
std::string evaluated_value_text(const EvaluatedValue& value) {
  using Kind = EvaluatedValue::Kind;
  std::string text;
  switch (value.kind) {
    case Kind::Boolean: text = value.boolean ? "true" : "false"; break;
    case Kind::Integer: text = integer_text(value.integer); break;
    case Kind::Real: text = real_text(value.real); break;
    case Kind::String: text = value.text; break;
  }
  // Units are held innermost first: each wraps the text so far.
  for (const std::string& unit : value.units) text += " [" + unit + "]";
  return text;
}

// Orders by kind name, then range, then target. Names are compared instead of enum codes, so
// renumbering the kinds does not change the order of results. The source is left out because
// query_element_relationships gives the same one to each item it sorts.
int compare_relationships(const GeneratorRelationship& a, const GeneratorRelationship& b) {
  if (const int c = compare_texts(relationship_kind_name(a.kind), relationship_kind_name(b.kind))) return c;
  // A relationship without a range sorts before one that has it. After this line both sides have a
  // range or neither does, so testing a.range alone is enough.
  if (a.range.has_value() != b.range.has_value()) return a.range.has_value() ? 1 : -1;
  if (a.range) {
    const auto ka = std::tie(a.range->start_line, a.range->start_character, a.range->end_line, a.range->end_character);
    const auto kb = std::tie(b.range->start_line, b.range->start_character, b.range->end_line, b.range->end_character);
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  return compare_targets(a.target, b.target);
}

GeneratorModelInfo query_model_info(const GeneratorQueryContext& context) {
  // The digest and the velmar version come from the context, while the third text is fixed here
  // and has to be changed by hand.
  return {context.model_digest(), context.velmar_version(), "0.5.0"};
}

QueryResult<std::vector<GeneratorElement>> query_root_elements(const GeneratorQueryContext& context) {
  // A root has no owner. Entries with a nonzero library number are left out even when they have no
  // owner.
  return issued_list(context, all_ordinals(context),
                     [](const GeneratorElementEntry& entry) { return entry.owner == 0 && entry.library == 0; });
}

QueryResult<std::vector<GeneratorElement>> query_elements_by_metaclass(const GeneratorQueryContext& context,
                                                                       std::optional<std::string_view> metaclass) {
  std::optional<Metaclass> wanted;
  if (metaclass) {
    Metaclass parsed = metaclass_from_name(*metaclass);
    // An unknown name is an error, because an empty list would look the same as a valid metaclass
    // that has no elements in the model.
    if (parsed.is_other()) {
      return common::failure(GeneratorQueryError::unsupported("unknown metaclass `" + std::string(*metaclass) + "`"));
    }
    wanted = std::move(parsed);
  }
  // Without a metaclass the filter lets through every entry whose library number is 0. The lambda
  // captures `wanted` by reference, which is fine because issued_list calls it before returning.
  return issued_list(context, all_ordinals(context), [&](const GeneratorElementEntry& entry) {
    return entry.library == 0 && (!wanted || element_metaclass(entry.metaclass_kind) == *wanted);
  });
}

QueryResult<std::vector<GeneratorElement>> query_child_elements(const GeneratorQueryContext& context,
                                                                std::string_view handle) {
  auto ordinal = context.resolve_element_handle(handle);
  if (!ordinal) return common::failure(std::move(ordinal).error());
  // The filter accepts everything, so children from a library are listed too, unlike in the root
  // and metaclass queries. An empty span of children gives an empty list, not an error.
  return issued_list(context, context.children(*ordinal), [](const GeneratorElementEntry&) { return true; });
}

QueryResult<GeneratorElementDetail> query_element_inspection(const GeneratorQueryContext& context,
                                                             std::string_view handle) {
  auto ordinal = context.resolve_element_handle(handle);
  if (!ordinal) return common::failure(std::move(ordinal).error());
  auto found = element_detail(context, *ordinal, "element inspection");
  if (!found) return common::failure(std::move(found).error());
  // Both references point into `found`, which must stay alive and unmoved until the function
  // returns.
  const q::PublicationElementDetail& detail = *found;
  const q::ElementProjectionRecord& record = detail.record;
  GeneratorElementDetail out;
  auto element = context.issue_generator_element(*ordinal);
  if (!element) return common::failure(std::move(element).error());
  out.element = std::move(element).value();
  // An absent owner and an owner of 0 both mean that there is none, and out.owner then stays
  // unset.
  if (record.owner && *record.owner != 0) {
    auto owner = context.issue_generator_element(*record.owner);
    if (!owner) return common::failure(std::move(owner).error());
    out.owner = std::move(owner).value();
  }
  // Modifiers are lists of numeric codes. This looks in the record's own list, `implied` in the
  // separate list that the detail adds; below, only abstract (0) and variation (1) accept either
  // source.
  const auto written = [&](std::uint8_t code) {
    return std::find(record.modifiers.begin(), record.modifiers.end(), code) != record.modifiers.end();
  };
  const auto implied = [&](std::uint8_t code) {
    return std::find(detail.implied_modifiers.begin(), detail.implied_modifiers.end(), code) !=
           detail.implied_modifiers.end();
  };
  if (record.multiplicity) {
    // The two optionals say different things. An empty outer one means that the bound cannot be
    // expressed, an empty inner one is a valid bound without a number. Code 1 with value 4 gives
    // "4", code 0 gives a present but empty text, and any other code gives nothing.
    const auto bound = [](const q::ProjectedBound& b) -> std::optional<std::optional<std::string>> {
      if (b.code == 0) return std::optional<std::string>();
      if (b.code == 1) return std::optional<std::string>(integer_text(b.value));
      return std::nullopt;
    };
    const auto lower = bound(record.multiplicity->lower);
    // The upper bound is looked at only if the lower one could be expressed. One bad bound fails
    // the whole inspection, so that no detail goes out with its multiplicity silently missing.
    const auto upper = lower ? bound(record.multiplicity->upper) : std::nullopt;
    if (!lower || !upper) {
      return common::failure(
          GeneratorQueryError::unsupported("generator element detail cannot serialize a non-literal multiplicity bound"));
    }
    GeneratorMultiplicity m;
    m.lower = *lower;
    m.upper = *upper;
    m.ordered = written(15);
    // Features count as unique unless modifier 16 is written, so this flag is the negation of a
    // code where the others are the code itself.
    m.unique = !written(16);
    out.multiplicity = std::move(m);
  }
  out.name = record.name;
  if (const auto uri = q::publication_document_uri(context.publication(), detail.whole.document)) {
    out.document_uri = std::string(*uri);
  }
  out.range = range_of(detail.whole);
  // The bounds check must come before the lookup. A metaclass number out of range gives an empty
  // kind, which makes is_definition false.
  const std::string_view kind = record.metaclass < sysml_source::kMetaclassCount
                                    ? sysml_source::kind_name(record.metaclass)
                                    : std::string_view();
  // Definitions are recognised by the end of the kind name: "PartDefinition" counts, "PartUsage"
  // does not.
  out.is_definition = kind.ends_with("Definition");
  for (const q::DocumentationEntry& annotation : record.documentation) {
    // The first annotation of form 0 supplies the documentation and ends the loop; later ones are
    // ignored. If its text cannot be looked up, the documentation is set but empty.
    if (annotation.form != 0) continue;
    out.documentation = std::string(q::publication_name_text(context.publication(), annotation.text).value_or(""));
    break;
  }
  out.short_name = record.short_name;
  out.direction = direction_text(record.direction);
  out.is_derived = written(3);
  out.is_constant = written(6);
  out.is_abstract = written(0) || implied(0);
  out.is_variation = written(1) || implied(1);
  out.is_individual = written(2);
  // These two are set only when the modifier is written. Otherwise the fields keep their default,
  // so false is never assigned here.
  if (written(10)) out.is_composite = true;
  if (written(5)) out.is_reference = true;
  out.is_end = written(4);
  // With a multiplicity both flags are copied from it, so the two places cannot disagree. Without
  // one, only a written modifier 15 sets is_ordered, and is_unique keeps its default.
  if (out.multiplicity) {
    out.is_ordered = out.multiplicity->ordered;
    out.is_unique = out.multiplicity->unique;
  } else if (written(15)) {
    out.is_ordered = true;
  }
  // The evaluation holds a value to show in states 2 and 3; in any other state the field stays
  // unset.
  if (record.evaluation.state == 2 || record.evaluation.state == 3) {
    out.value = evaluated_value_text(record.evaluation.value);
  }
  return out;
}

// No type gives an empty optional, one type gives that element, and several give an ambiguous
// error that states their number.
QueryResult<std::optional<GeneratorElement>> query_direct_typing(const GeneratorQueryContext& context,
                                                                 std::string_view handle) {
  auto ordinal = context.resolve_element_handle(handle);
  if (!ordinal) return common::failure(std::move(ordinal).error());
  const q::DirectTypes types = q::publication_direct_types(context.publication(), *ordinal);
  // Must come before the empty check, or an unfinished publication would be reported as an element
  // without a type.
  if (types.code == q::NavigationCode::Incomplete) return common::failure(GeneratorQueryError::incomplete());
  // An empty list alone is a valid answer. It becomes an error only if the context has no entry
  // for the ordinal either.
  if (context.entry(*ordinal) == nullptr && types.types.empty()) {
    return common::failure(lift_publication_outcome(PublicationOutcome::NotFound, "direct typing"));
  }
  if (types.types.empty()) return std::optional<GeneratorElement>();
  if (types.types.size() > 1) {
    return common::failure(GeneratorQueryError::ambiguous(
        "element `" + q::publication_element_identity(context.publication(), *ordinal).value_or("") + "` has " +
        std::to_string(types.types.size()) + " direct types"));
  }
  auto issued = context.issue_generator_element(types.types.front().ordinal);
  if (!issued) return common::failure(std::move(issued).error());
  return std::optional<GeneratorElement>(std::move(issued).value());
}

QueryResult<std::vector<GeneratorRelationship>> query_element_relationships(const GeneratorQueryContext& context,
                                                                            std::string_view handle) {
  auto ordinal = context.resolve_element_handle(handle);
  if (!ordinal) return common::failure(std::move(ordinal).error());
  // The element must be known both to the context and to the publication, so an unknown one is not
  // mistaken for one without relationships.
  if (context.entry(*ordinal) == nullptr || !q::element_of_ordinal(context.publication(), *ordinal)) {
    return common::failure(lift_publication_outcome(PublicationOutcome::NotFound, "element relationships"));
  }
  const std::vector<q::DetailRelationshipReference> references =
      q::publication_element_relationship_references(context.publication(), *ordinal);
  // Issued once and then copied into each relationship, since all of them start at the same
  // element.
  auto source = context.issue_generator_element(*ordinal);
  if (!source) return common::failure(std::move(source).error());
  std::vector<GeneratorRelationship> out;
  out.reserve(references.size());
  for (const q::DetailRelationshipReference& reference : references) {
    auto target = relationship_target(context, reference);
    if (!target) return common::failure(std::move(target).error());
    std::string_view name = reference.role;
    // Several role names stand for one relationship kind. They are unified before the lookup, so
    // "subclassification" and "specialization" end up as the same kind and sort next to each
    // other.
    if (name == "specialization" || name == "subclassification") name = "specializes";
    if (name == "featureTyping") name = "typing";
    GeneratorRelationship item{relationship_kind_from_name(name), *source, std::move(target).value(),
                               reference.provenance, std::nullopt};
    if (reference.range) item.range = range_of(*reference.range);
    out.push_back(std::move(item));
  }
  // Items that compare equal keep the order in which the publication gave them, so repeated calls
  // on the same data agree. Duplicates are not removed.
  std::stable_sort(out.begin(), out.end(), [](const GeneratorRelationship& a, const GeneratorRelationship& b) {
    return compare_relationships(a, b) < 0;
  });
  return within_limit(context, std::move(out));
}

// Features keep the order given by the publication; they are not sorted as in issued_list.
QueryResult<std::vector<GeneratorElement>> query_effective_features(const GeneratorQueryContext& context,
                                                                    std::string_view handle) {
  auto ordinal = context.resolve_element_handle(handle);
  if (!ordinal) return common::failure(std::move(ordinal).error());
  const q::EffectiveFeatures features = q::publication_effective_features(context.publication(), *ordinal);
  if (features.code == q::NavigationCode::Incomplete) return common::failure(GeneratorQueryError::incomplete());
  // All three conditions are needed: a known element without features returns an empty list, and
  // features that were found are returned even if the context has no entry for their owner.
  if (features.code != q::NavigationCode::Found && features.features.empty() && context.entry(*ordinal) == nullptr) {
    return common::failure(lift_publication_outcome(PublicationOutcome::NotFound, "effective features"));
  }
  std::vector<GeneratorElement> out;
  out.reserve(features.features.size());
  for (const auto& feature : features.features) {
    auto issued = context.issue_generator_element(feature.ordinal);
    if (!issued) return common::failure(std::move(issued).error());
    out.push_back(std::move(issued).value());
  }
  return within_limit(context, std::move(out));
}

QueryResult<GeneratorExpression> query_element_expression(const GeneratorQueryContext& context,
                                                          std::string_view handle) {
  auto ordinal = context.resolve_element_handle(handle);
  if (!ordinal) return common::failure(std::move(ordinal).error());
  // Checked before the lookup, because in an incomplete publication a missing expression proves
  // nothing.
  if (context.publication().incomplete()) return common::failure(GeneratorQueryError::incomplete());
  const auto record = q::element_projection_record(context.publication(), *ordinal);
  // Outcome 0 means that the element has no expression. That is an error here, unlike the empty
  // answers of the typing and connector queries.
  if (!record || record->expression.outcome == 0) {
    return common::failure(lift_publication_outcome(PublicationOutcome::NotFound, "expression"));
  }
  const q::ProjectedExpression& expression = record->expression;
  GeneratorExpression out;
  out.expression_state = expression.outcome;
  // The root and the child positions are copied unchanged. The loop below therefore has to push
  // exactly one output node for each input node, in the same order; skipping one would shift the
  // positions after it.
  out.root = expression.root;
  out.nodes.reserve(expression.nodes.size());
  for (const q::ProjectedExpressionNode& node : expression.nodes) {
    GeneratorExpressionNode converted;
    converted.range = range_of(node.location);
    // Kinds 3, 4 and 5 are literals, references and operators. All others become plain groups that
    // differ only in which fields supply their children.
    switch (node.kind) {
      case 3: {
        const EvaluatedValue& value = node.value;
        GeneratorLiteralNode literal;
        switch (value.kind) {
          case EvaluatedValue::Kind::Boolean: literal.value = value.boolean; break;
          case EvaluatedValue::Kind::Integer: literal.value = value.integer; break;
          case EvaluatedValue::Kind::Real: literal.value = value.real; break;
          case EvaluatedValue::Kind::String: literal.value = value.text; break;
        }
        literal.units = value.units;  // innermost first
        converted.kind = std::move(literal);
        break;
      }
      case 4: {
        GeneratorReferenceNode reference;
        reference.text = node.authored;
        // A reference without a target keeps its written text and leaves the element unset.
        if (node.target != 0) {
          auto issued = context.issue_generator_element(node.target);
          if (!issued) return common::failure(std::move(issued).error());
          reference.element = std::move(issued).value();
        }
        converted.kind = std::move(reference);
        break;
      }
      case 5:
        // An operator code outside the table gives an empty symbol, not an error.
        converted.kind = GeneratorOperatorNode{std::string(generator_operator_symbol(node.op)), node.positions};
        break;
      case 0: {
        GeneratorGroupNode group;
        // This kind keeps its first child in `number` and the rest in `positions`: number 7 with
        // positions 8 and 9 gives the children 7, 8, 9.
        group.children.push_back(node.number);
        group.children.insert(group.children.end(), node.positions.begin(), node.positions.end());
        converted.kind = std::move(group);
        break;
      }
      // Here the children are the number and the metaclass field, in that order, and `positions`
      // is not used.
      case 2: converted.kind = GeneratorGroupNode{{node.number, node.metaclass}}; break;
      default: converted.kind = GeneratorGroupNode{node.positions}; break;
    }
    out.nodes.push_back(std::move(converted));
  }
  // Too many nodes is an error and not a cut, since a shortened list would leave positions
  // pointing at nothing. With a limit of 100, 100 nodes pass and 101 fail.
  if (out.nodes.size() > context.result_limit()) {
    return common::failure(GeneratorQueryError::result_limit(out.nodes.size(), context.result_limit()));
  }
  return out;
}

QueryResult<std::vector<GeneratorConnectorEnd>> query_element_connectors(const GeneratorQueryContext& context,
                                                                         std::string_view handle) {
  auto ordinal = context.resolve_element_handle(handle);
  if (!ordinal) return common::failure(std::move(ordinal).error());
  if (context.publication().incomplete()) return common::failure(GeneratorQueryError::incomplete());
  if (context.entry(*ordinal) == nullptr) {
    return common::failure(lift_publication_outcome(PublicationOutcome::NotFound, "connector"));
  }
  const q::ConnectorProjectionRecord* connector = context.connector_of(*ordinal);
  std::vector<GeneratorConnectorEnd> out;
  // A known element that is not a connector has no ends, which is a valid empty answer. An unknown
  // element was already refused above.
  if (connector == nullptr) return out;
  for (std::size_t index = 0; index < connector->ends.size(); ++index) {
    const q::ConnectorEndRecord& end = connector->ends[index];
    GeneratorConnectorEnd converted;
    // Kind 0 is a single reference, kind 1 a chain of them, and any other kind an end without
    // data. Such an end is still listed, so the indexes of the ends after it do not shift.
    switch (end.endpoint.kind) {
      case 0: {
        auto reference = end_reference(context, end.endpoint.target);
        if (!reference) return common::failure(std::move(reference).error());
        converted.target = std::move(reference).value();
        break;
      }
      case 1: {
        GeneratorEndChain chain;
        chain.text = end.endpoint.authored;
        // Steps follow the order of the path. One that is unresolved stays in the chain as an
        // UnresolvedEnd, so the chain has as many steps as the path.
        for (const q::ProjectedReference& step : end.endpoint.path) {
          auto reference = end_reference(context, step);
          if (!reference) return common::failure(std::move(reference).error());
          chain.steps.push_back(std::move(reference).value());
        }
        converted.target = std::move(chain);
        break;
      }
      default: converted.target = NoData{}; break;
    }
    // Guards the narrowing below, where a larger index would wrap around to a small number.
    if (index > UINT32_MAX) return common::failure(GeneratorQueryError::unsupported("connector end index exceeds u32"));
    converted.index = static_cast<std::uint32_t>(index);
    // Without a declaring feature the field stays unset, and the end is still returned.
    if (end.declaration != 0) {
      auto feature = context.issue_generator_element(end.declaration);
      if (!feature) return common::failure(std::move(feature).error());
      converted.feature = std::move(feature).value();
    }
    out.push_back(std::move(converted));
  }
  return within_limit(context, std::move(out));
}

}  // namespace velmar::generator_api
