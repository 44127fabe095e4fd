// Item definitions and usages, and interface definitions with their body
// members.

#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

// Reads the parts in their written order, passing the rest of each to the next. It can fail after
// names and clauses have left records, so parse_item_usage runs it with rollback.
ParseResult<Node<ItemUsageDecl>> read_item_usage(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  // "#" metadata may also stand before the prefix words ("#Heavy ref item").
  auto leading = parse_prefix_metadata_list(skip_whitespace_and_comments(visibility.rest()));
  auto prefix = parse_occurrence_prefix(leading.rest());
  if (!prefix.ok()) return prefix.failed();
  if (!leading.value().empty()) {
    std::vector<Node<PrefixMetadata>>& metadata = prefix.value().metadata;
    // Put in front of the metadata the prefix itself holds, so the list keeps the order of the
    // source text.
    metadata.insert(metadata.begin(), leading.value().begin(), leading.value().end());
  }
  auto keyword = parse_keyword(prefix.rest(), "item");
  if (!keyword.ok()) return keyword.failed();
  auto short_name = parse_short_name(keyword.rest());
  if (!short_name.ok()) return short_name.failed();

  ItemUsageDecl usage;
  usage.visibility = visibility.value().visibility;
  usage.visibility_span = visibility.value().span;
  usage.prefix = prefix.take();
  usage.short_name = short_name.value();
  ParseInput cursor = short_name.rest();
  // A reserved word is not tried as a name. The usage then stays unnamed and the cursor does not
  // move, so the clauses below can read that word.
  if (!next_word_is_reserved(cursor)) {
    auto name = parse_name(skip_whitespace_and_comments(cursor));
    if (name.ok()) {
      usage.name = name.value();
      cursor = name.rest();
    } else if (name.is_hard()) {
      return name.failed();
    }
  }
  // Starts from the cursor, which is after the name, or after the short name when no name was
  // read.
  auto multiplicity = parse_optional_multiplicity(cursor);
  if (!multiplicity.ok()) return multiplicity.failed();
  usage.multiplicity = std::move(multiplicity.value());
  auto specialization = parse_feature_specialization_part(multiplicity.rest());
  if (!specialization.ok()) return specialization.failed();
  usage.specialization = specialization.take();
  cursor = specialization.rest();
  // The value is optional: a plain failure leaves the cursor after the specialization, where the
  // body is then read.
  if (auto value = parse_feature_value(cursor); value.ok()) {
    cursor = value.rest();
    usage.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  // Takes both the value and the specialization, so it has to wait until both have been read.
  adopt_clause_value(usage.value, usage.specialization.subsetting_value);
  auto body = parse_attribute_body(cursor);
  if (!body.ok()) return body.failed();
  usage.body = body.take();
  ParseInput rest = body.rest();

  // After a braced body, ":>>" or ":>" and one name, closed by ";", take
  // the place of the clause of that kind. Without the ";" the text is left
  // for the next member.
  if (usage.body.is_braced()) {
    // Taken before the clause is read, so that its records can be withdrawn if no ";" closes it.
    const RecordMark mark = input.context->record_mark();
    auto trailing = parse_symbolic_specialization(rest);
    if (trailing.is_hard()) return trailing.failed();
    // Success alone is not enough: the rule can succeed with an empty value, which means no clause
    // stands here.
    if (trailing.ok() && trailing.value()) {
      const ParseInput semicolon = skip_whitespace_and_comments(trailing.rest());
      // With "item a { } :>> b;" the clause belongs to this usage and the rest starts after ";".
      // With "item a { } :>> b { }" it does not, and the rest stays right after the first "}".
      if (semicolon.starts_with(';')) {
        FeatureRelationship clause = std::move(*trailing.value());
        // Replaces a clause of the same kind read before the body: "item a :>> b { } :>> c;" ends
        // up redefining c. The kind that was not written after the body stays as it was.
        if (clause.kind == FeatureRelationshipKind::Redefines) {
          usage.specialization.redefines = std::move(clause);
        } else {
          usage.specialization.subsets = std::move(clause);
          // Cleared together with the subsets clause it was read with, so that it does not stand
          // beside the new one.
          usage.specialization.subsetting_value.reset();
        }
        rest = semicolon.advanced(1);
      } else {
        // The rest was not moved, so withdrawing the records is enough to let the next member read
        // the same text afresh.
        input.context->truncate_records(mark);
      }
    }
  }
  return success(rest, with_span(input, rest, std::move(usage)));
}

// The member node of an interface definition body from a rule's node.
template <class T>
ParseResult<Node<InterfaceDefinitionBodyElement>> as_interface_member(const ParseInput& start,
                                                                      ParseResult<Node<T>> result) {
  // The failure is passed on with its kind, which lets the caller tell a hard failure from a plain
  // one.
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  // The span begins at the start handed in, not at the first character of the construct, so blanks
  // before the member belong to it.
  return success(rest, with_span(start, rest, InterfaceDefinitionBodyElement{Box<Node<T>>(result.take())}));
}

}  // namespace

// Looks past the prefixes for "item" first, so other members are turned away without a full read.
ParseResult<Node<ItemUsageDecl>> parse_item_usage(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "item")) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(read_item_usage, input);
}

