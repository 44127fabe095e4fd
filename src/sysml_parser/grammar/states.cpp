// State definitions and usages, the state body member dispatch and its
// adapters, entry, do and exit subactions, the accept, send and assignment
// forms, transitions and "then" targets.

#include "velmar/sysml_parser/grammar/states.hpp"

#include <array>
#include <string_view>

#include "grammar/memo.hpp"
#include "velmar/sysml_parser/grammar/action_pieces.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/attributes.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/kerml_prefix.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/pieces.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

using StateMemberKind = StateBodyElement::Kind;

// Whether `word` starts the text and ends at the end or before a byte that
// is no name character.
bool starts_with_word(const ParseInput& p, std::string_view word) noexcept {
  if (!p.starts_with(word)) return false;
  // The size test must come first: when the text ends with the word there is no byte after it to
  // read. "first" matches in "first a" but not in "firstly".
  return p.size() == word.size() || !is_name_char(p.byte(word.size()));
}

// The node of a member rule as a state body member of `kind`, spanning from
// `start`.
template <class T>
ParseResult<Node<StateBodyElement>> member(const ParseInput& start, ParseResult<Node<T>> result, StateMemberKind kind) {
  // The failure is passed on unchanged, so the dispatch below can still tell a hard failure from a
  // mismatch.
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  // Three payload types are stored in the element as nodes, the others behind a Box. A new member
  // type goes to the boxed branch unless it is added here, and the choice must agree with what
  // StateBodyElement can hold.
  if constexpr (std::is_same_v<T, StateSubactionDecl> || std::is_same_v<T, QualifiedNameRef> ||
                std::is_same_v<T, StateUsageDecl>) {
    return success(rest, with_span(start, rest, StateBodyElement(kind, result.take())));
  } else {
    return success(rest, with_span(start, rest, StateBodyElement(kind, Box<Node<T>>(result.take()))));
  }
}

// A keyword at the input (bytes only) followed by one or more blanks, or
// a mismatch; the rest after the blanks.
ParseResult<Span> keyword_blanks(const ParseInput& input, std::string_view keyword) {
  return parse_keyword_then_blanks(input, keyword);
}

}  // namespace

// ---- state declarations ----

ParseResult<std::optional<Node<StateKindKeyword>>> parse_state_kind_keyword(const ParseInput& input) {
  using Result = ParseResult<std::optional<Node<StateKindKeyword>>>;
  // Always succeeds. Without a keyword the value is empty and the rest is `w`, with the blanks
  // already skipped, so callers can go straight on to the body.
  const ParseInput w = skip_whitespace_and_comments(input);
  std::string_view word;
  // Parallel is the starting value and only the "initial" branch changes it.
  StateKind kind = StateKind::Parallel;
  if (w.starts_with("parallel")) {
    word = "parallel";
  } else if (w.starts_with("initial")) {
    word = "initial";
    kind = StateKind::Initial;
  } else {
    return Result(w, std::nullopt);
  }
  const ParseInput after = w.advanced(word.size());
  const Node<StateKindKeyword> node{StateKindKeyword{kind}, span_between(w, after)};
  // The body may follow the keyword directly.
  if (after.starts_with('{') || after.starts_with(';')) return Result(after, node);
  auto blanks = whitespace1(after);
  // The word was only compared as bytes. In "parallelism" no blank follows "parallel", so the
  // result is no keyword and the whole word stays unread.
  if (!blanks.ok()) return Result(w, std::nullopt);
  return Result(blanks.rest(), node);
}

