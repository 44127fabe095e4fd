// Interface usages, their ends and the members of interface usage bodies.

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

using structure::as_annotation;
using structure::as_member;
using structure::settled;

// ---- the declaration of an interface usage ----

struct InterfaceDeclaration {
  std::optional<NameToken> name;
  // Set when it stands between name and type. One that follows the type is read later by
  // read_interface_usage.
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<QualifiedNameRef> typed_by;
};

// A name and an optional multiplicity after it.
ParseResult<InterfaceDeclaration> named_head(const ParseInput& input) {
  // named_and_typed and named_before both begin with this head, so it is read a second time when
  // no type follows it.
  auto name = parse_name(input);
  if (!name.ok()) return name.failed();
  auto multiplicity = parse_optional_multiplicity(name.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  InterfaceDeclaration declaration{name.value(), multiplicity.take(), std::nullopt};
  return success(multiplicity.rest(), std::move(declaration));
}

// ":" and a "::" qualified name at the input (blanks and notes after ":").
ParseResult<QualifiedNameRef> interface_colon_type(const ParseInput& input) {
  // Tests one character only, so ":>" gets past it as well; what decides then is whether a name
  // can be read after the first ":".
  if (!input.starts_with(':')) return mismatch(input, ParseFailureKind::Literal);
  return parse_plain_qualified_name(input.advanced(1));
}

// Alternative 1: name [multiplicity] ":" type.
ParseResult<InterfaceDeclaration> named_and_typed(const ParseInput& input) {
  auto head = named_head(input);
  if (!head.ok()) return head.failed();
  // The multiplicity stands before the ":" here: "i[2] : T" gives name i, multiplicity [2] and
  // type T.
  auto type = interface_colon_type(skip_whitespace_and_comments(head.rest()));
  if (!type.ok()) return type.failed();
  InterfaceDeclaration declaration = head.take();
  declaration.typed_by = type.value();
  return success(type.rest(), std::move(declaration));
}

// Alternatives 2 and 3: name [multiplicity] before "connect", or before a
// clause or the body; the input is left before the word looked at.
ParseResult<InterfaceDeclaration> named_before(const ParseInput& input) {
  auto head = named_head(input);
  if (!head.ok()) return head.failed();
  const ParseInput next = skip_whitespace_and_comments(head.rest());
  // The words that prove the name to be the usage's own. In "interface a to b;" the name a is
  // followed by "to", which is not listed, so the alternative fails and a stays available as the
  // first end of a bare part.
  static constexpr std::string_view looked_at[] = {"connect", ";", "{", ":>>", ":>", "subsets",
                                                   "redefines", "::>", "references"};
  for (const std::string_view token : looked_at) {
    // Returns the position after the blanks but before the word, because the word itself is read
    // by read_interface_usage.
    if (next.starts_with(token)) return success(next, head.take());
  }
  return mismatch(next, ParseFailureKind::Literal);
}

// Alternative 4: ":" type without a name.
ParseResult<InterfaceDeclaration> unnamed_typed(const ParseInput& input) {
  // Leaves name and multiplicity empty, so for ": T[2]" the multiplicity is picked up after the
  // type by the caller.
  auto type = interface_colon_type(input);
  if (!type.ok()) return type.failed();
  return success(type.rest(), InterfaceDeclaration{std::nullopt, std::nullopt, type.value()});
}

// Reads prefixes and keyword, then an optional short name, one of the declaration alternatives,
// relationship clauses, an optional interface part and the body. What was declared on the way
// decides whether a part without "connect" may follow.
ParseResult<Node<InterfaceUsageDecl>> read_interface_usage(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  InterfaceUsageDecl usage;
  auto visibility = parse_optional_visibility(start);
  usage.visibility = visibility.value();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  usage.prefix = prefix.take();
  const ParseInput keyword = prefix.rest();
  if (!keyword.starts_with("interface")) return mismatch(keyword, ParseFailureKind::Literal);
  ParseInput cursor = keyword.advanced(9);
  // Input that ends right after the keyword is reported as such, and not as a missing blank.
  if (cursor.empty()) return mismatch(cursor, ParseFailureKind::EndOfInput);
  // A type or a body may touch the keyword, as in "interface:T" or "interface;". Before anything
  // else a blank is required, which also keeps a longer word such as "interfaces" from matching.
  if (!cursor.starts_with(':') && !cursor.starts_with(';') && !cursor.starts_with('{')) {
    auto blanks = whitespace1(cursor);
    if (!blanks.ok()) return blanks.failed();
    cursor = blanks.rest();
  }
  auto short_name = parse_short_name(cursor);
  if (!short_name.ok()) return short_name.failed();
  usage.short_name = short_name.value();
  // The cursor moves only when a short name was there; otherwise it stays at the start of the
  // declaration.
  if (usage.short_name) cursor = skip_whitespace_and_comments(short_name.rest());

  // True once a short name, name or type has been read. It allows multiplicity and properties
  // below and rules out a bare part.
  bool declared = usage.short_name.has_value();
  std::optional<InterfaceDeclaration> declaration;
  // Every alternative starts at the same cursor and the first success wins. A soft failure moves
  // on to the next, a hard one ends the usage. It is no error when none fits: declaration stays
  // empty, as for "interface a to b;".
  for (auto alternative : {named_and_typed, named_before, unnamed_typed}) {
    auto read = attempt_with_rollback(alternative, cursor);
    if (read.ok()) {
      declaration = read.take();
      cursor = read.rest();
      break;
    }
    if (read.is_hard()) return read.failed();
  }
  if (declaration) {
    declared = true;
    usage.name = declaration->name;
    usage.multiplicity = std::move(declaration->multiplicity);
    usage.typed_by = declaration->typed_by;
  }
  if (declared) {
    // "interface i : T[2]" has its multiplicity after the type and gets it here. For "interface
    // i[2] : T" the head has already stored one, so no second one is looked for.
    if (!usage.multiplicity) {
      auto multiplicity = parse_optional_multiplicity(cursor);
      if (!multiplicity.ok()) return multiplicity.failed();
      usage.multiplicity = multiplicity.take();
      cursor = multiplicity.rest();
    }
    // Starts from empty properties and is used without a test of ok(); the cursor follows whatever
    // was read.
    auto properties = parse_multiplicity_properties(MultiplicityProperties{}, cursor);
    usage.multiplicity_properties = properties.value();
    cursor = properties.rest();
  }
  auto relationships = parse_feature_relationship_clauses(cursor, true);
  if (!relationships.ok()) return relationships.failed();
  // A value ("interface i :> j = x;") is read by the general usage rule,
  // which keeps it as the usage's value.
  if (relationships.value().subsetting_value) return mismatch(start, ParseFailureKind::Other);
  usage.relationships = relationships.take();
  cursor = skip_whitespace_and_comments(relationships.rest());

  // After "connect" the part is required, so its failure is the failure of the usage. The "("
  // passed here lets a list follow without a blank, as in "connect(a, b)".
  if (cursor.starts_with("connect")) {
    auto separator = structure::blanks_or_punctuation(cursor.advanced(7), "(");
    if (!separator.ok()) return separator.failed();
    auto part = parse_interface_part(separator.rest());
    if (!part.ok()) return part.failed();
    usage.form = InterfaceUsageForm::ConnectPart;
    usage.interface_part = part.take();
    cursor = part.rest();
  } else if (!declared && !usage.relationships.references) {
    // Without "connect" the part is optional and is tried only when there is no short name, name,
    // type or references clause. If it fails, cursor and form stay as they are and the body is
    // expected at the same place, so "interface;" is still read.
    auto part = parse_interface_part(cursor);
    if (part.ok()) {
      usage.form = InterfaceUsageForm::BarePart;
      usage.interface_part = part.take();
      cursor = part.rest();
    }
  }
  auto body = parse_interface_usage_body(cursor);
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  const ParseInput rest = body.rest();
  // The span starts at input, so it includes the blanks and comments skipped before the usage.
  return success(rest, with_span(input, rest, std::move(usage)));
}

// ---- interface parts and ends ----

ParseResult<Node<InterfaceEnd>> read_interface_end(const ParseInput& input) {
  InterfaceEnd end;
  ParseInput cursor = skip_whitespace_and_comments(input);
  // The multiplicity of an end stands in front of it, as in "[1] a.b". A soft failure means there
  // is none; a hard one ends the end.
  auto multiplicity = parse_multiplicity(cursor);
  if (multiplicity.ok()) {
    end.multiplicity = multiplicity.take();
    cursor = skip_whitespace_and_comments(multiplicity.rest());
  } else if (multiplicity.is_hard()) {
    return multiplicity.failed();
  }
  // The place where the target begins. It moves past a name only when a link follows. "p ::> a.b"
  // gives end name p and target a.b; in "a.b" the name a is read, no link is found, and the target
  // is read again from a.
  ParseInput target_at = cursor;
  if (auto name = parse_name(cursor); name.ok()) {
    const ParseInput link = skip_whitespace_and_comments(name.rest());
    std::optional<ConnectorEndName> end_name;
    if (link.starts_with("::>")) {
      end_name = ConnectorEndName{name.value(), ConnectorEndLink::ReferenceSymbol, span_between(link, link.advanced(3))};
      target_at = link.advanced(3);
    } else if (matches_keyword(link.fragment, "references")) {
      // 10 is the length of "references", for the span of the link as well as for the start of the
      // target.
      end_name =
          ConnectorEndName{name.value(), ConnectorEndLink::ReferencesKeyword, span_between(link, link.advanced(10))};
      target_at = link.advanced(10);
    }
    // Stays empty when the name turned out to be the beginning of the target.
    end.end_name = end_name;
  }
  auto target = parse_dotted_qualified_name(target_at);
  if (!target.ok()) return target.failed();
  end.target = target.value();
  const ParseInput rest = target.rest();
  return success(rest, with_span(input, rest, std::move(end)));
}

// Reads either a list in parentheses or two ends joined by "to"; the first character decides, and
// after "(" there is no way back to the other form. The spans of parentheses, commas and "to" are
// kept in the node.
ParseResult<Node<InterfacePart>> read_interface_part(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (at.starts_with('(')) {
    InterfacePart::Parenthesised list;
    list.open_span = span_between(at, at.advanced(1));
    auto first = parse_interface_end(at.advanced(1));
    if (!first.ok()) return first.failed();
    // An item carries the comma before it, so the first one has none: "(a, b, c)" gives an empty
    // span for a, then the two commas for b and c.
    list.items.push_back(InterfaceEndItem{std::nullopt, first.take()});
    ParseInput cursor = first.rest();
    for (;;) {
      const ParseInput next = skip_whitespace_and_comments(cursor);
      if (next.starts_with(')')) {
        const ParseInput rest = next.advanced(1);
        list.close_span = span_between(next, rest);
        // The count is checked at the closing parenthesis: "(a)" arrives with one item and is
        // turned down. "()" fails earlier, because an end is read before the loop starts.
        if (list.items.size() < 2) return mismatch(rest, ParseFailureKind::Repetition);
        return success(rest, with_span(input, rest, InterfacePart{std::move(list)}));
      }
      if (!next.starts_with(',')) return mismatch(next, ParseFailureKind::Literal);
      const ParseInput after_comma = next.advanced(1);
      // After a comma another end is required, so "(a, b,)" fails here and not at the parenthesis.
      auto end = parse_interface_end(after_comma);
      if (!end.ok()) return end.failed();
      list.items.push_back(InterfaceEndItem{span_between(next, after_comma), end.take()});
      cursor = end.rest();
    }
  }
  auto first = parse_interface_end(at);
  if (!first.ok()) return first.failed();
  const ParseInput to = skip_whitespace_and_comments(first.rest());
  // One end alone is not a part. In the bare form this mismatch is tolerated by the caller, after
  // "connect" it is not.
  if (!to.starts_with("to")) return mismatch(to, ParseFailureKind::Literal);
  const ParseInput after_to = to.advanced(2);
  auto second = parse_interface_end(after_to);
  if (!second.ok()) return second.failed();
  const ParseInput rest = second.rest();
  // The span of "to" is kept between the two ends, which are moved out of their results.
  InterfacePart::Binary binary{first.take(), second.take(), span_between(to, after_to)};
  return success(rest, with_span(input, rest, InterfacePart{std::move(binary)}));
}

// ---- interface usage body members ----

using InterfaceMember = InterfaceUsageBodyElement;
using InterfaceMemberKind = InterfaceMember::Kind;
using InterfaceMemberResult = ParseResult<Node<InterfaceMember>>;

// `"ref" ":>>" target "=" value body`, all parts required.
ParseResult<Node<ReferenceRedefinitionDecl>> read_reference_redefinition(const ParseInput& input) {
  // For "ref :>> a = 1;" the target is a, the value 1 and the body ";". A member such as "ref part
  // p;" also begins with "ref" but fails at the operator, which leaves it to the later
  // alternatives of dispatch_interface_member.
  const ParseInput start = skip_whitespace_and_comments(input);
  if (!start.starts_with("ref")) return mismatch(start, ParseFailureKind::Literal);
  const ParseInput op = skip_whitespace_and_comments(start.advanced(3));
  if (!op.starts_with(":>>")) return mismatch(op, ParseFailureKind::Literal);
  auto target = parse_qualified_name_with_span(op.advanced(3));
  if (!target.ok()) return target.failed();
  const ParseInput equals = skip_whitespace_and_comments(target.rest());
  if (!equals.starts_with('=')) return mismatch(equals, ParseFailureKind::Literal);
  auto value = parse_expression(skip_whitespace_and_comments(equals.advanced(1)));
  if (!value.ok()) return value.failed();
  auto body = parse_ref_usage_body(value.rest());
  if (!body.ok()) return body.failed();
  ReferenceRedefinitionDecl redefinition{target.value().name, target.value().span, value.take(), body.take()};
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(redefinition)));
}

