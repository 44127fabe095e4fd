// Accept and send members, the calc body feature probe, performed actions,
// "action" keyword usages, loops, declared accept, send and assign actions
// and the succession head.

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"

#include <algorithm>
#include <array>

#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/brace_scan.hpp"
#include "velmar/sysml_parser/combinators.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/kerml_prefix.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

// Whether `text` starts with `word` followed by the end or a byte that is
// not a name character (no special case for non-name words).
bool starts_with_word(std::string_view text, std::string_view word) noexcept {
  // The size test comes before the index, so a text that ends right after the word is not read
  // past its end. With the word "send", the texts "send" and "send;" match while "sender" does
  // not.
  return text.starts_with(word) && (text.size() == word.size() || !is_name_char(static_cast<unsigned char>(text[word.size()])));
}

// The expression after a trigger keyword, and the optional "via" target.
ParseResult<AcceptParameterPart> trigger_part(const ParseInput& input, TriggerKind kind,
                                              std::optional<NameToken> name) {
  // The caller has already consumed the trigger word, so an expression is required here and its
  // failure is the failure of the part.
  auto expression = expression_as_value(input);
  if (!expression.ok()) return expression.failed();
  AcceptParameterPart part;
  // "accept at t" gives Trigger, "accept p at t" gives NamedTrigger. The name is stored in both
  // cases and is simply empty in the first.
  part.form = name ? AcceptParameterPart::Form::NamedTrigger : AcceptParameterPart::Form::Trigger;
  part.name = name;
  part.trigger = kind;
  part.expression = expression.take();
  // The port the trigger is accepted through ("accept at t via p").
  auto via = optional_target(expression.rest(), "via");
  // A missing "via" is a success with an empty target, so a failure at this point is a hard one
  // from the target's expression.
  if (!via.ok()) return via.failed();
  const ParseInput rest = via.rest();
  part.via = via.take();
  return success(rest, std::move(part));
}

// The payload form: `[name] expression [: Type] [via port]`.
ParseResult<AcceptParameterPart> payload_part(const ParseInput& input) {
  // The name and the expression are both read from the same start. The name is not consumed; it is
  // kept to compare its end with the end of the expression below.
  auto name = parse_name(input);
  auto expression = expression_as_value(input);
  if (!expression.ok()) return expression.failed();
  ParseInput cursor = expression.rest();

  std::optional<SpannedQualifiedName> type;
  const ParseInput colon = skip_whitespace_and_comments(cursor);
  // A single ":" opens a type, while "::" belongs to a qualified name and is left alone.
  if (colon.starts_with(':') && !colon.starts_with("::")) {
    auto read = parse_qualified_name_with_span(skip_whitespace_and_comments(colon.advanced(1)));
    if (read.is_hard()) return read.failed();
    // When no type follows, the cursor stays in front of the colon. The text then remains for the
    // next rule, which decides whether it is an error.
    if (read.ok()) {
      type = read.value();
      cursor = read.rest();
    }
  }
  auto via = optional_target(cursor, "via");
  if (!via.ok()) return via.failed();
  cursor = via.rest();

  AcceptParameterPart part;
  part.via = via.take();
  // A declared payload when the expression is exactly the name.
  const bool plain_name = name.ok() && expression.value()->payload.kind() == ExpressionKind::NameReference &&
                          expression.rest().offset == name.rest().offset;
  if (plain_name && type) {
    part.form = AcceptParameterPart::Form::DeclaredPayload;
    part.name = name.value();
    part.type = type;
  } else {
    part.form = AcceptParameterPart::Form::PayloadExpression;
    part.expression = expression.take();
  }
  return success(cursor, std::move(part));
}

// Whether ":" (a typing) follows the name at `at`.
bool colon_after_name(const ParseInput& at) {
  // Tells a typing from its lookalikes. "x : T" is true; "x :> y", "x :>> y" and "x::y" are false,
  // since ":>" also covers ":>>".
  auto name = parse_name(at);
  if (!name.ok()) return false;
  const ParseInput after = skip_whitespace_and_comments(name.rest());
  return after.starts_with(':') && !after.starts_with(":>") && !after.starts_with("::");
}

