// The members of the strict metadata body (metadata usages) and of the
// second metadata body (of "#" members).

#include "grammar/memo.hpp"
#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/attributes.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

// A "metadata" usage when the word "metadata" comes next, otherwise an
// annotating member; the node in the annotating member type.
ParseResult<AnnotatingMember> annotation_or_metadata_usage(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  // The word alone decides the branch. Once "metadata" is seen, a usage that fails is returned as
  // that failure, and the annotating member rule is not tried on the same text.
  if (!steps::at_word(p, "metadata")) return parse_annotating_member(p);
  auto usage = parse_metadata_usage(p);
  if (!usage.ok()) return usage.failed();
  // The rest is read before `take()` gives up the node: the order in which call arguments are
  // evaluated is unspecified, so reading both inside the call below could read a result already
  // taken.
  const ParseInput rest = usage.rest();
  return success(rest, AnnotatingMember{.kind = AnnotatingMember::Kind::MetadataUsage,
                                        .value = Box<Node<MetadataUsageDecl>>(usage.take())});
}

}  // namespace

// Reads an optional lead word, an optional redefinition operator, the required target name, then
// an optional specialization and value, and a body. For "ref :>> mass = 5;" `is_ref` is true, the
// operator is `Symbol`, the target is "mass" and the value is 5. For "mass = 5;" the first two
// stay unset, so a plain name is enough to begin such a member.
ParseResult<Node<RefRedefinitionMemberDecl>> parse_ref_redefinition_member(const ParseInput& input) {
  ParseInput p = skip_whitespace_and_comments(input);
  RefRedefinitionMemberDecl member;
  if (steps::at_word(p, "ref")) {
    // The blank after the word is required. When it is missing the member fails here, instead of
    // going on to read "ref" as the target's name.
    auto blanks = whitespace1(p.advanced(3));
    if (!blanks.ok()) return blanks.failed();
    member.is_ref = true;
    p = skip_whitespace_and_comments(blanks.rest());
  } else if (p.context->dialect() == Dialect::KerML && steps::at_word(p, "feature")) {
    // KerML writes "feature" where SysML writes "ref"; the word adds nothing.
    auto blanks = whitespace1(p.advanced(7));
    if (!blanks.ok()) return blanks.failed();
    p = skip_whitespace_and_comments(blanks.rest());
  }
  // The symbol may touch the name, so ":>>a" and ":>> a" both continue at "a", while the keyword
  // form below needs a blank to separate it from the name.
  if (p.starts_with(":>>")) {
    member.redefinition = RedefinitionOperator::Symbol;
    p = skip_whitespace_and_comments(p.advanced(3));
  } else if (steps::at_word(p, "redefines")) {
    auto blanks = whitespace1(p.advanced(9));
    if (!blanks.ok()) return blanks.failed();
    member.redefinition = RedefinitionOperator::Keyword;
    p = blanks.rest();
  }
  // A reserved word begins a member of another kind ("package { }",
  // "predicate { }", "concern def;"), never a redefined feature: that
  // member reads its own body.
  auto target = parse_qualified_name(p, QualifiedNameOptions{.allow_dot = true, .refuse_reserved = true});
  if (!target.ok()) return target.failed();
  member.target = target.value().record;
  p = target.rest();
  auto specialization = parse_feature_specialization_node(p, p, Identification{});
  if (!specialization.ok()) return specialization.failed();
  // The specialization rule can succeed without reading a clause, having at most stepped over
  // blanks. Comparing with the offset after the blanks tells the two cases apart: in "a   = 1;"
  // the rest lies no further than "=", so `specialization` stays unset and `p` does not move.
  if (specialization.rest().offset > skip_whitespace_and_comments(p).offset) {
    p = specialization.rest();
    member.specialization = specialization.take();
  }
  // A soft failure means that there is no value, and the body is read from the same `p`. A hard
  // failure must be passed on, or the body rule would run on text that the value rule had already
  // rejected for good.
  if (auto value = parse_feature_value(p); value.ok()) {
    p = value.rest();
    member.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  auto body = parse_metadata_body(p);
  if (!body.ok()) return body.failed();
  member.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(member)));
}