ParseResult<Node<ItemDefinitionDecl>> parse_item_definition(const ParseInput& input) {
  // Looked up once, on the first call, and then shared. The result is dereferenced untested, so a
  // configuration for "item" must exist.
  static const DefinitionHeaderConfig config = *definition_header_config("item");
  // The callback copies the abstract or variation word from the header into the definition's own
  // modifier field.
  return parse_header_then_body<ItemDefinitionDecl>(
      input, config, parse_attribute_body, [](ItemDefinitionDecl& d) { d.modifier = d.header.abstract_or_variation; });
}

// Reads the header and then the body, and returns the failure of whichever part fails. It
// withdraws no records itself, so a caller that wants to try another rule needs its own rollback.
ParseResult<Node<InterfaceDefinitionDecl>> parse_interface_definition(const ParseInput& input) {
  static const DefinitionHeaderConfig config = *definition_header_config("interface");
  auto header = parse_definition_header(input, config);
  if (!header.ok()) return header.failed();
  auto body = parse_interface_definition_body(header.rest());
  if (!body.ok()) return body.failed();
  InterfaceDefinitionDecl definition{header.take(), body.take()};
  return success(body.rest(), with_span(input, body.rest(), std::move(definition)));
}

// Tries the rules in a fixed order, in two stages. Up to the end feature rule, any failure, even a
// hard one, just leads to the next rule. From the annotations on, a hard failure is returned at
// once.
ParseResult<Node<InterfaceDefinitionBodyElement>> parse_interface_definition_body_element(const ParseInput& input) {
  using Result = ParseResult<Node<InterfaceDefinitionBodyElement>>;
  // Extended definitions come first, even before port and part usages.
  if (auto r = as_interface_member(input, parse_extended_definition(input)); r.ok()) return r;

  const ParseInput cur = skip_whitespace_and_comments(input);
  // Takes only ports that start with a usage prefix. A plain "port" waits until the port
  // definition rule has been tried.
  if (starts_with_usage_prefix(cur) && peek_keyword_after_prefixes(cur, "port")) {
    if (auto r = as_interface_member(input, attempt_with_rollback(parse_port_usage, cur)); r.ok()) return r;
  }
  if (peek_keyword_after_prefixes(cur, "part")) {
    if (auto r = as_interface_member(input, attempt_with_rollback(parse_part_usage, cur)); r.ok()) return r;
  }
  if (!cur.starts_with("/*")) {
    if (auto r = as_interface_member(input, attempt_with_rollback(parse_end_feature_member, cur)); r.ok()) return r;
  }
  // An extended usage is not a member of this body; the recovery step
  // reports it.
  if (probe_extended_usage(cur)) return mismatch(cur, ParseFailureKind::Literal);

  if (auto annotation = try_annotating_member(cur); annotation.ok()) {
    const ParseInput rest = annotation.rest();
    // The annotation already fits the element type, so it is not boxed as the nodes of the other
    // rules are.
    return success(rest, with_span(input, rest, InterfaceDefinitionBodyElement{annotation.take()}));
  } else if (annotation.is_hard()) {
    return annotation.failed();
  }

  // From here a hard failure ends the member: the text was recognised as
  // one construct and is broken.
  Result last = mismatch(cur, ParseFailureKind::Alternative);
  // Stores each outcome in "last" and returns true when the search must stop, on success as well
  // as on a hard failure. After a plain failure the search goes on, and "last" holds the failure
  // of the latest rule tried.
  const auto attempt = [&](auto result) -> bool {
    if (result.ok() || result.is_hard()) {
      last = std::move(result);
      return true;
    }
    last = std::move(result);
    return false;
  };
  if (attempt(as_interface_member(input, parse_hash_metadata_member(cur)))) return last;
  if (attempt(as_interface_member(input, parse_hash_prefix_keyword(cur)))) return last;
  if (attempt(as_interface_member(input, attempt_with_rollback(parse_reference_usage, cur)))) return last;
  if (attempt(as_interface_member(input, attempt_with_rollback(parse_connect_usage, cur)))) return last;
  if (attempt(as_interface_member(input, keyword_gated("interface", parse_interface_usage, cur)))) return last;
  if (attempt(as_interface_member(input, attempt_with_rollback(parse_attribute_declaration, cur)))) return last;
  if (attempt(as_interface_member(input, attempt_with_rollback(attribute_usage_as_member, cur)))) return last;
  // The definition rule comes before the usage rule because both begin with "item"; the two port
  // rules below follow the same order.
  if (attempt(as_interface_member(input, attempt_with_rollback(parse_item_definition, cur)))) return last;
  if (attempt(as_interface_member(input, parse_item_usage(cur)))) return last;
  if (attempt(as_interface_member(input, attempt_with_rollback(parse_port_definition, cur)))) return last;
  if (attempt(as_interface_member(input, keyword_gated("port", parse_port_usage, cur)))) return last;
  if (attempt(as_interface_member(input, attempt_with_rollback(flow_usage_as_member, cur)))) return last;
  // The answer is not needed here, since "last" is returned either way. When no rule fits, the
  // caller gets this rule's failure.
  attempt(as_interface_member(input, keyword_gated("constraint", parse_constraint_usage, cur)));
  return last;
}

}  // namespace velmar::sysml_parser