// A payload declared with more than a name and one type: `[identification]
// specializations [value]` ("::> a", "x : T [1]", "nonunique :>> b") or
// `multiplicity Type` ("[*] T"), then a trigger or "via" a port. A mismatch
// for what `payload_part` reads: a name, an expression, `name : Type`.
ParseResult<AcceptParameterPart> declared_payload_part(const ParseInput& at) {
  // A clause such as "::> a" has no name, so it is read with an empty identification. Otherwise
  // the identification is read along with the clauses.
  auto declaration = starts_with_declaration_clause_word(at) ? parse_feature_specialization_node(at, at, Identification{})
                                                             : parse_named_feature_specialization(at);
  // Even a hard failure is turned into a mismatch here, so that the payload form still gets its
  // turn at the same text.
  if (!declaration.ok()) return mismatch(at, ParseFailureKind::Literal);
  // `d` refers into the node held by `declaration`. It must not be used after the take() calls
  // below, which move that node away.
  const FeatureSpecialization& d = declaration.value().payload;
  const bool named = d.identification.name || d.identification.short_name;
  const bool relationships = d.subsets || d.redefines || d.references || d.crosses || d.intersects;
  const bool one_type = d.typing && d.typing->payload.types.size() == 1 && !d.typing->payload.conjugated;
  ParseInput cursor = declaration.rest();
  const ParseInput after = skip_whitespace_and_comments(cursor);
  if (auto trigger = parse_trigger_keyword(after); trigger.ok()) {
    // "accept <s> at t", "accept p :> q at t": a trigger after the
    // declaration (a name alone before it is read as a named trigger).
    if (!named && !relationships && !d.typing) return mismatch(at, ParseFailureKind::Literal);
    // The trigger takes no separate name here, because the declaration attached below already
    // holds it.
    auto triggered = trigger_part(trigger.rest(), trigger.value(), std::nullopt);
    if (!triggered.ok()) return triggered.failed();
    triggered.value().declaration = declaration.take();
    return triggered;
  }
  AcceptParameterPart part;
  // The form "[*] T": a multiplicity and nothing else was read as the declaration, so a type name
  // has to follow.
  if (!named && !relationships && !d.typing && d.multiplicity) {
    // The multiplicity, then the type.
    const ParseInput type_at = skip_whitespace_and_comments(cursor);
    // Without this test, a keyword such as "via" after the multiplicity could be taken as the type
    // name.
    if (is_reserved_name(type_at)) return mismatch(at, ParseFailureKind::Literal);
    auto type = parse_qualified_name_with_span(type_at);
    if (!type.ok()) return mismatch(at, ParseFailureKind::Literal);
    part.type = type.value();
    cursor = type.rest();
  } else if (!relationships && !d.typing) {
    return mismatch(at, ParseFailureKind::Literal);  // a name alone, `Type [m]`, or no declaration at all
  }
  // With "[*] T" the type is already set and no value is looked for. All other forms may carry
  // one.
  if (!part.type) {
    // A value settles the question: a declaration with a value is kept here even when it would
    // otherwise be just a name and one type. Only without a value is the plain form handed to
    // payload_part.
    auto value = parse_feature_value(cursor);
    if (value.ok()) {
      part.value = value.take();
      cursor = value.rest();
    } else if (value.is_hard()) {
      return value.failed();
    } else if (d.identification.name && !d.identification.short_name && one_type && !relationships &&
               !d.multiplicity && d.properties.empty() && colon_after_name(at)) {
      // `name : Type` ("<s> : Type" and "name typed by Type" are read here)
      return mismatch(at, ParseFailureKind::Literal);
    }
  }
  auto via = optional_target(cursor, "via");
  if (!via.ok()) return via.failed();
  part.form = AcceptParameterPart::Form::DeclaredPayload;
  part.declaration = declaration.take();
  part.via = via.take();
  return success(via.rest(), std::move(part));
}

// After "send": the payload, the "via" and "to" targets, then the body.
ParseResult<AcceptSendActionDecl> send_parameters_and_body(const ParseInput& after) {
  AcceptSendActionDecl action;
  action.form = AcceptSendActionDecl::Form::Send;
  ParseInput cursor = skip_whitespace_and_comments(after);
  // "send via p;" and "send to q;" have no payload. Without this test the introducing word itself
  // would be offered to the payload rules.
  if (!matches_keyword(cursor.fragment, "via") && !matches_keyword(cursor.fragment, "to")) {
    // The declared form comes first because "x : T" also starts like an expression: the expression
    // rule would stop after "x" and leave ": T" unread.
    if (auto declaration = attempt_with_rollback(parse_payload_declaration, cursor); declaration.ok()) {
      action.payload = declaration.value();
      cursor = declaration.rest();
    } else if (declaration.is_hard()) {
      return declaration.failed();
    } else if (auto expression = expression_as_value(cursor); expression.ok()) {
      cursor = expression.rest();
      action.payload = expression.take();
    } else if (expression.is_hard()) {
      return expression.failed();
    }
  }
  // The targets have a fixed order, "via" before "to". Both are optional, and each one moves the
  // cursor only if it was read.
  auto via = optional_target(cursor, "via");
  if (!via.ok()) return via.failed();
  cursor = via.rest();
  action.via = via.take();
  auto to = optional_target(cursor, "to");
  if (!to.ok()) return to.failed();
  cursor = to.rest();
  action.to = to.take();
  // A body or ";" is required. This is where a send action with unread text after its parts fails.
  auto body = parse_action_body_or_semicolon(cursor);
  if (!body.ok()) return body.failed();
  action.body = body.take();
  return success(body.rest(), std::move(action));
}

// After "send": the body alone ("send { ... }").
ParseResult<AcceptSendActionDecl> send_body_only(const ParseInput& after) {
  // Leaves payload, "via" and "to" empty, so that the braces can be read as nothing but the body.
  auto body = parse_action_body_or_semicolon(skip_whitespace_and_comments(after));
  if (!body.ok()) return body.failed();
  AcceptSendActionDecl action;
  action.form = AcceptSendActionDecl::Form::Send;
  action.body = body.take();
  return success(body.rest(), std::move(action));
}

