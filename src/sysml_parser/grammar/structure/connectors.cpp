// Connector ends, connect members, binding connectors and connection usages.

#include "grammar/structure/members.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"

namespace velmar::sysml_parser {
namespace {

// What may stand directly after "connect" without a blank.
constexpr std::string_view connect_punctuation = "([";

// ---- connector ends ----

ParseResult<Node<ConnectorEnd>> read_connector_end(const ParseInput& input) {
  // An end is an optional multiplicity, an optional linked name and a required reference. The span
  // is built from `start`, so blanks and notes before the end stay outside it.
  const ParseInput start = skip_whitespace_and_comments(input);
  ConnectorEnd end;
  ParseInput cursor = start;
  // Three outcomes matter: success moves `cursor` past the multiplicity, a hard failure ends the
  // rule, and a plain mismatch means there is none, with `cursor` still at `start`.
  auto multiplicity = parse_multiplicity(start);
  if (multiplicity.ok()) {
    end.multiplicity = multiplicity.take();
    cursor = multiplicity.rest();
  } else if (multiplicity.is_hard()) {
    return multiplicity.failed();
  }
  auto end_name = parse_connector_end_name(cursor);
  if (!end_name.ok()) return end_name.failed();
  end.end_name = end_name.value();
  // When no link follows the name, parse_connector_end_name hands back the position it was given,
  // so the same text is read again here. In `e ::> a` the name is `e` and the reference `a`; in
  // plain `a` the name is absent and `a` is the reference.
  auto reference = parse_qualified_name_node(skip_whitespace_and_comments(end_name.rest()));
  if (!reference.ok()) return reference.failed();
  end.reference = reference.take();
  const ParseInput rest = reference.rest();
  return success(rest, with_span(start, rest, std::move(end)));
}

// One or more of: blanks and notes, ",", an end. Stops before the first
// "," that is not followed by an end.
ParseResult<std::vector<Node<ConnectorEnd>>> more_connector_ends(const ParseInput& input) {
  std::vector<Node<ConnectorEnd>> ends;
  ParseInput cursor = input;
  for (;;) {
    const ParseInput comma = skip_whitespace_and_comments(cursor);
    if (!comma.starts_with(',')) break;
    auto end = parse_connector_end(comma.advanced(1));
    if (!end.ok()) {
      // A hard failure discards the ends already collected, whereas a mismatch keeps them and
      // leaves `cursor` before the comma.
      if (end.is_hard()) return end.failed();
      break;
    }
    ends.push_back(end.take());
    cursor = end.rest();
  }
  // The list is never empty on success. parenthesised_ends depends on this when it takes the front
  // element and subtracts one from the size.
  if (ends.empty()) return mismatch(input, ParseFailureKind::Repetition);
  return success(cursor, std::move(ends));
}

// Needs two ends or more: one read here, the others by more_connector_ends, so `(a)` is a
// mismatch. The position returned is just after the ")".
ParseResult<ConnectorEndList> parenthesised_ends(const ParseInput& input) {
  const ParseInput open = skip_whitespace_and_comments(input);
  if (!open.starts_with('(')) return mismatch(open, ParseFailureKind::Literal);
  auto first = parse_connector_end(open.advanced(1));
  if (!first.ok()) return first.failed();
  auto more = more_connector_ends(first.rest());
  if (!more.ok()) return more.failed();
  const ParseInput close = skip_whitespace_and_comments(more.rest());
  if (!close.starts_with(')')) return mismatch(close, ParseFailureKind::Literal);
  std::vector<Node<ConnectorEnd>> ends = more.take();
  // The first two ends have fields of their own and the others go to `more`: `(a, b, c)` gives
  // `first` = a and `ends` = {b, c}, stored as a, b and {c}. The loop starts at 1 because the
  // front element has already been moved out. The final `true` marks the parenthesised form.
  ConnectorEndList list{first.take(), std::move(ends.front()), {}, true};
  list.more.reserve(ends.size() - 1);
  for (std::size_t i = 1; i < ends.size(); ++i) list.more.push_back(std::move(ends[i]));
  return success(close.advanced(1), std::move(list));
}

// Reads `a to b`, which has exactly two ends: `more` stays empty and the last field is `false`,
// where parenthesised_ends sets `true`. A failure after the first end is simply returned; the
// rollback is in parse_connector_ends.
ParseResult<ConnectorEndList> binary_ends(const ParseInput& input) {
  auto first = parse_connector_end(input);
  if (!first.ok()) return first.failed();
  const ParseInput to = skip_whitespace_and_comments(first.rest());
  if (!to.starts_with("to")) return mismatch(to, ParseFailureKind::Literal);
  auto second = parse_connector_end(to.advanced(2));
  if (!second.ok()) return second.failed();
  const ParseInput rest = second.rest();
  return success(rest, ConnectorEndList{first.take(), second.take(), {}, false});
}

// ---- connect members ----

// `[visibility] prefix "connect" ends body`, and with `trailing` the
// relationships written after the body.
ParseResult<Node<ConnectUsageDecl>> read_connect(const ParseInput& input, bool trailing) {
  const ParseInput start = skip_whitespace_and_comments(input);
  ConnectUsageDecl connect;
  auto visibility = parse_optional_visibility(start);
  connect.visibility = visibility.value();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  connect.prefix = prefix.take();
  const ParseInput keyword = prefix.rest();
  // The keyword can be tested only once visibility and prefix have been read, since both may stand
  // before it.
  if (!matches_keyword(keyword.fragment, "connect")) return mismatch(keyword, ParseFailureKind::Literal);
  // Skips the 7 letters of "connect". A blank is not needed before "(" or "[", so `connect(a, b)`
  // and `connect[1] a to b` both pass.
  auto separator = structure::blanks_or_punctuation(keyword.advanced(7), connect_punctuation);
  if (!separator.ok()) return separator.failed();
  auto ends = parse_connector_ends(separator.rest());
  if (!ends.ok()) return ends.failed();
  connect.ends = ends.take();
  auto body = parse_ref_usage_body(ends.rest());
  if (!body.ok()) return body.failed();
  connect.body = body.take();
  ParseInput rest = body.rest();
  if (trailing) {
    ParseContext& context = *input.context;
    // Taken after the body and before the trailing clauses are tried, so that truncating to it
    // removes the records of those tries and keeps the ones made by the body.
    const RecordMark mark = context.record_mark();
    ParseInput cursor = rest;
    std::optional<FeatureRelationship> subsets;
    std::optional<FeatureRelationship> redefines;
    if (auto r = structure::trailing_relationship(cursor, ":>", FeatureRelationshipKind::Subsets); r.ok()) {
      subsets = r.take();
      cursor = r.rest();
    }
    // Starts where the subsets clause ended, which fixes the order: subsets first, then redefines.
    // Either may be missing.
    if (auto r = structure::trailing_relationship(cursor, ":>>", FeatureRelationshipKind::Redefines); r.ok()) {
      redefines = r.take();
      cursor = r.rest();
    }
    if (subsets || redefines) {
      // Without the closing ";" the clauses belong to the next member.
      if (auto semicolon = structure::closing_semicolon(cursor); semicolon.ok()) {
        // Clauses and `rest` are committed together once the ";" is found. Until then they live in
        // locals, so `connect` never holds a clause that the returned position does not cover.
        connect.trailing_subsets = std::move(subsets);
        connect.trailing_redefines = std::move(redefines);
        rest = semicolon.rest();
      } else {
        // `rest` still marks the end of the body, so the records are all that has to be undone.
        context.truncate_records(mark);
      }
    }
  }
  return success(rest, with_span(input, rest, std::move(connect)));
}

// structure::remembered takes its rule as a template argument and calls for a function of the
// input alone, so the `trailing` flag is fixed in a function for each mode.
ParseResult<Node<ConnectUsageDecl>> read_connect_clause(const ParseInput& input) { return read_connect(input, true); }

ParseResult<Node<ConnectUsageDecl>> read_connect_usage(const ParseInput& input) { return read_connect(input, false); }

// ---- bindings ----

// A multiplicity (absent on a mismatch), then a feature reference.
struct BindingEnd {
  std::optional<Node<MultiplicityClause>> multiplicity;
  ExpressionNode reference;
};

// Serves both sides of the "=". read_binding_connector then splits the result into the left and
// right fields.
ParseResult<BindingEnd> binding_end(const ParseInput& input) {
  BindingEnd end;
  auto multiplicity = parse_optional_multiplicity(input);
  // Every failure is returned, hard or not: an absent multiplicity has to arrive as a success with
  // an empty value.
  if (!multiplicity.ok()) return multiplicity.failed();
  end.multiplicity = multiplicity.take();
  auto reference = parse_qualified_name_node(skip_whitespace_and_comments(multiplicity.rest()));
  if (!reference.ok()) return reference.failed();
  end.reference = reference.take();
  const ParseInput rest = reference.rest();
  return success(rest, std::move(end));
}

// The declaration after "binding" and its blanks; a mismatch drops it.
ParseResult<BindingConnectorDecl> binding_declaration(const ParseInput& input) {
  BindingConnectorDecl binding;
  auto short_name = parse_short_name(input);
  if (!short_name.ok()) return short_name.failed();
  binding.short_name = short_name.value();
  ParseInput cursor = skip_whitespace_and_comments(short_name.rest());
  // Without this test the "bind" in `binding bind a = b;` could be taken as the name of the
  // binding. A "[" starts the multiplicity, which may also follow directly.
  if (!matches_keyword(cursor.fragment, "bind") && !cursor.starts_with('[')) {
    auto name = parse_name(cursor);
    if (!name.ok()) return name.failed();
    binding.name = name.value();
    cursor = name.rest();
  }
  const ParseInput colon = skip_whitespace_and_comments(cursor);
  // ":>" begins with a colon too but is no typing, so it is excluded here and left unread.
  if (colon.starts_with(':') && !colon.starts_with(":>")) {
    auto type = parse_plain_qualified_name(colon.advanced(1));
    if (!type.ok()) return type.failed();
    binding.typing = type.value();
    cursor = type.rest();
  }
  auto multiplicity = parse_optional_multiplicity(cursor);
  if (!multiplicity.ok()) return multiplicity.failed();
  binding.multiplicity = multiplicity.take();
  return success(multiplicity.rest(), std::move(binding));
}

ParseResult<Node<BindingConnectorDecl>> read_binding_connector(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  BindingConnectorDecl binding;
  // Stays at `start` when "binding" is not written, so the short form `bind a = b;` is read with
  // an empty declaration.
  ParseInput cursor = start;
  if (auto keyword = structure::word_then_blanks(start, "binding"); keyword.ok()) {
    auto declaration = attempt_with_rollback(binding_declaration, keyword.rest());
    if (declaration.ok()) {
      // This replaces the whole struct, so it must come before the ends and the body are stored in
      // `binding`.
      binding = declaration.take();
      cursor = declaration.rest();
    } else if (declaration.is_hard()) {
      return declaration.failed();
    }
  }
  auto bind = structure::word_then_blanks(skip_whitespace_and_comments(cursor), "bind");
  if (!bind.ok()) return bind.failed();
  auto left = binding_end(bind.rest());
  if (!left.ok()) return left.failed();
  // The parts are moved out of `left` one by one. Its rest() is a separate member and is still
  // used below to look for the "=".
  binding.left_multiplicity = std::move(left.value().multiplicity);
  binding.left = std::move(left.value().reference);
  const ParseInput equals = skip_whitespace_and_comments(left.rest());
  if (!equals.starts_with('=')) return mismatch(equals, ParseFailureKind::Literal);
  auto right = binding_end(skip_whitespace_and_comments(equals.advanced(1)));
  if (!right.ok()) return right.failed();
  binding.right_multiplicity = std::move(right.value().multiplicity);
  binding.right = std::move(right.value().reference);
  auto body = parse_part_usage_body(right.rest());
  if (!body.ok()) return body.failed();
  binding.body = body.take();
  const ParseInput rest = body.rest();
  return success(rest, with_span(input, rest, std::move(binding)));
}

// ---- connection usages ----

// Where a connection usage has no name: before a clause, a value or the body.
bool at_connection_name_stop(const ParseInput& at) {
  // The end of the input counts as a stop. The test has to come first, because front() needs at
  // least one character.
  if (at.empty()) return true;
  const char c = at.fragment.front();
  if (c == '=' || c == '[' || c == '{' || c == ':' || c == ';') return true;
  // These words open a clause or the connect part. Without them `connection connect a to b;` could
  // take "connect" as the name.
  return starts_with_any_keyword(at.fragment, {"defined", "subsets", "redefines", "references", "crosses", "connect"});
}

ParseResult<Node<ConnectionUsageDecl>> read_connection_usage(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  ConnectionUsageDecl connection;
  auto visibility = parse_optional_visibility(start);
  connection.visibility = visibility.value();
  auto prefix = parse_occurrence_prefix(visibility.rest());
  connection.prefix = prefix.take();
  const ParseInput keyword = prefix.rest();
  if (!keyword.starts_with("connection")) return mismatch(keyword, ParseFailureKind::Literal);
  ParseInput cursor = skip_whitespace_and_comments(keyword.advanced(10));
  // `connection def` opens a definition. Turning it down here keeps "def" from being read as the
  // name of a usage.
  if (matches_keyword(cursor.fragment, "def")) return mismatch(cursor, ParseFailureKind::Literal);
  auto short_name = parse_short_name(cursor);
  if (!short_name.ok()) return short_name.failed();
  connection.short_name = short_name.value();
  cursor = skip_whitespace_and_comments(short_name.rest());
  if (!at_connection_name_stop(cursor)) {
    auto name = parse_name(cursor);
    if (!name.ok()) return name.failed();
    connection.name = name.value();
    cursor = name.rest();
  }
  // This part is not optional for the caller: any failure ends the rule, so a usage without
  // clauses has to come back as a success.
  auto specialization = parse_feature_specialization_part(cursor);
  if (!specialization.ok()) return specialization.failed();
  connection.specialization = specialization.take();
  cursor = specialization.rest();
  auto value = parse_feature_value(cursor);
  if (value.ok()) {
    connection.value = value.take();
    cursor = value.rest();
  } else if (value.is_hard()) {
    return value.failed();
  }
  // Works on the value read after the clauses and on the one held by the specialization, so it
  // must run after both steps.
  adopt_clause_value(connection.value, connection.specialization.subsetting_value);

  // The connect part; a mismatch anywhere in it leaves it out.
  if (const ParseInput at = skip_whitespace_and_comments(cursor); matches_keyword(at.fragment, "connect")) {
    // Separator and ends run as one rule inside the rollback. If either mismatches, `cursor` still
    // stands before "connect" and the body is tried from there.
    auto part = attempt_with_rollback(
        [](const ParseInput& in) -> ParseResult<ConnectorEndList> {
          // Skips the 7 letters of "connect" without testing them; the condition around this call
          // has already done so.
          auto separator = structure::blanks_or_punctuation(in.advanced(7), connect_punctuation);
          if (!separator.ok()) return separator.failed();
          return parse_connector_ends(separator.rest());
        },
        at);
    if (part.ok()) {
      connection.connect_ends = part.take();
      cursor = part.rest();
    } else if (part.is_hard()) {
      return part.failed();
    }
  }

  auto body = parse_connection_definition_body(cursor);
  if (!body.ok()) return body.failed();
  connection.body = body.take();
  ParseInput rest = body.rest();

  // Relationships written after the body fill an empty slot, and need ";".
  ParseContext& context = *input.context;
  // Set after the body, so the truncation below leaves the records of the body and of all earlier
  // parts in place.
  const RecordMark mark = context.record_mark();
  ParseInput after = rest;
  std::optional<FeatureRelationship> subsets;
  std::optional<FeatureRelationship> redefines;
  // A slot filled before the body is not tried again: in `connection c :> a {} :> b;` the subsets
  // clause keeps `a`, and `:> b;` is left unread for the caller.
  if (!connection.specialization.subsets) {
    if (auto r = structure::trailing_relationship(after, ":>", FeatureRelationshipKind::Subsets); r.ok()) {
      subsets = r.take();
      after = r.rest();
    }
  }
  if (!connection.specialization.redefines) {
    if (auto r = structure::trailing_relationship(after, ":>>", FeatureRelationshipKind::Redefines); r.ok()) {
      redefines = r.take();
      after = r.rest();
    }
  }
  if (subsets || redefines) {
    if (auto semicolon = structure::closing_semicolon(after); semicolon.ok()) {
      // The two tests protect clauses written before the body. In `connection c :> a {} :>> r;`
      // the local `subsets` is empty, and moving it without a test would erase `a`.
      if (subsets) connection.specialization.subsets = std::move(subsets);
      if (redefines) connection.specialization.redefines = std::move(redefines);
      // May still be unset when no clause stood before the body, so it is brought in line with the
      // slots just filled.
      connection.specialization.any_clause = true;
      rest = semicolon.rest();
    } else {
      context.truncate_records(mark);
    }
  }
  return success(rest, with_span(input, rest, std::move(connection)));
}

}  // namespace

ParseResult<std::optional<ConnectorEndName>> parse_connector_end_name(const ParseInput& input) {
  // Absence is a success with no value at the untouched `input`, so the caller can read the same
  // text as a reference. A name that fails, hard or not, also counts as absent.
  const auto absent = [&] { return ParseResult<std::optional<ConnectorEndName>>(input, std::nullopt); };
  auto name = parse_name(skip_whitespace_and_comments(input));
  if (!name.ok()) return absent();
  const ParseInput link = skip_whitespace_and_comments(name.rest());
  // The whole "::>" is needed. For `a::b` the name `a` is read, the link test sees "::b", and the
  // result is absent, which leaves the qualified name in one piece. The recorded span covers the
  // link symbol without the name.
  if (link.starts_with("::>")) {
    const ParseInput rest = link.advanced(3);
    return success(rest, std::optional<ConnectorEndName>(
                             ConnectorEndName{name.value(), ConnectorEndLink::ReferenceSymbol, span_between(link, rest)}));
  }
  if (matches_keyword(link.fragment, "references")) {
    const ParseInput rest = link.advanced(10);
    return success(rest, std::optional<ConnectorEndName>(ConnectorEndName{
                             name.value(), ConnectorEndLink::ReferencesKeyword, span_between(link, rest)}));
  }
  return absent();
}

ParseResult<Node<ConnectorEnd>> parse_connector_end(const ParseInput& input) {
  return attempt_with_rollback(read_connector_end, input);
}

ParseResult<ConnectorEndList> parse_connector_ends(const ParseInput& input) {
  // The parenthesised form goes first, and its success or hard failure is final. A mismatch tries
  // `a to b` from the same `input`. Each form has its own rollback, so the second does not start
  // from what the first left behind.
  auto parenthesised = attempt_with_rollback(parenthesised_ends, input);
  if (parenthesised.ok() || parenthesised.is_hard()) return parenthesised;
  return attempt_with_rollback(binary_ends, input);
}

ParseResult<Node<ConnectClauseDecl>> parse_connect_clause(const ParseInput& input) {
  return read_connect_clause(input);
}

ParseResult<Node<ConnectClauseDecl>> try_connect_member(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "connect")) return mismatch(input, ParseFailureKind::Literal);
  return structure::remembered<read_connect_clause>(input);
}

// Stops after the body: a ":>" written behind it is left to the caller, while parse_connect_clause
// would try to read it.
ParseResult<Node<ConnectUsageDecl>> parse_connect_usage(const ParseInput& input) { return read_connect_usage(input); }

ParseResult<Node<BindingConnectorDecl>> parse_binding_connector(const ParseInput& input) {
  return read_binding_connector(input);
}

ParseResult<Node<ConnectionUsageDecl>> parse_connection_usage(const ParseInput& input) {
  return read_connection_usage(input);
}

ParseResult<Node<ConnectionUsageDecl>> connection_usage_with_rollback(const ParseInput& input) {
  return structure::remembered<parse_connection_usage>(input);
}

// The peek also lets `connection def` through; read_connection_usage turns that down after it has
// read the keyword.
ParseResult<Node<ConnectionUsageDecl>> try_connection_usage(const ParseInput& input) {
  if (!peek_keyword_after_prefixes(input, "connection")) return mismatch(input, ParseFailureKind::Literal);
  return connection_usage_with_rollback(input);
}

}  // namespace velmar::sysml_parser