ParseResult<Node<MetadataBodyElement>> parse_metadata_body_element(const ParseInput& input) {
  using M = MetadataBodyElement;
  if (auto r = steps::as_member<M>(input, attempt_with_rollback(parse_extended_definition, input)); r.ok()) return r;
  // An extended usage is never a member here: the recovery reports it.
  if (probe(parse_extended_usage, input)) return mismatch(input, ParseFailureKind::Alternative);
  const ParseInput w = skip_whitespace_and_comments(input);
  if (w.starts_with("/*")) return steps::as_inline_member<M>(w, annotation_or_metadata_usage(w));

  using Row = ParseResult<Node<M>> (*)(const ParseInput&);
  // The first row that succeeds wins, so the order is part of the grammar. The redefinition row
  // stands before the attribute row, which makes "a = 1;" a redefinition even if the attribute
  // rule could read it too. The lambdas capture nothing, as they must to convert to the plain
  // function pointers of `Row`.
  static constexpr Row rows[] = {
      [](const ParseInput& at) { return steps::as_inline_member<M>(at, annotation_or_metadata_usage(at)); },
      [](const ParseInput& at) { return steps::as_member<M>(at, keyword_gated("alias", parse_alias_member, at)); },
      [](const ParseInput& at) { return steps::as_member<M>(at, try_import_member(at)); },
      [](const ParseInput& at) {
        return steps::as_member<M>(at, attempt_with_rollback(parse_ref_redefinition_member, at));
      },
      [](const ParseInput& at) {
        // A SysML usage of the body is a redefinition ("a = 1;", "ref b;",
        // "redefines c;"), never a usage of another kind.
        if (at.context->dialect() == Dialect::SysML && is_reserved_name(at) && !matches_keyword(at.fragment, "ref") &&
            !matches_keyword(at.fragment, "redefines")) {
          // For "part x;" in SysML this is a soft refusal. In KerML the test does not apply, and a
          // member that starts with a reserved word still reaches the attribute rule.
          return ParseResult<Node<M>>(mismatch(at, ParseFailureKind::Alternative));
        }
        return steps::as_member<M>(at, attempt_with_rollback(parse_attribute_body_element, at));
      },
  };
  ParseResult<Node<M>> result = mismatch(w, ParseFailureKind::Alternative);
  for (const Row row : rows) {
    result = row(w);
    // Only a soft failure lets the next row try. If all of them fail softly, the caller gets the
    // failure of the last row, not the initial mismatch.
    if (result.ok() || result.is_hard()) return result;
  }
  return result;
}

ParseResult<Node<AttributeBodyElement>> parse_metadata_body_element_b(const ParseInput& input) {
  using M = AttributeBodyElement;
  // Unlike the strict metadata body, extended usages are members here.
  if (auto r = steps::as_member<M>(input, parse_extended_definition(input)); r.ok()) return r;
  if (auto r = steps::as_member<M>(input, parse_extended_usage(input)); r.ok()) return r;
  // A part behind prefix words is tried ahead of the table, where the direction and reference rows
  // come before the part row and would see the prefix first. If this attempt fails, the table
  // still runs.
  if (starts_with_usage_prefix(input) && peek_keyword_after_prefixes(input, "part")) {
    if (auto r = steps::as_member<M>(input, rolled_back<parse_part_usage>(input)); r.ok()) return r;
  }
  const ParseInput w = skip_whitespace_and_comments(input);

  using Row = ParseResult<Node<M>> (*)(const ParseInput&);
  static constexpr Row rows[] = {
      [](const ParseInput& at) { return steps::as_inline_member<M>(at, parse_annotating_member(at)); },
      [](const ParseInput& at) { return steps::as_inline_member<M>(at, rolled_back<parse_attribute_declaration>(at)); },
      [](const ParseInput& at) { return steps::as_inline_member<M>(at, rolled_back<attribute_usage_as_member>(at)); },
      [](const ParseInput& at) { return steps::as_inline_member<M>(at, feature_direction_as_member(at)); },
      [](const ParseInput& at) { return steps::as_member<M>(at, rolled_back<parse_reference_usage>(at)); },
      [](const ParseInput& at) { return steps::as_member<M>(at, try_part_usage_member(at)); },
      [](const ParseInput& at) { return steps::as_member<M>(at, rolled_back<parse_item_usage>(at)); },
      [](const ParseInput& at) { return steps::as_member<M>(at, try_connect_member(at)); },
      [](const ParseInput& at) { return steps::as_member<M>(at, try_assert_constraint_member(at)); },
  };
  ParseResult<Node<M>> result = mismatch(w, ParseFailureKind::Alternative);
  for (const Row row : rows) {
    result = row(w);
    if (result.ok() || result.is_hard()) return result;
  }
  return result;
}

}  // namespace velmar::sysml_parser