// The parts of a send action after its keyword. Braces right after the
// keyword are its body unless the text after them continues a payload; a
// payload read that fails there is remembered, so that reading the braces
// as the body instead costs one more read of them at most.
ParseResult<AcceptSendActionDecl> send_parts(const ParseInput& after) {
  // The result is used just as a test that a blank separates the keyword from what follows. The
  // reads below start from `after` again.
  auto blanks = whitespace1(after);
  if (!blanks.ok()) return blanks.failed();
  const ParseInput next = skip_whitespace_and_comments(after);
  const bool braces = next.starts_with('{');
  // A quick way out: when nothing after the closing brace continues a payload, the longer
  // parameter read is not tried at all.
  if (braces && !braces_begin_node_parameter(next)) return send_body_only(after);
  // The address of this variable is the key for the remembered failure, so it has to be a static
  // of its own and not shared with another rule.
  static const char tag = 0;
  auto parts = memoize_failure(&tag, send_parameters_and_body, after);
  // Without braces there is no second reading, and the failure is final. With braces the failed
  // payload read is followed by one attempt at the body alone.
  if (parts.ok() || !braces) return parts;
  return send_body_only(after);
}

ParseResult<Node<AcceptSendActionDecl>> read_accept_or_send(const ParseInput& input, std::string_view keyword) {
  const ParseInput at = skip_whitespace_and_comments(input);
  // This is a plain prefix test without a word boundary. The boundary comes from the next step,
  // since both the send and the accept branch ask for a blank after the keyword: "sender x" passes
  // here and fails there.
  if (!at.starts_with(keyword)) return mismatch(input, ParseFailureKind::Literal);
  const ParseInput after = at.advanced(keyword.size());
  if (keyword == "send") {
    auto parts = send_parts(after);
    if (!parts.ok()) return parts.failed();
    const ParseInput rest = parts.rest();
    AcceptSendActionDecl action = parts.take();
    // The keyword's span covers just the word, while the node's span starts at `input` and
    // includes blanks before it.
    action.keyword = span_between(at, after);
    return success(rest, with_span(input, rest, std::move(action)));
  }
  AcceptSendActionDecl action;
  action.keyword = span_between(at, after);
  action.form = AcceptSendActionDecl::Form::Accept;
  // The accept branch has a single required part, and "via" belongs to that part. Nothing but the
  // body or ";" is left to read afterwards.
  auto part = accept_parameter_part_with_rollback(after);
  if (!part.ok()) return part.failed();
  action.accept = part.take();
  auto body = parse_action_body_or_semicolon(part.rest());
  if (!body.ok()) return body.failed();
  action.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(action)));
}

// A send node's head: the prefix, the declaration and value written
// without "action", up to the word "send" (not consumed).
struct SendNodeHead {
  // Kept separately from the declaration because prefix words alone do not make a send node of
  // this form; read_send_node asks for a declaration or a value.
  UsagePrefix prefix;
  std::optional<Node<FeatureSpecialization>> declaration;
  std::optional<Node<FeatureValue>> value;
};

// Reads up to "send" and returns a rest that points at that word. The keyword is checked here but
// left in place, because read_accept_or_send expects to read it itself.
ParseResult<SendNodeHead> read_send_node_head(const ParseInput& input) {
  // Given to the identification rule so that it stops in front of "send" and does not take the
  // word as a name.
  static constexpr std::array<std::string_view, 1> stops = {"send"};
  auto prefix = parse_occurrence_prefix(input);
  if (!prefix.ok()) return prefix.failed();
  // An "end" prefix belongs to end features only.
  if (std::holds_alternative<EndUsagePrefixHead>(prefix.value().head)) return mismatch(input, ParseFailureKind::Literal);
  SendNodeHead head;
  head.prefix = prefix.take();
  const ParseInput at = skip_whitespace_and_comments(prefix.rest());
  ParseInput cursor = at;
  // "action" before "send" is the declared action node's own form.
  if (!starts_with_word(at.fragment, "send") && !starts_with_word(at.fragment, "action")) {
    // A clause word or another reserved word is no name ("ordered send").
    Identification identification;
    // Where the clauses start. It stays at `at` when there is no name, and moves behind the name
    // when one was read.
    ParseInput part_start = at;
    if (!starts_with_declaration_clause_word(at) && !is_reserved_name(at)) {
      auto read = parse_identification_with_stops(at, stops);
      if (!read.ok()) return read.failed();
      part_start = read.rest();
      identification = read.take();
    }
    auto declaration = parse_feature_specialization_node(at, part_start, std::move(identification));
    if (!declaration.ok()) return declaration.failed();
    // The declaration rule can succeed without reading anything. Then the field stays empty, so
    // that "in = v send { }" counts as a value without a declaration, and "in send s;" as having
    // neither.
    if (declaration.rest().offset > at.offset) {
      cursor = declaration.rest();
      head.declaration = declaration.take();
    }
    auto value = parse_feature_value(cursor);
    if (value.is_hard()) return value.failed();
    // A value is optional: a mismatch leaves the cursor as it is, and the check for "send" below
    // decides.
    if (value.ok()) {
      cursor = value.rest();
      head.value = value.take();
    }
  }
  // For "x : T send s;" the cursor stands after "T", and this check finds the word. Any other text
  // ends the attempt with a mismatch.
  const ParseInput keyword = skip_whitespace_and_comments(cursor);
  if (!starts_with_word(keyword.fragment, "send")) return mismatch(keyword, ParseFailureKind::Literal);
  return success(keyword, std::move(head));
}