// Tries the members of the body one after the other and returns the first result that settles the
// matter. Keyword checks keep some of the rules from being started in vain. Whatever is not
// recognised here goes on to parse_interface_usage_body_tail.
InterfaceMemberResult dispatch_interface_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (structure::may_be_extended_member(start)) {
    // Only a success is returned here. Any failure, even a hard one, lets the other alternatives
    // have their turn, unlike the tests with settled below.
    if (auto r = structure::alternative<InterfaceMember, parse_extended_definition>(start, InterfaceMemberKind::GenericDefinition);
        r.ok()) {
      return r;
    }
  }
  if (auto r = structure::alternative<InterfaceMember, read_reference_redefinition>(start, InterfaceMemberKind::ReferenceRedefinition);
      settled(r)) {
    return r;
  }
  // Looks past prefixes for "port", so a member with words before its keyword is still found. The
  // same is done for "part" below, there without the test for a usage prefix.
  if (starts_with_usage_prefix(start) && peek_keyword_after_prefixes(start, "port")) {
    if (auto r = as_member<InterfaceMember>(start, port_usage_with_rollback(start), InterfaceMemberKind::PortUsage); settled(r)) return r;
  }
  if (peek_keyword_after_prefixes(start, "part")) {
    if (auto r = as_member<InterfaceMember>(start, part_usage_with_rollback(start), InterfaceMemberKind::PartUsage); settled(r)) return r;
  }
  // The rule is bound to the whole word "end" at the very start of the member, with no prefixes
  // before it.
  if (auto r = structure::alternative_when<InterfaceMember, parse_end_feature_member>(matches_keyword(start.fragment, "end"),
                                                                              start, InterfaceMemberKind::EndFeature);
      settled(r)) {
    return r;
  }
  // The remaining kinds are a function of their own, which can also be called directly and then
  // leaves out the alternatives above.
  return parse_interface_usage_body_tail(start);
}

}  // namespace

