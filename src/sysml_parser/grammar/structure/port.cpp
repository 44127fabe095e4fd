// Port usages and the members of port and port definition bodies.

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

using structure::as_annotation;
using structure::as_member;
using structure::settled;

// Wraps an optional typing clause as a node with the clause's own span; no clause gives no node.
std::optional<Node<TypingClause>> port_typing_node(std::optional<TypingClause> typing) {
  if (!typing) return std::nullopt;
  // Copied before the move, because the braced initialiser below builds the clause from *typing
  // first and a later typing->span would read a moved-from object.
  const Span span = typing->span;
  return Node<TypingClause>{std::move(*typing), span};
}

// Reads a port usage from left to right: visibility, prefix, "port", short name, a redefinition or
// a name, typing, relationships, value and body. The multiplicity may stand in one of three
// places. Every step starts at the rest of the one before, so a step that moves the cursor must
// store it before the next one reads.
ParseResult<Node<PortUsageDecl>> read_port_usage(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  PortUsageDecl port;
  auto visibility = parse_optional_visibility(start);
  port.visibility = visibility.value();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  port.prefix = prefix.take();
  const ParseInput keyword = prefix.rest();
  if (!keyword.starts_with("port")) return mismatch(keyword, ParseFailureKind::Literal);
  const ParseInput after_keyword = keyword.advanced(4);
  const ParseInput r = skip_whitespace_and_comments(after_keyword);
  // Refuses "port def", which would otherwise go on as a usage named "def".
  if (matches_keyword(r.fragment, "def")) return mismatch(r, ParseFailureKind::Literal);
  // True for a port without a name, as in "port : P;". ":>" is left out because it also opens
  // ":>>", and those are relationship clauses and not typings. A ":" may touch the keyword, as in
  // "port: P;"; otherwise a blank is required, which is also what refuses "portal".
  const bool typing_next = (r.starts_with(':') && !r.starts_with(":>")) || matches_keyword(r.fragment, "defined");
  if (!typing_next) {
    auto blanks = whitespace1(after_keyword);
    if (!blanks.ok()) return blanks.failed();
  }

  auto short_name = parse_short_name(r);
  if (!short_name.ok()) return short_name.failed();
  port.short_name = short_name.value();
  const ParseInput n = skip_whitespace_and_comments(short_name.rest());
  ParseInput cursor = n;
  // The typing test is repeated because a short name may have come in between, as in "port <p1> :
  // P;". When typing is next, both name and redefined stay unset.
  if (!(n.starts_with(':') && !n.starts_with(":>")) && !matches_keyword(n.fragment, "defined")) {
    // A redefinition stands in place of the name: "port :>> base;" fills redefined and leaves name
    // unset. The name is tried only after a soft failure; a hard one ends the usage.
    if (auto redefined = parse_redefines_clause(n); redefined.ok()) {
      port.redefined = redefined.take();
      cursor = redefined.rest();
    } else if (redefined.is_hard()) {
      return redefined.failed();
    } else {
      auto name = parse_name(n);
      if (!name.ok()) return name.failed();
      port.name = name.value();
      cursor = name.rest();
    }
  }

  // A multiplicity written between the name and the typing ("port p[2] :
  // P"), else after the typing or after the relationship clauses.
  auto early = parse_optional_multiplicity(cursor);
  if (!early.ok()) return early.failed();
  port.multiplicity = early.take();
  cursor = early.rest();
  auto typing = parse_typing_clause(cursor);
  if (!typing.ok()) return typing.failed();
  port.typing = port_typing_node(typing.take());
  cursor = typing.rest();
  // The first multiplicity found wins. "port p : P[2];" has none after the name, so [2] is taken
  // here. In "port p[2] : P[3];" this step is skipped and [3] stays in the input for the later
  // steps.
  if (!port.multiplicity) {
    auto multiplicity = parse_optional_multiplicity(cursor);
    if (!multiplicity.ok()) return multiplicity.failed();
    port.multiplicity = multiplicity.take();
    cursor = multiplicity.rest();
  }
  // Properties are read whether or not a multiplicity was found, since one may still follow the
  // relationship clauses.
  auto properties = parse_multiplicity_properties(MultiplicityProperties{}, cursor);
  port.multiplicity_properties = properties.value();
  auto relationships = parse_feature_relationship_clauses(properties.rest(), true);
  if (!relationships.ok()) return relationships.failed();
  port.relationships = relationships.take();
  cursor = relationships.rest();
  // Last place for a multiplicity, as in "port p :> base [4];". Only this branch moves the cursor
  // beyond the relationship clauses.
  if (!port.multiplicity) {
    auto multiplicity = parse_optional_multiplicity(cursor);
    if (!multiplicity.ok()) return multiplicity.failed();
    port.multiplicity = multiplicity.take();
    // Starts from the properties already read, so words on both sides of the relationship clauses
    // end up in one set and the earlier ones are not replaced by an empty start.
    auto more = parse_multiplicity_properties(port.multiplicity_properties, multiplicity.rest());
    port.multiplicity_properties = more.value();
    cursor = more.rest();
  }

  // The value is optional: a soft failure means there is none and leaves the cursor in place for
  // the body, while a hard failure ends the usage.
  auto value = parse_feature_value(cursor);
  if (value.ok()) {
    port.value = value.take();
    cursor = value.rest();
  } else if (value.is_hard()) {
    return value.failed();
  }
  // Must follow both the value and the relationship clauses, because it works on what each of them
  // stored.
  adopt_clause_value(port.value, port.relationships.subsetting_value);
  auto body = parse_port_body(cursor);
  if (!body.ok()) return body.failed();
  port.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(port)));
}