ParseResult<Node<AcceptSendActionDecl>> read_send_node(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto head = read_send_node_head(start);
  if (!head.ok()) return head.failed();
  // Without a declaration or value it is an accept or send node of its own.
  if (!head.value().declaration && !head.value().value) return mismatch(start, ParseFailureKind::Literal);
  // From here the node is read like any send action. The parts read before the keyword are moved
  // into its head afterwards, and the span is widened back to `start`.
  auto node = read_accept_or_send(head.rest(), "send");
  if (!node.ok()) return node.failed();
  const ParseInput rest = node.rest();
  AcceptSendActionDecl action = std::move(node.value().payload);
  SendNodeHead& written = head.value();
  action.head.prefix = std::move(written.prefix);
  action.head.declaration = std::move(written.declaration);
  action.head.value = std::move(written.value);
  return success(rest, with_span(start, rest, std::move(action)));
}

// The KerML feature prefix as far as the probe needs it: whether it is an
// "end" prefix and whether it holds a direction, and where it ends.
struct ProbedPrefix {
  // When this is set, the probe stopped early and `rest` was not filled, so it has to be tested
  // before `rest` is used.
  bool end_form = false;
  bool direction = false;
  ParseInput rest;
};

// Walks over the optional prefix words in their fixed order and builds no nodes. The caller learns
// where the keyword after the prefix begins.
ProbedPrefix probe_feature_prefix(const ParseInput& input) {
  ProbedPrefix probed;
  // Moves the given cursor past the word on a match and leaves it untouched otherwise, so the
  // calls below can be chained without further checks.
  const auto word = [](ParseInput& cursor, std::string_view text) {
    auto taken = parse_symbol(cursor, text);
    if (!taken.ok()) return false;
    cursor = taken.rest();
    return true;
  };
  ParseInput cursor = input;
  ParseInput after_const = input;
  // "end" may stand alone or after "const", so a separate cursor tries the pair. For "const x" it
  // takes "const" and then misses "end"; the condition is false, and the normal prefix is read
  // from `input` again with "const" included.
  if (word(after_const, "const") ? word(after_const, "end") : word(cursor, "end")) {
    probed.end_form = true;
    return probed;
  }
  cursor = input;
  auto direction = parse_direction_keyword(cursor);
  probed.direction = direction.value().has_value();
  cursor = direction.rest();
  word(cursor, "derived");
  word(cursor, "abstract");
  // The two words exclude each other, as do "var" and "const" below: the second is tried only when
  // the first is absent.
  if (!word(cursor, "composite")) word(cursor, "portion");
  if (!word(cursor, "var")) word(cursor, "const");
  probed.rest = parse_prefix_metadata_list(cursor).rest();
  return probed;
}

// Reads head, condition, body and until clause in that order. The condition exists for "while"
// alone, and the until clause is allowed after either form.
ParseResult<Node<LoopActionDecl>> read_loop_action(const ParseInput& input) {
  auto head = parse_action_declaration_head(input);
  if (!head.ok()) return head.failed();
  LoopActionDecl loop;
  loop.head = head.take();
  const ParseInput at = skip_whitespace_and_comments(head.rest());
  ParseInput body_start = at;
  if (starts_with_word(at.fragment, "while")) {
    loop.form = LoopActionDecl::Form::While;
    // The 5 is the length of "while". At least one blank has to follow before the condition.
    auto blanks = whitespace1(at.advanced(5));
    if (!blanks.ok()) return blanks.failed();
    auto condition = expression_as_value(blanks.rest());
    if (!condition.ok()) return condition.failed();
    body_start = condition.rest();
    loop.condition = condition.take();
  } else {
    if (!at.starts_with("loop")) return mismatch(at, ParseFailureKind::Literal);
    loop.form = LoopActionDecl::Form::Loop;
    // The body starts right after the 4 letters of "loop". No blank is required, so "loop{" is
    // accepted as well.
    body_start = at.advanced(4);
  }
  auto body = parse_action_loop_body(body_start);
  if (!body.ok()) return body.failed();
  loop.body = body.take();
  // A missing until clause is a success with an empty value. A failure here means that the word
  // was present and its clause is broken, which fails the whole loop.
  auto until = parse_until_clause(body.rest());
  if (!until.ok()) return until.failed();
  loop.until = until.take();
  return success(until.rest(), with_span(input, until.rest(), std::move(loop)));
}

ParseResult<Node<AssignActionDecl>> read_assign_action(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  // The literal takes the blanks after the word with it, so a name like "assigned" does not pass
  // for the keyword.
  auto keyword = steps::literal_then_blanks(at, "assign");
  if (!keyword.ok()) return keyword.failed();
  AssignActionDecl assign;
  // Built from the 6 letters of the word instead of keyword.rest(), which already lies behind the
  // blanks.
  assign.keyword = span_between(at, at.advanced(6));
  auto target = expression_as_value(keyword.rest());
  if (!target.ok()) return target.failed();
  const ParseInput op = skip_whitespace_and_comments(target.rest());
  // The target is read as a full expression, so the operator has to be checked by hand. "assign x
  // = 1;" stops with a mismatch at "=".
  if (!op.starts_with(":=")) return mismatch(op, ParseFailureKind::Literal);
  auto value = expression_as_value(op.advanced(2));
  if (!value.ok()) return value.failed();
  auto body = parse_action_body_or_semicolon(value.rest());
  if (!body.ok()) return body.failed();
  // The fields are filled once all four parts have been read. A failure further up returns without
  // having moved anything.
  assign.target = target.take();
  assign.value = value.take();
  assign.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(assign)));
}

