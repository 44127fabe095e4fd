// End feature members: "end" with an optional "ref" or "feature", names,
// and a plain, reference or typed ending.

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

// An optional multiplicity; a present one replaces `slot`.
bool read_end_multiplicity(ParseInput& cursor, std::optional<Node<MultiplicityClause>>& slot,
                       std::optional<Failed>& failure) {
  // Returns false exactly when `failure` has been set, and callers then return `*failure`.
  // `cursor` moves on success alone.
  auto multiplicity = parse_optional_multiplicity(cursor);
  if (!multiplicity.ok()) {
    failure = multiplicity.failed();
    return false;
  }
  // An absent multiplicity must not clear the slot: `end [1] x;` calls this again after the name
  // and has to keep the [1].
  if (multiplicity.value()) slot = multiplicity.take();
  cursor = multiplicity.rest();
  return true;
}

// An optional relationship clause read by `rule`.
template <class Rule>
bool read_clause(ParseInput& cursor, std::optional<FeatureRelationship>& slot, std::optional<Failed>& failure,
                 Rule&& rule) {
  // Same protocol as read_end_multiplicity, except that a plain mismatch means the clause is
  // absent: the result is true, with `cursor` and `slot` untouched.
  auto clause = rule(cursor);
  if (clause.ok()) {
    slot = clause.take();
    cursor = clause.rest();
    return true;
  }
  if (clause.is_hard()) {
    failure = clause.failed();
    return false;
  }
  return true;
}

// ":>" or "subsets" and its targets, without a value.
ParseResult<FeatureRelationship> subsetting_clause(const ParseInput& input) {
  // Unwraps the relationship so that the result fits the slot type read_clause works with.
  auto clause = parse_subsetting_clause(input, false);
  if (!clause.ok()) return clause.failed();
  return success(clause.rest(), std::move(clause.value().relationship));
}