// ---- port body ----

using PortElement = PortBodyElement;
using PK = PortElement::Kind;

template <auto Rule>
ParseResult<Node<PortElement>> port_alternative(const ParseInput& start, PK kind) {
  return structure::alternative<PortElement, Rule>(start, kind);
}

// Picks the kind of a port body member by trying rules in order from one start. The order decides
// how text that several rules accept is classified, so moving a line can change the resulting kind
// without any error.
ParseResult<Node<PortElement>> dispatch_port_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  // Both extended forms are tested with ok() and not settled(), so any failure, even one that
  // would stop the later rules, moves on to the ordinary members. The definition form goes first.
  if (structure::may_be_extended_member(start)) {
    if (auto r = structure::alternative<PortElement, parse_extended_definition>(start, PK::GenericDefinition);
        r.ok()) {
      return r;
    }
    if (auto r = structure::alternative<PortElement, parse_extended_usage>(start, PK::GenericUsage); r.ok()) {
      return r;
    }
  }
  if (peek_keyword_after_prefixes(start, "variant")) {
    if (auto r = as_member<PortElement>(start, try_variant_member(start), PK::Variant); settled(r)) return r;
  }
  if (auto r = as_member<PortElement>(start, try_port_usage_member(start), PK::PortUsage); settled(r)) return r;
  if (auto r = structure::alternative<PortElement, occurrence_usage_as_member>(start, PK::OccurrenceUsage);
      settled(r)) {
    return r;
  }
  if (auto r = port_alternative<parameter_as_member>(start, PK::Parameter); settled(r)) return r;
  if (auto r = as_annotation<PortElement>(start, try_annotating_member(start), PK::Annotation); settled(r)) return r;
  if (auto r = port_alternative<attribute_usage_as_member>(start, PK::AttributeUsage); settled(r)) return r;
  // A second rule for the same kind: text that the attribute rule declines but this one accepts is
  // also stored as AttributeUsage.
  if (auto r = port_alternative<feature_member_as_member>(start, PK::AttributeUsage); settled(r)) return r;
  if (auto r = as_member<PortElement>(start, try_part_usage_member(start), PK::PartUsage); settled(r)) return r;
  if (auto r = structure::alternative<PortElement, parse_item_usage>(start, PK::ItemUsage); settled(r)) {
    return r;
  }
  // Worked out once for the two reference rules below. The plain form is tried first, and the
  // result of the fuller form is returned as the final answer.
  const bool ref_ahead = peek_keyword_after_prefixes(start, "ref");
  if (auto r = structure::alternative_when<PortElement, parse_plain_reference_usage>(ref_ahead, start,
                                                                                    PK::ReferenceUsage);
      settled(r)) {
    return r;
  }
  return structure::alternative_when<PortElement, parse_reference_usage>(ref_ahead, start, PK::ReferenceUsage);
}

// ---- port definition body ----

using PortDefElement = PortDefinitionBodyElement;
using DK = PortDefElement::Kind;

template <auto Rule>
ParseResult<Node<PortDefElement>> def_alternative(const ParseInput& start, DK kind) {
  return structure::alternative<PortDefElement, Rule>(start, kind);
}