ParseResult<Node<DeclaredActionDecl>> read_declared_action(const ParseInput& input) {
  static constexpr std::array<std::string_view, 3> stops = {"accept", "send", "assign"};
  // The stop words keep the action's name apart from the action itself: in "action a accept s;"
  // the declaration ends after "a", and in "action accept s;" it has no name at all.
  auto declaration = parse_action_keyword_usage(skip_whitespace_and_comments(input), stops);
  if (!declaration.ok()) return declaration.failed();
  const ParseInput at = skip_whitespace_and_comments(declaration.rest());
  // The declaration rule can also end at other text, for instance at the ";" of "action a;". That
  // is a usage without an inner action and is refused here.
  if (!starts_with_word(at.fragment, "accept") && !starts_with_word(at.fragment, "send") &&
      !starts_with_word(at.fragment, "assign")) {
    return mismatch(at, ParseFailureKind::Literal);
  }
  auto action = parse_accept_send_assign_action(at);
  if (!action.ok()) return action.failed();
  DeclaredActionDecl declared{Box<Node<ActionKeywordUsageDecl>>(declaration.take()),
                              Box<AcceptSendAssignAction>(action.take())};
  return success(action.rest(), with_span(input, action.rest(), std::move(declared)));
}

// Reads an optional name, then the multiplicity and relationships, then the required word "first".
// For "s : T first a" the name is "s", the relationships hold ": T", and the rest points at "a".
ParseResult<SuccessionHead> read_succession_head(const ParseInput& input) {
  static constexpr std::array<std::string_view, 8> no_name_words = {
      "first", "typed", "subsets", "references", "crosses", "redefines", "ordered", "nonunique"};
  const ParseInput at = skip_whitespace_and_comments(input);
  SuccessionHead head;
  ParseInput cursor = input;
  // Decides whether a name is present at all. A typing, a multiplicity, a clause word or "first"
  // itself means that there is none, and without this test "first" could be read as the name.
  const bool nameless = at.starts_with(':') || at.starts_with('[') ||
                        std::any_of(no_name_words.begin(), no_name_words.end(),
                                    [&](std::string_view word) { return starts_with_word(at.fragment, word); });
  if (!nameless) {
    auto name = parse_name(at);
    if (!name.ok()) return name.failed();
    head.name = name.value();
    // In the nameless case the cursor stays at `input`, blanks included, and the relationships
    // rule reads from there.
    cursor = name.rest();
  }
  auto relationships = parse_feature_multiplicity_and_relationships(cursor);
  if (!relationships.ok()) return relationships.failed();
  head.relationships = relationships.take();
  const ParseInput first = skip_whitespace_and_comments(relationships.rest());
  if (!starts_with_word(first.fragment, "first")) return mismatch(first, ParseFailureKind::Literal);
  const ParseInput after = first.advanced(5);
  head.first_span = span_between(first, after);
  auto blanks = whitespace1(after);
  if (!blanks.ok()) return blanks.failed();
  // The rest lies behind the blanks, directly at the source of the succession.
  return success(blanks.rest(), std::move(head));
}

}  // namespace

// ---- accept and send ----

ParseResult<std::optional<ExprBox>> optional_target(const ParseInput& input, std::string_view word) {
  using Result = ParseResult<std::optional<ExprBox>>;
  // The word and its target are read together or not at all. Callers can go straight on from the
  // returned rest, because an absent target is reported as a success.
  auto introducer = steps::literal_then_blanks(skip_whitespace_and_comments(input), word);
  // The original input is returned, before the blanks, so that a later rule sees the text as if
  // nothing had been tried.
  if (!introducer.ok()) return Result(input, std::nullopt);
  auto target = expression_as_value(introducer.rest());
  if (target.is_hard()) return target.failed();
  // The word was there but no expression follows it. The word is given back unread, and the
  // caller's next step, such as the body, meets it and fails there.
  if (!target.ok()) return Result(input, std::nullopt);
  return Result(target.rest(), std::optional<ExprBox>(target.take()));
}

// Chooses by whole words, so "sender" reaches neither rule. The chosen rule gets the original
// input and skips the blanks once more itself.
ParseResult<Node<AcceptSendActionDecl>> parse_accept_or_send_member(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (starts_with_word(at.fragment, "accept")) return parse_accept_or_send_action(input, "accept");
  if (starts_with_word(at.fragment, "send")) return parse_accept_or_send_action(input, "send");
  return mismatch(input, ParseFailureKind::Literal);
}

ParseResult<Node<AcceptSendActionDecl>> parse_accept_or_send_action(const ParseInput& input, std::string_view keyword) {
  // The lambda binds the keyword, since the rollback wrapper expects a rule that takes just the
  // input.
  return attempt_with_rollback([&](const ParseInput& in) { return read_accept_or_send(in, keyword); }, input);
}

// Decides from the text after the closing brace what the braces after "send" are. For "send { ...
// } via p;" the "via" makes them the payload. When nothing follows the closing brace, they are the
// body.
bool braces_begin_node_parameter(const ParseInput& open) {
  // The search runs on the whole text with absolute offsets, which is why the position after the
  // brace is turned back into an input through the context.
  const auto close = find_closing_brace(open.context->text(), open.offset);
  if (!close) return false;
  const ParseInput after = skip_whitespace_and_comments(open.context->input_at(*close + 1));
  const std::string_view t = after.fragment;
  if (t.empty() || t.starts_with("/*")) return false;  // the end, or a comment member
  if (t.front() == '#') return t.starts_with("#(");   // indexing, not prefix metadata
  // The body after the payload, a value, an operator or a send target.
  if (t.front() == ';' || t.front() == '{' || t.front() == '=') return true;
  // An operator or a send target after the braces continues the payload. Anything else is taken as
  // the next member, so the braces were the body.
  return continues_expression(after) || starts_with_any_keyword(t, {"via", "to"});
}