ParseResult<Node<InterfaceUsageDecl>> parse_interface_usage(const ParseInput& input) {
  return read_interface_usage(input);
}

ParseResult<Node<InterfaceUsageDecl>> interface_usage_with_rollback(const ParseInput& input) {
  return structure::remembered<parse_interface_usage>(input);
}

// Input without the keyword ahead is turned away before the rule itself is tried; both ways out
// leave it to the caller to try something else.
ParseResult<Node<InterfaceUsageDecl>> try_interface_usage(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "interface")) return mismatch(input, ParseFailureKind::Literal);
  return interface_usage_with_rollback(input);
}

// The rollback matters for the bare form, where read_interface_usage ignores a failure and carries
// on from the same cursor.
ParseResult<Node<InterfacePart>> parse_interface_part(const ParseInput& input) {
  return attempt_with_rollback(read_interface_part, input);
}

// Also rolled back on its own, since an end can fail after its multiplicity or name has been read.
ParseResult<Node<InterfaceEnd>> parse_interface_end(const ParseInput& input) {
  return attempt_with_rollback(read_interface_end, input);
}

ParseResult<Node<InterfaceUsageBodyElement>> parse_interface_usage_body_element(const ParseInput& input) {
  return structure::remembered<dispatch_interface_member>(input);
}