// Does for port definition bodies what dispatch_port_member does for port bodies, with more kinds
// and another order. Here parts, items and references come before ordinary port usages, so the two
// lists cannot be swapped for each other.
ParseResult<Node<PortDefElement>> dispatch_port_definition_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (structure::may_be_extended_member(start)) {
    if (auto r =
            structure::alternative<PortDefElement, parse_extended_definition>(start, DK::GenericDefinition);
        r.ok()) {
      return r;
    }
    if (auto r = structure::alternative<PortDefElement, parse_extended_usage>(start, DK::GenericUsage);
        r.ok()) {
      return r;
    }
  }
  // A port usage that a deciding prefix ("#", "ref", "end") leads; its
  // failures fall through.
  if (starts_with_usage_prefix(start) && peek_keyword_after_prefixes(start, "port")) {
    if (auto r = as_member<PortDefElement>(start, port_usage_with_rollback(start), DK::PortUsage); r.ok()) return r;
  }
  // Two metadata rules feed the same kind. They run before the annotation rule, so text starting
  // with "@" becomes an Annotation only if both of them fail.
  if (start.starts_with('@') || matches_keyword(start.fragment, "metadata") || peek_metadata_after_prefixes(start)) {
    if (auto r = as_member<PortDefElement>(start, parse_hash_metadata_member(start), DK::PrefixMetadataMember);
        r.ok()) {
      return r;
    }
    if (auto r = as_member<PortDefElement>(start, parse_hash_prefix_keyword(start), DK::PrefixMetadataMember);
        r.ok()) {
      return r;
    }
  }
  if (peek_keyword_after_prefixes(start, "variant")) {
    if (auto r = as_member<PortDefElement>(start, try_variant_member(start), DK::Variant); settled(r)) return r;
  }
  if (auto r = as_member<PortDefElement>(start, try_part_usage_member(start), DK::PartUsage); settled(r)) return r;
  if (auto r = structure::alternative<PortDefElement, parse_item_usage>(start, DK::ItemUsage); settled(r)) {
    return r;
  }
  // A directed attribute gets its chance before the parameter rule below, so text that both accept
  // is stored as AttributeUsage.
  if (auto r = def_alternative<parse_directed_attribute_usage>(start, DK::AttributeUsage); settled(r)) return r;
  const bool ref_ahead = peek_keyword_after_prefixes(start, "ref");
  if (auto r = structure::alternative_when<PortDefElement, parse_plain_reference_usage>(ref_ahead, start,
                                                                                       DK::ReferenceUsage);
      settled(r)) {
    return r;
  }
  if (auto r = def_alternative<parameter_as_member>(start, DK::Parameter); settled(r)) return r;
  if (auto r = as_annotation<PortDefElement>(start, try_annotating_member(start), DK::Annotation); settled(r)) {
    return r;
  }
  if (auto r = as_member<PortDefElement>(start, try_alias_member(start), DK::Alias); settled(r)) return r;
  // The declaration rule comes before the two usage rules: an attribute that either could read is
  // stored as AttributeDeclaration.
  if (auto r = def_alternative<parse_attribute_declaration>(start, DK::AttributeDeclaration); settled(r)) return r;
  if (auto r = def_alternative<attribute_usage_as_member>(start, DK::AttributeUsage); settled(r)) return r;
  if (auto r = def_alternative<feature_member_as_member>(start, DK::AttributeUsage); settled(r)) return r;
  if (auto r = def_alternative<parse_item_definition>(start, DK::ItemDefinition); settled(r)) return r;
  if (auto r = def_alternative<parse_enumeration_usage>(start, DK::EnumerationUsage); settled(r)) return r;
  // Reached by port usages without a deciding prefix, and by prefixed ones whose early attempt
  // failed. Here a settled result is final, unlike in that attempt.
  if (auto r = as_member<PortDefElement>(start, try_port_usage_member(start), DK::PortUsage); settled(r)) return r;
  // Closes the chain; when this rule declines too, its failure is the answer for the whole member.
  return structure::alternative_when<PortDefElement, parse_reference_usage>(ref_ahead, start, DK::ReferenceUsage);
}

}  // namespace

ParseResult<Node<PortUsageDecl>> parse_port_usage(const ParseInput& input) { return read_port_usage(input); }

// Runs the same rule as parse_port_usage, but through structure::remembered. The port definition
// dispatcher and try_port_usage both enter here.
ParseResult<Node<PortUsageDecl>> port_usage_with_rollback(const ParseInput& input) {
  return structure::remembered<parse_port_usage>(input);
}

// Checks for "port" behind any prefixes first and declines with a mismatch at the input, so the
// full rule is not started on other members.
ParseResult<Node<PortUsageDecl>> try_port_usage(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "port")) return mismatch(input, ParseFailureKind::Literal);
  return port_usage_with_rollback(input);
}

// The dispatcher itself is the template argument, so port body members and port definition members
// go through separate instances even when they start at the same text.
ParseResult<Node<PortBodyElement>> parse_port_body_element(const ParseInput& input) {
  return structure::remembered<dispatch_port_member>(input);
}

ParseResult<Node<PortDefinitionBodyElement>> parse_port_definition_body_element(const ParseInput& input) {
  return structure::remembered<dispatch_port_definition_member>(input);
}

}  // namespace velmar::sysml_parser