ParseResult<Node<EndFeatureDecl>> read_end_feature(const ParseInput& input) {
  // Reads the shared start of the declaration, then picks one of three endings: a references
  // clause, a bare ";", or ":" with a type. Once a references clause or a ":" has been read there
  // is no way back to another ending, so a missing ";" fails the rule.
  const ParseInput at = skip_whitespace_and_comments(input);
  auto keyword = structure::word_then_blanks(at, "end");
  if (!keyword.ok()) return keyword.failed();
  EndFeatureDecl end;
  auto basic = parse_basic_usage_prefix(skip_whitespace_and_comments(keyword.rest()));
  end.prefix = basic.value();
  ParseInput cursor = skip_whitespace_and_comments(basic.rest());
  // Several "#" prefixes may follow each other. One that cannot be read fails the whole member.
  while (cursor.starts_with('#')) {
    auto metadata = parse_prefix_metadata(cursor);
    if (!metadata.ok()) return metadata.failed();
    end.metadata.push_back(metadata.take());
    cursor = skip_whitespace_and_comments(metadata.rest());
  }
  std::optional<Failed> failure;
  // A multiplicity may stand here, after the name, and after the reference or type. The last one
  // written wins: `end [1] x [2] : T;` keeps [2].
  if (!read_end_multiplicity(cursor, end.multiplicity, failure)) return *failure;
  cursor = skip_whitespace_and_comments(cursor);
  for (const auto& [word, kind] : {std::pair{std::string_view("ref"), EndFeatureKeyword::Ref},
                                   std::pair{std::string_view("feature"), EndFeatureKeyword::Feature}}) {
    // The keyword may end the declaration ("end ref;").
    if (matches_keyword(cursor.fragment, word)) {
      end.keyword = kind;
      // Computed before `cursor` moves, so the span covers the keyword without the blanks after
      // it.
      end.keyword_span = span_between(cursor, cursor.advanced(word.size()));
      cursor = skip_whitespace_and_comments(cursor.advanced(word.size()));
      break;
    }
  }
  auto short_name = parse_short_name(cursor);
  if (!short_name.ok()) return short_name.failed();
  end.short_name = short_name.value();
  cursor = skip_whitespace_and_comments(short_name.rest());
  // An end without a name: "end;", "end : T;".
  if (!cursor.starts_with(':') && !cursor.starts_with(';')) {
    auto name = parse_name(cursor);
    if (!name.ok()) return name.failed();
    end.name = name.value();
    cursor = name.rest();
  }
  if (!read_end_multiplicity(cursor, end.multiplicity, failure)) return *failure;
  // Kept in a local until the ending is known; each of the three endings stores it in `end`
  // itself.
  std::optional<FeatureRelationship> early_redefinition;
  if (!read_clause(cursor, early_redefinition, failure, parse_redefines_clause)) return *failure;

  // The reference form: a references clause, a multiplicity, a subsetting
  // clause, ";".
  if (auto references = parse_reference_subsetting_clause(cursor); references.ok()) {
    ParseInput after = references.rest();
    std::optional<Node<MultiplicityClause>> multiplicity = std::move(end.multiplicity);
    if (!read_end_multiplicity(after, multiplicity, failure)) return *failure;
    if (!read_clause(after, end.subsettings, failure, subsetting_clause)) return *failure;
    auto semicolon = structure::closing_semicolon(after);
    if (!semicolon.ok()) return semicolon.failed();
    end.multiplicity = std::move(multiplicity);
    end.redefinitions = std::move(early_redefinition);
    // The span is copied first, because take() on the next line moves the clause out.
    end.target_span = references.value().span;
    end.references = references.take();
    const ParseInput rest = semicolon.rest();
    return success(rest, with_span(input, rest, std::move(end)));
  }

  // The plain form.
  const ParseInput next = skip_whitespace_and_comments(cursor);
  if (next.starts_with(';')) {
    end.redefinitions = std::move(early_redefinition);
    const ParseInput rest = next.advanced(1);
    return success(rest, with_span(input, rest, std::move(end)));
  }

  // The typed form: ":" and one type, then clauses.
  if (!next.starts_with(':')) return mismatch(next, ParseFailureKind::Literal);
  ParseInput type_at = skip_whitespace_and_comments(next.advanced(1));
  bool conjugated = false;
  // For `end p : ~T;` this gives `conjugated` = true and the single type T. The name is read after
  // the "~", so `target_span` covers T alone.
  if (type_at.starts_with('~')) {
    conjugated = true;
    type_at = type_at.advanced(1);
  }
  auto type = parse_qualified_name_with_span(type_at);
  if (!type.ok()) return type.failed();
  TypingClause typing;
  typing.types.push_back(type.value().name);
  typing.conjugated = conjugated;
  typing.span = type.value().span;
  end.target_span = type.value().span;
  end.typing = Node<TypingClause>{std::move(typing), type.value().span};
  cursor = type.rest();
  // The clauses after the type have a fixed order: multiplicity, redefines, references, crosses,
  // subsets. Any may be missing, but one out of order stays unread, and closing_semicolon then
  // fails on it.
  if (!read_end_multiplicity(cursor, end.multiplicity, failure)) return *failure;
  std::optional<FeatureRelationship> late_redefinition;
  if (!read_clause(cursor, late_redefinition, failure, parse_redefines_clause)) return *failure;
  if (!read_clause(cursor, end.references, failure, parse_reference_subsetting_clause)) return *failure;
  if (!read_clause(cursor, end.crossings, failure, parse_crosses_clause)) return *failure;
  if (!read_clause(cursor, end.subsettings, failure, subsetting_clause)) return *failure;
  auto semicolon = structure::closing_semicolon(cursor);
  if (!semicolon.ok()) return semicolon.failed();
  // Both redefinition clauses count: the targets written after the type
  // follow those written before it.
  end.redefinitions = std::move(early_redefinition);
  // `end :>> a : T :>> b;` ends up with the targets a, b in that order. The early clause has to be
  // stored first, even when it is empty, because this call appends to the slot.
  if (late_redefinition) append_feature_relationship(end.redefinitions, std::move(*late_redefinition));
  const ParseInput rest = semicolon.rest();
  return success(rest, with_span(input, rest, std::move(end)));
}

}  // namespace

// read_end_feature can stop at many points after reading prefixes, metadata or clauses, and undoes
// nothing itself, so the rollback is added here before the dispatcher tries its next rule.
ParseResult<Node<EndFeatureDecl>> parse_end_feature_member(const ParseInput& input) {
  return attempt_with_rollback(read_end_feature, input);
}

}  // namespace velmar::sysml_parser