ParseResult<Node<AcceptSendActionDecl>> parse_send_node(const ParseInput& input) {
  // A tag of its own keeps failures of this rule apart from those of the other remembered rules at
  // the same position.
  static const char tag = 0;
  return memoize_failure(&tag, read_send_node, input);
}

// Scans the raw text for the word "send" before the member ends, without parsing anything. It
// gates parse_send_node, so a wrong yes costs one failed attempt, while a wrong no would hide a
// send node from that rule.
bool send_word_ahead(const ParseInput& input) {
  const std::string_view text = input.context->text();
  const std::size_t n = text.size();
  std::size_t i = input.offset;
  std::size_t depth = 0;  // "(" and "["
  bool value = false;     // after "=" or "default": braces begin a body expression
  while (i < n) {
    const char c = text[i];
    // Names are crossed as a whole, so "sender" and "resend" are not mistaken for the word.
    if (is_name_char(static_cast<unsigned char>(c))) {
      std::size_t end = i;
      while (end < n && is_name_char(static_cast<unsigned char>(text[end]))) ++end;
      const std::string_view word = text.substr(i, end - i);
      // Inside brackets the word belongs to an expression or a multiplicity and does not count.
      if (depth == 0 && word == "send") return true;
      // Once set, the flag stays set until the scan ends, so every later brace on the way is
      // crossed as part of the value.
      if (word == "default") value = true;
      i = end;
      continue;
    }
    switch (c) {
      case '"':
      case '\'': {
        // Starts behind the opening quote and skips a backslash together with the character after
        // it, so an escaped quote does not end the string.
        std::size_t j = i + 1;
        while (j < n && text[j] != c) j += text[j] == '\\' ? 2 : 1;
        // The string is not closed. The index can also lie one past the end when the text stops on
        // a backslash, which this test covers too.
        if (j >= n) return false;
        i = j + 1;
        break;
      }
      case '/':
        if (text.substr(i, 2) == "/*" || text.substr(i, 3) == "//*") {
          const std::size_t close = text.find("*/", text[i + 1] == '*' ? i + 2 : i + 3);
          if (close == std::string_view::npos) return false;
          i = close + 2;
        } else if (text.substr(i, 2) == "//") {
          const std::size_t line_end = text.find_first_of("\n\r", i);
          // The scan goes on at the line break itself, or ends the loop when the comment is on the
          // last line.
          i = line_end == std::string_view::npos ? n : line_end;
        } else {
          ++i;
        }
        break;
      case '(':
      case '[':
        ++depth;
        ++i;
        break;
      case ')':
      case ']':
        // A closing bracket without an opening one lies outside this member, so the scan has left
        // the declaration.
        if (depth == 0) return false;
        --depth;
        ++i;
        break;
      case '{': {
        // A body ends the declaration; a body expression is crossed.
        if (depth == 0 && !value) return false;
        // Braces inside brackets come here as well as those of a value. The jump goes behind the
        // matching brace, so a "send" or ";" within does not affect the answer.
        const auto close = find_closing_brace(text, i);
        if (!close) return false;
        i = *close + 1;
        break;
      }
      case '}':
      case ';':
        return false;
      case '=':
        // The "=" of ":=" sets the flag as well, since the colon before it is crossed as an
        // ordinary character.
        value = true;
        ++i;
        break;
      default:
        ++i;
        break;
    }
  }
  return false;
}

ParseResult<AcceptParameterPart> parse_accept_action(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!starts_with_word(at.fragment, "accept")) return mismatch(input, ParseFailureKind::Literal);
  // The 6 is the length of "accept". The blank after it is checked by the parameter part, not
  // here.
  return accept_parameter_part_with_rollback(at.advanced(6));
}

// Tries four readings in order: a trigger, a name with a trigger, a fuller declaration, and last
// the plain payload. The blank is required first, which also gives the keyword in front its word
// boundary.
ParseResult<AcceptParameterPart> parse_accept_parameter_part(const ParseInput& input) {
  auto blanks = whitespace1(input);
  if (!blanks.ok()) return blanks.failed();
  const ParseInput at = blanks.rest();
  if (auto trigger = parse_trigger_keyword(at); trigger.ok()) {
    return trigger_part(trigger.rest(), trigger.value(), std::nullopt);
  }
  // "accept p at t" has a name before its trigger. If no trigger follows the name, both results
  // are dropped and the next reading starts from `at` again.
  if (auto name = parse_name(at); name.ok()) {
    if (auto gap = whitespace1(name.rest()); gap.ok()) {
      if (auto trigger = parse_trigger_keyword(gap.rest()); trigger.ok()) {
        return trigger_part(trigger.rest(), trigger.value(), name.value());
      }
    }
  }
  // Just a match is taken. After any failure, a hard one included, the payload form reads the same
  // text, and its failure is the one reported.
  if (auto declared = attempt_with_rollback(declared_payload_part, at); declared.ok()) return declared;
  return payload_part(at);
}

ParseResult<AcceptParameterPart> accept_parameter_part_with_rollback(const ParseInput& input) {
  return attempt_with_rollback(parse_accept_parameter_part, input);
}