// Header, state kind and body are read in sequence, each from the rest of the one before, and
// nothing is stored until all three have succeeded. The span runs from `input` to the end of the
// body.
ParseResult<Node<StateDefinitionDecl>> parse_state_definition(const ParseInput& input) {
  static const DefinitionHeaderConfig config{"state", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation,
                                             true, false};
  auto header = parse_definition_header(input, config);
  if (!header.ok()) return header.failed();
  auto kind = parse_state_kind_keyword(header.rest());
  if (!kind.ok()) return kind.failed();
  auto body = parse_state_body(kind.rest());
  if (!body.ok()) return body.failed();
  StateDefinitionDecl decl;
  decl.header = header.take();
  decl.state_kind = kind.take();
  decl.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

// Reads the prefixes in a fixed order, then "state", the names, relationship clauses, multiplicity
// and typing, more clauses, the state kind and the body. For "ref state <s> run : Running [1]
// parallel { }" the ref flag is set, s is the short name, run the name, Running the primary type,
// and the kind is Parallel.
ParseResult<Node<StateUsageDecl>> parse_state_usage(const ParseInput& input) {
  StateUsageDecl decl;
  ParseInput p = skip_whitespace_and_comments(input);
  // "then" belongs to the usage only if "state" is the keyword after the prefixes. In "then
  // running;" it is not taken here, and that text belongs to the target rule parse_then_target.
  if (starts_with_word(p, "then") && peek_keyword_after_prefixes(p, "state")) {
    if (auto then = parse_keyword(p, "then"); then.ok()) {
      decl.then_keyword = then.value();
      p = then.rest();
    }
  }
  auto visibility = parse_visibility_keyword(p);
  if (!visibility.ok()) return visibility.failed();
  decl.visibility = visibility.value();
  p = skip_whitespace_and_comments(visibility.rest());
  {
    // The start is kept because the rest after the direction need not lie right behind the word.
    // Counting name characters from here gives the span of the word alone: for "inout  state s" n
    // is 5, whatever the number of blanks.
    const ParseInput at = p;
    if (auto direction = parse_direction(p); direction.ok()) {
      std::size_t n = 0;
      while (n < at.size() && is_name_char(at.byte(n))) ++n;
      decl.direction = SpannedKeyword<FeatureDirection>{direction.value(), span_between(at, at.advanced(n))};
      p = direction.rest();
    }
  }
  // Each word is tried once, in this order, and needs a blank after it. "abstract ref state s"
  // sets both flags. In "ref abstract state s" the "abstract" turn is already over when "ref" is
  // taken, so "abstract" is still there when "state" is expected and the rule mismatches.
  for (const auto& [word, flag] : {std::pair{std::string_view("derived"), &decl.is_derived},
                                   std::pair{std::string_view("abstract"), &decl.is_abstract},
                                   std::pair{std::string_view("variation"), &decl.is_variation},
                                   std::pair{std::string_view("ref"), &decl.is_ref},
                                   std::pair{std::string_view("individual"), &decl.is_individual}}) {
    if (auto taken = keyword_blanks(p, word); taken.ok()) {
      *flag = true;
      p = taken.rest();
    }
  }
  if (!p.starts_with("state")) return mismatch(p, ParseFailureKind::Literal);
  const ParseInput after_keyword = p.advanced(5);
  auto short_name = parse_short_name(after_keyword);
  if (!short_name.ok()) return short_name.failed();
  decl.short_name = short_name.value();
  // Without a short name the position goes back to directly after "state", so that
  // separator_after_short_name still sees the blanks between the keyword and the name.
  const ParseInput kept = decl.short_name ? short_name.rest() : after_keyword;
  const ParseInput look = skip_whitespace_and_comments(kept);
  // "state def" opens a definition, which parse_state_definition reads. Without this test "def"
  // would be taken up as a possible name.
  if (matches_keyword(look.fragment, "def")) return mismatch(look, ParseFailureKind::Literal);

  p = kept;
  // Lists what may follow when the usage has no name: its body, a multiplicity, a typing, or the
  // words "parallel" and "defined", which would otherwise be read as names. A ":>" counts only
  // after a short name. Blanks are skipped for the look ahead only, and `p` itself stays at
  // `kept`.
  const bool no_name = look.starts_with(';') || look.starts_with('[') || look.starts_with('{') ||
                       (look.starts_with(':') && !look.starts_with(":>")) ||
                       (decl.short_name && look.starts_with(":>")) || matches_keyword(look.fragment, "parallel") ||
                       matches_keyword(look.fragment, "defined");
  if (!no_name) {
    auto separator = separator_after_short_name(kept, decl.short_name.has_value());
    if (!separator.ok()) return separator.failed();
    auto name = parse_name(separator.rest());
    if (!name.ok()) return name.failed();
    decl.name = name.value();
    p = name.rest();
  }

  // Clauses may stand on both sides of the typing. They are read into two sets, `first` and
  // `second`, and merged once both are known.
  auto first = parse_feature_relationship_clauses(p, true);
  if (!first.ok()) return first.failed();
  // A multiplicity may also stand before the typing ("state s [2] : T").
  auto early = parse_optional_multiplicity(first.rest());
  if (!early.ok()) return early.failed();
  decl.multiplicity = std::move(early.value());
  auto typing = parse_typing_clause(early.rest());
  if (!typing.ok()) return typing.failed();
  if (typing.value()) {
    // Copied before the clause is moved into the node, so the span does not depend on a moved-from
    // object.
    const Span span = typing.value()->span;
    decl.typing = Node<TypingClause>{std::move(*typing.value()), span};
    // The first type listed stands for the usage: for "state s : A, B" it is A, while `typing`
    // keeps both.
    if (!decl.typing->payload.types.empty()) decl.primary_type = decl.typing->payload.types.front();
  }
  ParseInput after_multiplicity = typing.rest();
  // The multiplicity is read after the typing only if none stood before it. "state s [2] : T" and
  // "state s : T [2]" give the same field, and for "state s [2] : T [3]" this step leaves the
  // "[3]" unread.
  if (!decl.multiplicity) {
    auto multiplicity = parse_optional_multiplicity(typing.rest());
    if (!multiplicity.ok()) return multiplicity.failed();
    decl.multiplicity = std::move(multiplicity.value());
    after_multiplicity = multiplicity.rest();
  }
  auto properties = parse_multiplicity_properties(MultiplicityProperties{}, after_multiplicity);
  decl.multiplicity_properties = properties.value();
  auto second = parse_feature_relationship_clauses(properties.rest(), true);
  if (!second.ok()) return second.failed();

  // Clauses of one kind written before and after the typing are kept
  // together, in source order; of two subsetting values the later wins.
  FeatureRelationshipSet& one = first.value();
  FeatureRelationshipSet& two = second.value();
  // The clause exists only when at least one side wrote a subsetting, so the subsetting value is
  // stored together with its targets.
  if (auto subsets = merge_feature_relationships(std::move(one.subsets), std::move(two.subsets))) {
    decl.subsetting = SubsettingClause{std::move(*subsets), two.subsetting_value ? std::move(two.subsetting_value)
                                                                                 : std::move(one.subsetting_value)};
  }
  decl.redefinition = merge_feature_relationships(std::move(one.redefines), std::move(two.redefines));
  decl.references = merge_feature_relationships(std::move(one.references), std::move(two.references));
  decl.crosses = merge_feature_relationships(std::move(one.crosses), std::move(two.crosses));
  decl.intersects = merge_feature_relationships(std::move(one.intersects), std::move(two.intersects));

  // The state kind comes after all clauses and directly before the body, and is no prefix of
  // "state".
  auto kind = parse_state_kind_keyword(second.rest());
  if (!kind.ok()) return kind.failed();
  decl.state_kind = kind.take();
  auto body = parse_state_body(skip_whitespace_and_comments(kind.rest()));
  if (!body.ok()) return body.failed();
  decl.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

ParseResult<Node<StateUsageDecl>> state_usage_as_member(const ParseInput& input) { return parse_state_usage(input); }

// ---- action forms ----

namespace {

// Blanks and notes, then `word`, blanks and an expression; none (the input
// unchanged) when any of it is missing.
ParseResult<std::optional<ExprBox>> optional_clause_expression(const ParseInput& input, std::string_view word) {
  using Result = ParseResult<std::optional<ExprBox>>;
  // The search for the word skips blanks, yet each "none" result returns `input` itself, so the
  // skipped blanks and the word are given back.
  auto keyword = keyword_blanks(skip_whitespace_and_comments(input), word);
  if (!keyword.ok()) return Result(input, std::nullopt);
  auto expression = expression_as_value(keyword.rest());
  // A hard failure inside the expression must reach the caller. Turning it into "none" would hide
  // it and leave the keyword to be reported as unexpected text.
  if (expression.is_hard()) return expression.failed();
  if (!expression.ok()) return Result(input, std::nullopt);
  return Result(expression.rest(), std::optional<ExprBox>(expression.take()));
}

// "accept" or "send": the keyword and blanks, the payload, its type and
// the via part.
template <class Form>
ParseResult<Form> payload_form_head(const ParseInput& input, std::string_view keyword) {
  // Fills the fields that AcceptForm and SendForm share and leaves the "to" part and the body to
  // the callers. For "accept e : Evt via p" the payload is e, the type Evt and the via expression
  // p. The payload is required, the other two are not.
  auto word = keyword_blanks(input, keyword);
  if (!word.ok()) return mismatch(input, ParseFailureKind::Literal);
  Form form;
  form.keyword = word.value();
  auto payload = expression_as_value(word.rest());
  if (!payload.ok()) return payload.failed();
  form.payload = payload.take();
  auto type = parse_optional_payload_type(payload.rest());
  if (!type.ok()) return type.failed();
  form.payload_type = type.value();
  auto via = optional_clause_expression(type.rest(), "via");
  if (!via.ok()) return via.failed();
  form.via = via.take();
  return success(via.rest(), std::move(form));
}

}  // namespace

ParseResult<std::optional<QualifiedNameRef>> parse_optional_payload_type(const ParseInput& input) {
  using Result = ParseResult<std::optional<QualifiedNameRef>>;
  const ParseInput colon = skip_whitespace_and_comments(input);
  // Any colon passes this test, also the one in ":=" or ":>". The name rule then meets "=" or ">"
  // instead of a name, and on a mismatch the input is returned unchanged for the next rule.
  if (!colon.starts_with(':')) return Result(input, std::nullopt);
  auto name = parse_plain_qualified_name(skip_whitespace_and_comments(colon.advanced(1)));
  if (name.is_hard()) return name.failed();
  if (!name.ok()) return Result(input, std::nullopt);
  return Result(name.rest(), std::optional<QualifiedNameRef>(name.value()));
}

// Looks for a brace only. A semicolon is left unread because it can belong to the enclosing
// member, for instance the one after a transition effect.
ParseResult<std::optional<ActionBody>> parse_optional_action_body(const ParseInput& input) {
  using Result = ParseResult<std::optional<ActionBody>>;
  const ParseInput at = skip_whitespace_and_comments(input);
  if (!at.starts_with('{')) return Result(input, std::nullopt);
  auto body = parse_action_body(at);
  if (body.is_hard()) return body.failed();
  if (!body.ok()) return Result(input, std::nullopt);
  return Result(body.rest(), std::optional<ActionBody>(body.take()));
}

ParseResult<ActionFormDecl> parse_accept_form(const ParseInput& input) {
  // A trigger or a payload declared with clauses is an accept parameter
  // part ("accept at t", "accept ::> a [1]").
  if (auto word = keyword_blanks(input, "accept"); word.ok()) {
    // The attempt below may succeed and still not be used, so rolling back on failure is not
    // enough. The mark allows its records to be cut in that case as well.
    const RecordMark mark = input.context->record_mark();
    // Starts right after the six letters of "accept", with the blanks still in front, and not at
    // word.rest().
    if (auto part = accept_parameter_part_with_rollback(input.advanced(6));
        part.ok() && (part.value().declaration || part.value().form == AcceptParameterPart::Form::Trigger ||
                      part.value().form == AcceptParameterPart::Form::NamedTrigger)) {
      // The parameter part carries the whole accept, so the payload, type and via fields of this
      // form are not filled by this branch. Readers of AcceptForm have to check `parameter` first.
      AcceptForm declared;
      declared.keyword = word.value();
      declared.parameter = part.take();
      auto body = parse_optional_action_body(part.rest());
      if (!body.ok()) return body.failed();
      declared.body = body.take();
      return success(body.rest(), ActionFormDecl{std::move(declared)});
    }
    // A plain payload such as "accept e" ends here. It is read again from the keyword by the
    // simpler form below.
    input.context->truncate_records(mark);
  }
  auto form = payload_form_head<AcceptForm>(input, "accept");
  if (!form.ok()) return form.failed();
  auto body = parse_optional_action_body(form.rest());
  if (!body.ok()) return body.failed();
  form.value().body = body.take();
  return success(body.rest(), ActionFormDecl{form.take()});
}

// "to" is looked for after the shared head, so it comes after "via": "send m via p to q" fills all
// three fields.
ParseResult<ActionFormDecl> parse_send_form(const ParseInput& input) {
  auto form = payload_form_head<SendForm>(input, "send");
  if (!form.ok()) return form.failed();
  auto to = optional_clause_expression(form.rest(), "to");
  if (!to.ok()) return to.failed();
  form.value().to = to.take();
  auto body = parse_optional_action_body(to.rest());
  if (!body.ok()) return body.failed();
  form.value().body = body.take();
  return success(body.rest(), ActionFormDecl{form.take()});
}

// Needs target, ":=" and value. A missing operator is reported as a mismatch at the start of the
// form, since without it the text is no assignment.
ParseResult<ActionFormDecl> parse_assign_form(const ParseInput& input) {
  auto word = keyword_blanks(input, "assign");
  if (!word.ok()) return mismatch(input, ParseFailureKind::Literal);
  AssignForm form;
  form.keyword = word.value();
  auto target = expression_as_value(word.rest());
  if (!target.ok()) return target.failed();
  const ParseInput op = skip_whitespace_and_comments(target.rest());
  if (!op.starts_with(":=")) return mismatch(input, ParseFailureKind::Literal);
  auto value = expression_as_value(skip_whitespace_and_comments(op.advanced(2)));
  if (!value.ok()) return value.failed();
  form.target = target.take();
  form.value = value.take();
  auto body = parse_optional_action_body(value.rest());
  if (!body.ok()) return body.failed();
  form.body = body.take();
  return success(body.rest(), ActionFormDecl{std::move(form)});
}

// Each of the three rules begins by requiring its own keyword and a blank, so at most one of them
// can apply and their order does not change the result.
ParseResult<ActionFormDecl> parse_accept_send_or_assign(const ParseInput& input) {
  return first_of(input, parse_accept_form, parse_send_form, parse_assign_form);
}

// ---- subactions ----

ParseResult<PerformedForm> action_keyword_usage_with_rollback(const ParseInput& input) {
  // Reads "action", its declaration and then a required accept, send or assign form, as in "action
  // a send x to y". With no form behind the declaration the attempt is undone, and
  // parse_subaction_action reads the text as an ordinary action declaration.
  return attempt_with_rollback(
      [](const ParseInput& in) -> ParseResult<PerformedForm> {
        auto usage = parse_action_keyword_usage(in, {"accept", "send", "assign"});
        if (!usage.ok()) return usage.failed();
        const ParseInput at = skip_whitespace_and_comments(usage.rest());
        // Checked ahead so that "action a;" mismatches where the form is expected, before the form
        // rules are tried.
        if (!starts_with_word(at, "accept") && !starts_with_word(at, "send") && !starts_with_word(at, "assign")) {
          return mismatch(at, ParseFailureKind::Literal);
        }
        auto form = parse_accept_send_or_assign(at);
        if (!form.ok()) return form.failed();
        PerformedForm performed{Box<Node<ActionKeywordUsageDecl>>(usage.take()), Box<ActionFormDecl>(form.take())};
        return success(form.rest(), std::move(performed));
      },
      input);
}

// Reads what follows "entry", "do" or "exit", and the action of an effect for effect_before_then.
// It can return without consuming anything but blanks, in which case the value is NoAction, so
// callers that need an action must test for it.
ParseResult<SubactionAction> parse_subaction_action(const ParseInput& input) {
  const ParseInput w = skip_whitespace_and_comments(input);
  // Nothing is named, as in "entry;" or "entry { }". The brace or semicolon stays unread for the
  // body rule in parse_subaction.
  if (w.starts_with('{') || w.starts_with(';')) return success(w, SubactionAction{NoAction{}});
  if (starts_with_word(w, "accept") || starts_with_word(w, "send") || starts_with_word(w, "assign")) {
    // Once one of the three words stands here the choice is made: a failed form is returned and
    // not tried again as a declaration. The form has no action usage in front of it, hence the
    // empty first part.
    auto form = parse_accept_send_or_assign(w);
    if (!form.ok()) return form.failed();
    return success(form.rest(), SubactionAction{PerformedForm{std::nullopt, Box<ActionFormDecl>(form.take())}});
  }
  // A failure of this attempt is not returned. The declaration rule gets the same text next and
  // has the last word.
  if (starts_with_word(w, "action")) {
    if (auto performed = action_keyword_usage_with_rollback(w); performed.ok()) {
      return success(performed.rest(), SubactionAction{performed.take()});
    }
  }
  auto declaration = parse_action_declaration_member(w);
  if (!declaration.ok()) return declaration.failed();
  return success(declaration.rest(), SubactionAction{Box<PerformedActionTail>(declaration.take())});
}

namespace {

// Only a PerformedForm can have taken a body already. The visitor relies on each form type having
// an optional `body`, so a new form needs that field too.
bool subaction_form_has_body(const SubactionAction& action) {
  const auto* performed = std::get_if<PerformedForm>(&action.value);
  if (performed == nullptr) return false;
  return std::visit([](const auto& form) { return form.body.has_value(); }, performed->form->value);
}

// Reads the subaction in two parts: the action, then its body or semicolon. parse_entry_action,
// parse_do_action and parse_exit_action differ only in the keyword they pass.
ParseResult<Node<StateSubactionDecl>> parse_subaction(const ParseInput& input, std::string_view keyword) {
  auto visibility = parse_optional_visibility(input);
  const ParseInput at = visibility.value().visibility ? skip_whitespace_and_comments(visibility.rest()) : input;
  // Compares bytes only. The end of the word is tested by subaction_member before it calls the
  // rule, and blanks are not skipped here unless a visibility was read.
  if (!at.starts_with(keyword)) return mismatch(at, ParseFailureKind::Literal);
  auto action = parse_subaction_action(at.advanced(keyword.size()));
  if (!action.ok()) return action.failed();
  // An accept, send or assign form that read a body of its own ends there
  // ("do send x { ... }").
  if (subaction_form_has_body(action.value())) {
    // The body field still needs a value, so it gets an empty ActionBody whose two spans have zero
    // width at the end of the form. No semicolon is consumed: the member is over after the form's
    // closing brace.
    const ParseInput rest = action.rest();
    const Span end = span_between(rest, rest);
    ActionBody none;
    none.open_span = end;
    none.closing_span = end;
    StateSubactionDecl decl{action.take(), std::move(none), visibility.value()};
    return success(rest, with_span(input, rest, std::move(decl)));
  }
  // Without a body of its own the action must be closed here by a block or a semicolon, else the
  // whole subaction fails.
  auto body = parse_action_body_or_semicolon(skip_whitespace_and_comments(action.rest()));
  if (!body.ok()) return body.failed();
  StateSubactionDecl decl{action.take(), body.take(), visibility.value()};
  return success(body.rest(), with_span(input, body.rest(), std::move(decl)));
}

template <auto Rule>
ParseResult<Node<StateSubactionDecl>> subaction_member(const ParseInput& input, std::string_view keyword) {
  // A cheap test comes first: an optional visibility and the whole keyword must be there before
  // the rule is run with rollback. This keeps "done" from being taken for "do". The visibility is
  // read again by the rule itself, which stores it.
  const ParseInput at = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(at);
  if (!starts_with_word(skip_whitespace_and_comments(visibility.rest()), keyword)) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return attempt_with_rollback(Rule, input);
}

}  // namespace

ParseResult<Node<StateSubactionDecl>> parse_entry_action(const ParseInput& input) {
  return parse_subaction(input, "entry");
}
ParseResult<Node<StateSubactionDecl>> parse_do_action(const ParseInput& input) { return parse_subaction(input, "do"); }
ParseResult<Node<StateSubactionDecl>> parse_exit_action(const ParseInput& input) { return parse_subaction(input, "exit"); }

ParseResult<Node<StateSubactionDecl>> try_entry_action_member(const ParseInput& input) {
  return subaction_member<parse_entry_action>(input, "entry");
}
ParseResult<Node<StateSubactionDecl>> try_do_action_member(const ParseInput& input) {
  return subaction_member<parse_do_action>(input, "do");
}
ParseResult<Node<StateSubactionDecl>> try_exit_action_member(const ParseInput& input) {
  return subaction_member<parse_exit_action>(input, "exit");
}

// ---- transitions and "then" targets ----

ParseResult<Node<QualifiedNameRef>> parse_then_target(const ParseInput& input) {
  auto then = keyword_blanks(input, "then");
  // The failure position shows how far the text matched: after the four letters if "then" is there
  // but no blank follows, otherwise at the input.
  if (!then.ok()) return mismatch(input.starts_with("then") ? input.advanced(4) : input, ParseFailureKind::Literal);
  // After an entry action, "then" may begin a succession of its own: an
  // empty source end (with an optional multiplicity), "then" and the
  // target end, which may carry a multiplicity too.
  ParseInput p = then.rest();
  {
    // Reads ahead without moving `p`. In "then [1] then [2] b;" the second "then" is found, `p`
    // moves behind it, and [2] is read below as the target's multiplicity. In "then [2] b;" there
    // is no second "then", so `p` stays and the same [2] is read once more below.
    auto source = parse_optional_multiplicity(p);
    if (source.ok()) {
      if (auto second = keyword_blanks(skip_whitespace_and_comments(source.rest()), "then"); second.ok()) {
        p = second.rest();
      }
    }
  }
  // The multiplicity is passed over, not stored: the resulting node holds the target name only.
  if (auto end = parse_optional_multiplicity(p); end.ok()) p = end.rest();
  auto target = parse_qualified_name(skip_whitespace_and_comments(p), QualifiedNameOptions{.allow_dot = true});
  if (!target.ok()) return target.failed();
  const ParseInput semicolon = skip_whitespace_and_comments(target.rest());
  // The semicolon is required. "then b { }" therefore mismatches here, and the dispatch can go on
  // to the transition rules, which accept a body.
  if (!semicolon.starts_with(';')) return mismatch(semicolon, ParseFailureKind::Literal);
  const ParseInput rest = semicolon.advanced(1);
  return success(rest, with_span(input, rest, target.value()));
}

ParseResult<Node<QualifiedNameRef>> try_then_target_member(const ParseInput& input) {
  // A member prefix: a visibility before "then".
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  // The visibility is skipped and not kept, since the result is a bare qualified name. The span
  // that the dispatch puts around it still starts at the member's beginning.
  const ParseInput at = visibility.value().visibility ? skip_whitespace_and_comments(visibility.rest()) : input;
  if (!starts_with_word(skip_whitespace_and_comments(at), "then")) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_then_target, at);
}

namespace {

// `<keyword> blanks <expression>` after blanks and notes (an "if" may also
// be followed directly by "("): the expression, none when the clause does
// not match (nothing consumed), or the expression's hard failure.
ParseResult<std::optional<ExprBox>> transition_clause(const ParseInput& input, std::string_view keyword) {
  using Result = ParseResult<std::optional<ExprBox>>;
  // Serves "first" and "if". The three outcomes matter to the caller: an expression, an empty
  // value with the input untouched, or a hard failure that ends the transition.
  const ParseInput at = skip_whitespace_and_comments(input);
  ParseInput expression_start = at;
  if (auto word = keyword_blanks(at, keyword); word.ok()) {
    expression_start = word.rest();
  } else if (keyword == "if" && at.starts_with("if(")) {
    // Advances by the two letters of "if" only, so the parenthesis stays part of the expression:
    // "if(x > 0) then b" reads "(x > 0)" as the guard.
    expression_start = at.advanced(2);
  } else {
    return Result(input, std::nullopt);
  }
  auto expression = expression_as_value(expression_start);
  if (expression.is_hard()) return expression.failed();
  if (!expression.ok()) return Result(input, std::nullopt);
  return Result(expression.rest(), std::optional<ExprBox>(expression.take()));
}

// The effect after "do" and its blanks.
ParseResult<TransitionEffect> transition_effect(const ParseInput& input) {
  // Tries "action", then the accept, send and assign forms, then any expression. The expression
  // must be last because it is the fallback for text that begins with none of the keywords.
  if (auto action = keyword_blanks(input, "action"); action.ok()) {
    PerformedActionEffect effect;
    ParseInput p = action.rest();
    // Name, type and body are each optional, so "do action then b;" reaches this branch too. A
    // mismatch of the name leaves `p` in place, and only a hard failure stops the effect.
    if (auto name = parse_name(p); name.ok()) {
      effect.name = name.value();
      p = name.rest();
    } else if (name.is_hard()) {
      return name.failed();
    }
    auto type = parse_optional_payload_type(p);
    if (!type.ok()) return type.failed();
    effect.action_type = type.value();
    auto body = parse_optional_action_body(type.rest());
    if (!body.ok()) return body.failed();
    effect.body = body.take();
    return success(body.rest(), TransitionEffect{std::move(effect)});
  }
  if (auto form = parse_accept_send_or_assign(input); form.ok()) {
    return success(form.rest(), TransitionEffect{Box<ActionFormDecl>(form.take())});
  } else if (form.is_hard()) {
    return form.failed();
  }
  auto expression = expression_as_value(input);
  if (!expression.ok()) return expression.failed();
  return success(expression.rest(), TransitionEffect{expression.take()});
}

// The name a target end gives itself before "references" or "::>"; none
// (the input unchanged) when no such name is written.
ParseResult<std::optional<NameToken>> target_end_name(const ParseInput& input) {
  using Result = ParseResult<std::optional<NameToken>>;
  // The name is kept only if a relation follows it. In "then e ::> b;" the result is e and the
  // rest starts at b. In "then b;" no relation follows, so b is given back and is read as the
  // target expression.
  auto name = parse_name(skip_whitespace_and_comments(input));
  if (!name.ok()) return Result(input, std::nullopt);
  const ParseInput relation = skip_whitespace_and_comments(name.rest());
  if (relation.starts_with("::>")) return Result(relation.advanced(3), std::optional<NameToken>(name.value()));
  // The ten letters of "references" need a blank after them, else the name is given back with the
  // rest.
  if (starts_with_word(relation, "references")) {
    if (auto gap = whitespace1(relation.advanced(10)); gap.ok()) {
      return Result(gap.rest(), std::optional<NameToken>(name.value()));
    }
  }
  return Result(input, std::nullopt);
}

// Whether "then" follows, after an optional ";".
bool then_follows(const ParseInput& input) {
  // Looks ahead without consuming. The semicolon is allowed because parse_state_transition accepts
  // one between the effect and "then", and the two places must agree.
  ParseInput at = skip_whitespace_and_comments(input);
  if (at.starts_with(';')) at = skip_whitespace_and_comments(at.advanced(1));
  return starts_with_word(at, "then");
}

// The effect: the forms of `transition_effect` when "then" follows them,
// else an action written as a subaction is, with its optional body.
ParseResult<TransitionEffect> effect_before_then(const ParseInput& input) {
  // The records are marked once for both attempts, since each starts from the same text.
  const RecordMark mark = input.context->record_mark();
  auto effect = transition_effect(input);
  // A readable effect is not enough: "then" must follow it. Otherwise only the beginning of a
  // longer action may have been read, and the second reading gets its chance. A hard failure is
  // final.
  if (effect.is_hard() || (effect.ok() && then_follows(effect.rest()))) return effect;
  input.context->truncate_records(mark);
  auto action = parse_subaction_action(input);
  // NoAction is turned down because it consumed nothing that could be an effect.
  if (action.ok() && !std::holds_alternative<NoAction>(action.value().value)) {
    auto body = parse_optional_action_body(action.rest());
    if (body.ok() && then_follows(body.rest())) {
      const ParseInput rest = body.rest();
      return success(rest, TransitionEffect{SubactionEffect{action.take(), body.take()}});
    }
  }
  input.context->truncate_records(mark);
  // Neither reading reached "then". The first is returned all the same, so the caller reports the
  // missing "then" at the end of that effect and not at "do".
  if (effect.ok()) return transition_effect(input);  // read again: its records were cut
  // Here the first reading was a mismatch. The caller ignores it, stays in front of "do" and fails
  // there when it looks for "then".
  return effect;
}

}  // namespace

// Reads source, trigger, guard, effect, "then" and target in that order, with only the last two
// required. `start` is where the node's span begins and `clauses` where reading begins, so they
// differ when a head such as "transition t" was read before. In "first a accept e if x do f then
// b;" the source is a, the trigger e, the guard x, the effect f and the target b.
ParseResult<Node<StateTransitionDecl>> parse_state_transition(const ParseInput& start, const ParseInput& clauses,
                                                              std::optional<NameToken> short_name,
                                                              std::optional<NameToken> name,
                                                              bool source_without_first) {
  StateTransitionDecl decl;
  decl.short_name = short_name;
  decl.name = name;
  ParseInput p = clauses;

  auto source = transition_clause(p, "first");
  if (!source.ok()) return source.failed();
  decl.source = source.take();
  p = source.rest();
  // The bare source is tried only if no "first" was written and the caller asked for it. It is
  // then required, and it is wrapped as an expression so that `source` has one type for both
  // spellings.
  if (!decl.source && source_without_first) {
    auto bare = parse_qualified_name_node(skip_whitespace_and_comments(p));
    if (!bare.ok()) return bare.failed();
    decl.source = ExprBox::from_node(bare.take());
    p = bare.rest();
  }

  // A mismatch means that the transition has no trigger, and `p` stays for the guard.
  auto trigger = parse_accept_action(skip_whitespace_and_comments(p));
  if (trigger.ok()) {
    decl.trigger = Box<AcceptParameterPart>(trigger.take());
    p = trigger.rest();
  } else if (trigger.is_hard()) {
    return trigger.failed();
  }

  auto guard = transition_clause(p, "if");
  if (!guard.ok()) return guard.failed();
  decl.guard = guard.take();
  p = guard.rest();

  // A mismatch in the effect is not returned at once: `p` then still stands in front of "do", and
  // the check for "then" below fails at that position.
  if (auto word = keyword_blanks(skip_whitespace_and_comments(p), "do"); word.ok()) {
    const ParseInput effect_at = skip_whitespace_and_comments(word.rest());
    // "do" directly before "then": the effect is an empty action.
    auto effect = starts_with_word(effect_at, "then") ? success(effect_at, TransitionEffect{PerformedActionEffect{}})
                                                      : effect_before_then(effect_at);
    if (effect.is_hard()) return effect.failed();
    if (effect.ok()) {
      decl.effect = effect.take();
      p = effect.rest();
      const ParseInput after = skip_whitespace_and_comments(p);
      // One semicolon may close the effect, as in "do f; then b;". It is consumed here because
      // "then" is expected next.
      if (after.starts_with(';')) p = after.advanced(1);
    }
  }

  const ParseInput then = skip_whitespace_and_comments(p);
  auto keyword = keyword_blanks(then, "then");
  if (!keyword.ok()) return mismatch(then, ParseFailureKind::Literal);
  auto multiplicity = parse_optional_multiplicity(keyword.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  ParseInput target_at = multiplicity.rest();
  // A member that starts with "then" may begin with the source end of its
  // succession: "then [m] then target".
  if (start.offset == clauses.offset && then.offset == skip_whitespace_and_comments(clauses).offset) {
    if (auto second = keyword_blanks(skip_whitespace_and_comments(target_at), "then"); second.ok()) {
      // The value read after the second "then" replaces the first. In "then [1] then [2] b;" only
      // [2] is kept, as the target's multiplicity.
      multiplicity = parse_optional_multiplicity(second.rest());
      if (!multiplicity.ok()) return multiplicity.failed();
      target_at = multiplicity.rest();
    }
  }
  decl.target_multiplicity = multiplicity.take();
  auto end_name = target_end_name(target_at);
  // target_end_name always succeeds, with an empty value and an unchanged rest if there is no such
  // name, so it is used without a check.
  decl.target_end_name = end_name.value();
  auto target = expression_as_value(end_name.rest());
  if (!target.ok()) return target.failed();
  decl.target = target.take();
  auto body = parse_action_body_or_semicolon(skip_whitespace_and_comments(target.rest()));
  if (!body.ok()) return body.failed();
  decl.body = body.take();
  // True for any transition with a source and neither name nor short name. That includes
  // "transition idle accept Go then running;", where the word "first" is not written.
  decl.is_bare_first = decl.source && !decl.short_name && !decl.name;
  return success(body.rest(), with_span(start, body.rest(), std::move(decl)));
}

namespace {

// A transition member with its visibility: the rule reads the transition
// after the visibility, and the node keeps the visibility.
template <class Rule>
ParseResult<Node<StateTransitionDecl>> with_transition_visibility(const ParseInput& input, Rule rule) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  // Without a visibility the rule gets the untouched input, blanks included, and its result is
  // returned as it is.
  if (!visibility.value().visibility) return rule(input);
  auto transition = attempt_with_rollback(rule, skip_whitespace_and_comments(visibility.rest()));
  if (!transition.ok()) return transition;
  transition.value().payload.visibility = visibility.value();
  const ParseInput rest = transition.rest();
  // The payload is wrapped again because the rule's own node begins after the visibility. The new
  // span starts at the visibility word.
  return success(rest, with_span(start, rest, std::move(transition.value().payload)));
}

ParseResult<Node<StateTransitionDecl>> read_transition_clause_member(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  // One of these four words must begin the member. This keeps the optional clauses of
  // parse_state_transition from being tried on every other kind of member.
  if (!starts_with_word(at, "first") && !starts_with_word(at, "accept") && !starts_with_word(at, "if") &&
      !starts_with_word(at, "then")) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  // `start` and `clauses` are the same position, which is what allows the "then [m] then target"
  // form.
  return parse_state_transition(input, input, std::nullopt, std::nullopt);
}

ParseResult<Node<StateTransitionDecl>> read_transition_keyword_member(const ParseInput& input);

}  // namespace

ParseResult<Node<StateTransitionDecl>> try_transition_clause_member(const ParseInput& input) {
  return with_transition_visibility(input, read_transition_clause_member);
}

ParseResult<Node<StateTransitionDecl>> try_transition_keyword_member(const ParseInput& input) {
  return with_transition_visibility(input, read_transition_keyword_member);
}

namespace {

// Decides whether the word after "transition" is the transition's name or its source. It reads the
// word as a name first, looks for "first" after it, and if the guess was wrong reads again from
// `declaration`.
ParseResult<Node<StateTransitionDecl>> read_transition_keyword_member(const ParseInput& input) {
  auto keyword = keyword_blanks(input, "transition");
  if (!keyword.ok()) return mismatch(input, ParseFailureKind::Literal);
  auto short_name = parse_short_name(keyword.rest());
  if (!short_name.ok()) return short_name.failed();
  // Kept as the place to return to when the name turns out to be the source.
  const ParseInput declaration = skip_whitespace_and_comments(short_name.rest());
  ParseInput clauses = declaration;
  std::optional<NameToken> name;
  // These beginnings show a declaration without a name, so no name may be read before its clauses.
  // The words tested next start the transition's own clauses and rule out a name in the same way.
  const bool clause_first = starts_with_declaration_clause_word(clauses) || clauses.starts_with(':') ||
                            clauses.starts_with("=>") || clauses.starts_with('[');
  if (!clause_first && !starts_with_word(clauses, "first") && !starts_with_word(clauses, "accept") &&
      !matches_keyword(clauses.fragment, "if") && !matches_keyword(clauses.fragment, "do") &&
      !matches_keyword(clauses.fragment, "then")) {
    // A source that starts at the global namespace ("transition $::a then b;").
    if (!short_name.value() && clauses.starts_with('$')) {
      return parse_state_transition(input, clauses, std::nullopt, std::nullopt, true);
    }
    auto read = parse_name(clauses);
    if (!read.ok()) return read.failed();
    name = read.value();
    clauses = read.rest();
  }
  // The clauses of the declaration before "first" ("transition t : T [1]
  // first a then b;").
  FeatureSpecializationPart specialization;
  bool first_follows = starts_with_word(skip_whitespace_and_comments(clauses), "first");
  if (!first_follows) {
    const RecordMark mark = input.context->record_mark();
    // An attempt that counts only if it moved past more than blanks and "first" follows. Offsets
    // are compared after blanks because the part may be empty and still succeed.
    auto part = parse_feature_specialization_part(clauses);
    if (part.ok() && skip_whitespace_and_comments(part.rest()).offset > skip_whitespace_and_comments(clauses).offset &&
        starts_with_word(skip_whitespace_and_comments(part.rest()), "first")) {
      clauses = part.rest();
      specialization = part.take();
      first_follows = true;
    } else {
      // `clauses` was not moved, so cutting the records undoes the attempt completely.
      input.context->truncate_records(mark);
    }
  }
  // A declaration is only written before "first": without it, the name
  // after "transition" begins the source ("transition idle accept Go then
  // running;", "transition a.b then c;").
  if (name && !first_follows && !short_name.value()) {
    // For "transition idle accept Go then running;" the name idle was read, no "first" follows,
    // and so reading restarts at "idle" with the source allowed to stand alone. With a short name
    // this does not happen: the name is kept as a name.
    return parse_state_transition(input, declaration, std::nullopt, std::nullopt, true);
  }
  auto transition = parse_state_transition(input, clauses, short_name.value(), name);
  // Attached afterwards because parse_state_transition does not take the specialization as a
  // parameter. It stays empty when no clauses were accepted.
  if (transition.ok()) transition.value().payload.specialization = std::move(specialization);
  return transition;
}

}  // namespace

// ---- the state body ----

ParseResult<Node<ReferenceUsageDecl>> parse_state_ref_member(const ParseInput& input) {
  // The reference usage grammar: text it cannot read before the ";" or body
  // makes the member fail, so the state body reports it.
  return parse_reference_usage(input);
}

ParseResult<Node<ReferenceUsageDecl>> try_state_ref_member(const ParseInput& input) {
  // The keyword is looked for behind the prefixes first, so the reference usage rule runs only on
  // members that contain "ref" in that place.
  if (!peek_keyword_after_prefixes(input, "ref")) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_state_ref_member, input);
}