// Reads the kinds shared by callers that do not want ports, parts, end features or redefinitions:
// actions, flows, attributes, successions, nested interfaces and, last, annotations. The first
// settled result is returned.
ParseResult<Node<InterfaceUsageBodyElement>> parse_interface_usage_body_tail(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  // An extended usage is not a member of this body.
  if (structure::may_be_extended_member(start) && probe(parse_extended_usage, start)) {
    return mismatch(start, ParseFailureKind::Alternative);
  }
  // Action usages and perform actions are stored under the same kind, PerformAction, so the kind
  // alone does not tell the two apart.
  if (auto r = as_member<InterfaceMember>(start, try_action_usage_member(start), InterfaceMemberKind::PerformAction); settled(r)) return r;
  if (auto r = as_member<InterfaceMember>(start, try_perform_action_member(start), InterfaceMemberKind::PerformAction); settled(r)) return r;
  // The flow rule is entered only when its keyword is ahead.
  if (auto r = structure::alternative_when<InterfaceMember, parse_flow_usage>(structure::flow_keyword_ahead(start), start,
                                                                      InterfaceMemberKind::FlowUsage);
      settled(r)) {
    return r;
  }
  if (auto r = structure::alternative<InterfaceMember, attribute_usage_as_member>(start, InterfaceMemberKind::AttributeUsage); settled(r)) {
    return r;
  }
  if (auto r = structure::alternative<InterfaceMember, try_succession_usage_member>(start, InterfaceMemberKind::SuccessionUsage); settled(r)) {
    return r;
  }
  // An interface usage may itself contain interface usages; they are tried after the other usages.
  if (auto r = as_member<InterfaceMember>(start, try_interface_usage_member(start), InterfaceMemberKind::InterfaceUsage); settled(r)) return r;
  // The last alternative is returned without a test, so its failure becomes the result for a
  // member that nothing here recognises.
  return as_annotation<InterfaceMember>(start, try_annotating_member(start), InterfaceMemberKind::Annotation);
}

}  // namespace velmar::sysml_parser