ParseResult<AcceptParameterPart> accept_parameter_part_for_action_usage(const ParseInput& input) {
  return accept_parameter_part_with_rollback(input);
}

ParseResult<TriggerKind> parse_trigger_keyword(const ParseInput& input) {
  static constexpr std::array<std::pair<std::string_view, TriggerKind>, 3> words = {{
      {"at", TriggerKind::At},
      {"when", TriggerKind::When},
      {"after", TriggerKind::After},
  }};
  for (const auto& [word, kind] : words) {
    // The blanks are part of the match, which keeps "attribute" from being read as the trigger
    // "at".
    if (auto taken = steps::literal_then_blanks(input, word); taken.ok()) return success(taken.rest(), kind);
  }
  return mismatch(input, ParseFailureKind::Literal);
}

// Accepts exactly a name, a colon and one type, as in "x : T", and leaves everything after the
// type to the caller.
ParseResult<PayloadDeclaration> parse_payload_declaration(const ParseInput& input) {
  auto name = parse_name(skip_whitespace_and_comments(input));
  if (!name.ok()) return mismatch(input, ParseFailureKind::Identifier);
  const ParseInput colon = skip_whitespace_and_comments(name.rest());
  // These longer operators begin with a colon too but are no typing. ":>" also rules out ":>>".
  if (!colon.starts_with(':') || colon.starts_with("::") || colon.starts_with(":>") || colon.starts_with(":=")) {
    return mismatch(colon, ParseFailureKind::Literal);
  }
  auto type = parse_qualified_name_with_span(skip_whitespace_and_comments(colon.advanced(1)));
  if (!type.ok()) return type.failed();
  return success(type.rest(), PayloadDeclaration{name.value(), type.value()});
}

ParseResult<Node<AcceptParameterPart>> parse_terminated_accept_action(const ParseInput& input) {
  // The whole read is wrapped, so that an accept action without its ";" is given back in full and
  // another rule can read the text.
  return attempt_with_rollback(
      [](const ParseInput& in) -> ParseResult<Node<AcceptParameterPart>> {
        auto accept = parse_accept_action(in);
        if (!accept.ok()) return accept.failed();
        const ParseInput semicolon = skip_whitespace_and_comments(accept.rest());
        if (!semicolon.starts_with(';')) return mismatch(semicolon, ParseFailureKind::Literal);
        const ParseInput rest = semicolon.advanced(1);
        // The span is taken after the semicolon was consumed and so includes it.
        return success(rest, with_span(in, rest, accept.take()));
      },
      input);
}

// ---- calc body probe ----

std::optional<std::string_view> probe_feature_keyword(const ParseInput& input) {
  // A pure look ahead: the probe calls real parse rules, and the wrapper undoes what they record,
  // so the text can be read properly afterwards.
  return with_records_restored(
      [](const ParseInput& in) -> std::optional<std::string_view> {
        const ProbedPrefix prefix = probe_feature_prefix(skip_whitespace_and_comments(in));
        // A keyword is reported only behind a direction. "in calc x" gives "calc", while "calc x"
        // and an "end" feature give nothing.
        if (prefix.end_form || !prefix.direction) return std::nullopt;
        const std::string_view text = prefix.rest.fragment;
        for (const std::string_view word : {std::string_view("feature"), std::string_view("step"),
                                            std::string_view("expr")}) {
          if (starts_with_word(text, word)) return word;
        }
        // The views returned here and above refer to string literals and not to the input, so they
        // stay valid after the text is gone.
        if (matches_keyword(text, "bool")) return std::string_view("bool");
        if (matches_keyword(text, "calc")) return std::string_view("calc");
        return std::nullopt;
      },
      input);
}

// ---- performed actions ----

ParseResult<PerformedActionTail> parse_action_declaration_member(const ParseInput& input) {
  return attempt_with_rollback(
      [](const ParseInput& in) -> ParseResult<PerformedActionTail> {
        PerformedActionTail tail;
        // A placeholder, since the result type has to start with some value. Both branches below
        // replace it or return before it is tested.
        ParseResult<Node<FeatureSpecialization>> specialization = mismatch(in, ParseFailureKind::Other);
        if (auto keyword = parse_keyword(in, "action"); keyword.ok()) {
          auto identification = parse_identification(keyword.rest());
          if (!identification.ok()) return identification.failed();
          const ParseInput part_start = identification.rest();
          // The node starts behind the keyword, but its clauses start behind the identification,
          // so both positions are passed.
          specialization = parse_feature_specialization_node(keyword.rest(), part_start, identification.take());
          tail.form = PerformedActionTail::Form::Declaration;
        } else {
          // Without "action" the text names an existing action. Dots are allowed, so "a.b" is read
          // as one reference.
          auto name = parse_qualified_name(in, QualifiedNameOptions{.allow_dot = true});
          if (!name.ok()) return name.failed();
          tail.reference = name.value();
          specialization = parse_feature_specialization_node(name.rest(), name.rest(), Identification{});
          tail.form = PerformedActionTail::Form::Reference;
        }
        if (!specialization.ok()) return specialization.failed();
        ParseInput rest = specialization.rest();
        tail.specialization = Box<Node<FeatureSpecialization>>(specialization.take());
        // The value is optional: on a mismatch `rest` stays behind the specialization, and just a
        // hard failure ends the member.
        if (auto value = parse_feature_value(rest); value.ok()) {
          rest = value.rest();
          tail.value = value.take();
        } else if (value.is_hard()) {
          return value.failed();
        }
        return success(rest, std::move(tail));
      },
      input);
}