// Tries the member rules one after another on the same input, so their order is part of the
// grammar. The input is expected to start at the member, since several tests look at its first
// bytes. In the first group a failure of any kind passes on to the next rule, while further down a
// hard failure ends the search.
ParseResult<Node<StateBodyElement>> parse_state_body_element(const ParseInput& input) {
  const ParseInput& i = input;
  if (auto r = member(i, parse_extended_definition(i), StateMemberKind::DefinitionMember); r.ok()) return r;
  if (auto r = member(i, parse_extended_usage(i), StateMemberKind::UsageMember); r.ok()) return r;

  // A member that begins with a block comment is not tried as a variant, even if the keyword
  // stands after the comment. It goes on to the annotation rule below.
  if (!i.starts_with("/*") && peek_keyword_after_prefixes(i, "variant")) {
    if (auto r = member(i, rolled_back<parse_variant_member>(i), StateMemberKind::VariantMember); r.ok()) return r;
  }
  // "ref action" and "ref state" must be tried before the reference usage rule, which also looks
  // for "ref". Both calls are memoized, as are the same calls further down, so the text need not
  // be read again there.
  if (starts_with_word(i, "ref")) {
    if (auto r = member(i, memoized<parse_action_usage>(i), StateMemberKind::ActionUsage); r.ok()) return r;
    if (auto r = member(i, memoized<parse_state_usage>(i), StateMemberKind::StateUsage); r.ok()) return r;
  }

  // From here the first alternative that does not mismatch decides.
  const auto decided = [](const auto& r) { return r.ok() || r.is_hard(); };
  {
    // Handled without `member` because the element is built directly from the annotation, without
    // a kind of its own being passed.
    auto annotation = parse_annotating_member(i);
    if (annotation.ok()) {
      const ParseInput rest = annotation.rest();
      return success(rest, with_span(i, rest, StateBodyElement(annotation.take())));
    }
    if (annotation.is_hard()) return annotation.failed();
  }
  if (auto r = member(i, parse_hash_metadata_member(i), StateMemberKind::HashMetadata); decided(r)) return r;
  if (auto r = member(i, parse_hash_prefix_keyword(i), StateMemberKind::HashMetadata); decided(r)) return r;
  if (auto r = member(i, try_entry_action_member(i), StateMemberKind::EntryAction); decided(r)) return r;
  if (auto r = member(i, try_do_action_member(i), StateMemberKind::DoAction); decided(r)) return r;
  if (auto r = member(i, try_exit_action_member(i), StateMemberKind::ExitAction); decided(r)) return r;
  // Placed before the transition rules, so "then b;" becomes a target and not a transition. "then
  // state s;" does not end in a semicolon after one name, so it gets past this rule and is read as
  // a state usage below.
  if (auto r = member(i, try_then_target_member(i), StateMemberKind::ThenTarget); decided(r)) return r;
  if (auto r = member(i, try_port_usage_member(i), StateMemberKind::PortUsage); decided(r)) return r;
  if (auto r = member(i, try_state_ref_member(i), StateMemberKind::ReferenceUsage); decided(r)) return r;
  if (auto r = member(i, rolled_back<requirement_usage_as_member>(i), StateMemberKind::RequirementUsage); decided(r)) return r;
  if (auto r = member(i, memoized<parse_state_usage>(i), StateMemberKind::StateUsage); decided(r)) return r;
  if (auto r = member(i, rolled_back<attribute_usage_as_member>(i), StateMemberKind::AttributeUsage); decided(r)) return r;
  if (auto r = member(i, memoized<parse_action_usage>(i), StateMemberKind::ActionUsage); decided(r)) return r;
  // Only with "succession": a member that starts with "first" is a
  // transition here.
  if (peek_keyword_after_prefixes(i, "succession")) {
    if (auto r = member(i, try_succession_usage_member(i), StateMemberKind::Succession); decided(r)) return r;
  }
  if (auto r = member(i, try_assert_constraint_member(i), StateMemberKind::AssertConstraint); decided(r)) return r;
  if (auto r = member(i, keyword_gated("part", memoized<parse_part_usage>, i), StateMemberKind::PartUsage); decided(r)) return r;
  if (auto r = member(i, keyword_gated("constraint", parse_constraint_usage, i), StateMemberKind::ConstraintUsage); decided(r)) {
    return r;
  }
  if (auto r = member(i, parameter_as_member(i), StateMemberKind::Parameter); decided(r)) return r;
  if (auto r = member(i, try_transition_keyword_member(i), StateMemberKind::Transition); decided(r)) return r;
  // The last alternative returns its result whatever it is. A mismatch from here therefore tells
  // the caller that no rule recognised the member.
  return member(i, try_transition_clause_member(i), StateMemberKind::Transition);
}

}  // namespace velmar::sysml_parser