// ---- action keyword usages, loops and declared actions ----

ParseResult<Node<ActionKeywordUsageDecl>> parse_action_keyword_usage(const ParseInput& input,
                                                                     std::span<const std::string_view> stops) {
  // Reads "action", a required blank and then the declaration up to one of the caller's stop
  // words. The stop word itself is left for the caller.
  auto keyword = tag_with_span("action", input);
  if (!keyword.ok()) return keyword.failed();
  auto blanks = whitespace1(keyword.rest());
  if (!blanks.ok()) return blanks.failed();
  ActionKeywordUsageDecl usage;
  usage.keyword = keyword.value();
  const ParseInput at = blanks.rest();
  for (const std::string_view stop : stops) {
    // A stop word directly after "action" means that the action has no declaration. The field
    // stays empty, and the rest points at the word.
    if (matches_keyword(at.fragment, stop)) return success(at, with_span(input, at, std::move(usage)));
  }
  // The stops are passed on because a stop word may also come later, where the name would be
  // expected after a short name.
  auto identification = parse_identification_with_stops(at, stops);
  if (!identification.ok()) return identification.failed();
  const ParseInput part_start = identification.rest();
  auto declaration = parse_feature_specialization_node(at, part_start, identification.take());
  if (!declaration.ok()) return declaration.failed();
  const ParseInput rest = declaration.rest();
  usage.declaration = declaration.take();
  return success(rest, with_span(input, rest, std::move(usage)));
}

ParseResult<ActionDeclarationHead> parse_action_declaration_head(const ParseInput& input) {
  // In "action a while c { }" these words end the declaration after "a", and read_loop_action then
  // finds "while". For "while c { }" the action part stays empty.
  static constexpr std::array<std::string_view, 3> loop_words = {"while", "loop", "for"};
  auto prefix = parse_occurrence_prefix(input);
  if (!prefix.ok()) return prefix.failed();
  ActionDeclarationHead head;
  head.prefix = prefix.take();
  ParseInput rest = prefix.rest();
  if (matches_keyword(rest.fragment, "action")) {
    auto action = parse_action_keyword_usage(rest, loop_words);
    if (!action.ok()) return action.failed();
    rest = action.rest();
    head.action = action.take();
  }
  return success(rest, std::move(head));
}

ParseResult<std::optional<UntilClause>> parse_until_clause(const ParseInput& input) {
  using Result = ParseResult<std::optional<UntilClause>>;
  const ParseInput at = skip_whitespace_and_comments(input);
  // No clause is a success, and the original input is returned so that blanks before the next
  // member stay unread.
  if (!starts_with_word(at.fragment, "until")) return Result(input, std::nullopt);
  const ParseInput after = at.advanced(5);
  auto blanks = whitespace1(after);
  // Once "until" has been seen, the clause has to be complete. Unlike optional_target, a missing
  // blank, condition or ";" is reported as a failure.
  if (!blanks.ok()) return blanks.failed();
  auto condition = expression_as_value(blanks.rest());
  if (!condition.ok()) return condition.failed();
  const ParseInput semicolon = skip_whitespace_and_comments(condition.rest());
  if (!semicolon.starts_with(';')) return mismatch(semicolon, ParseFailureKind::Literal);
  // The clause takes its ";" with it. The kept span covers the word alone.
  return Result(semicolon.advanced(1), UntilClause{span_between(at, after), condition.take()});
}

ParseResult<Node<LoopActionDecl>> parse_loop_action(const ParseInput& input) {
  // A loop can fail after its body (at its until clause); remembering the
  // failure keeps nested loops from being read again by each caller.
  static const char tag = 0;
  return memoize_failure(&tag, read_loop_action, input);
}

ParseResult<Node<AssignActionDecl>> parse_assign_action(const ParseInput& input) {
  return attempt_with_rollback(read_assign_action, input);
}

ParseResult<AcceptSendAssignAction> parse_accept_send_assign_action(const ParseInput& input) {
  // A generic lambda, because the three rules return different node types that all fit the same
  // result. Failures pass through with their severity.
  const auto wrap = [](auto result) -> ParseResult<AcceptSendAssignAction> {
    if (!result.ok()) return result.failed();
    const ParseInput rest = result.rest();
    return success(rest, AcceptSendAssignAction{result.take()});
  };
  auto accept = parse_accept_or_send_action(input, "accept");
  // A hard failure settles the choice as a match does. Only a mismatch lets the next keyword be
  // tried.
  if (accept.ok() || accept.is_hard()) return wrap(std::move(accept));
  auto send = parse_accept_or_send_action(input, "send");
  if (send.ok() || send.is_hard()) return wrap(std::move(send));
  return wrap(parse_assign_action(input));
}

ParseResult<Node<DeclaredActionDecl>> parse_declared_accept_send_assign(const ParseInput& input) {
  // A plain "action a;" is fully read as a declaration before it turns out to have no inner
  // action, so the attempt has to be undone as a whole.
  return attempt_with_rollback(read_declared_action, input);
}

// ---- succession head ----

ParseResult<SuccessionHead> parse_succession_head(const ParseInput& input) {
  // The missing "first" shows up only after a name and its relationships were read, and the
  // wrapper gives that text back to the caller's other rules.
  return attempt_with_rollback(read_succession_head, input);
}

}  // namespace velmar::sysml_parser
