// The members of requirement bodies: subject, actor, stakeholder, purpose
// and frame members, assume and require constraints, satisfy and verify
// members, and the requirement body member dispatch.

#include <array>

#include "grammar/element.hpp"
#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/grammar/annotations.hpp"
#include "velmar/sysml_parser/grammar/attributes.hpp"
#include "velmar/sysml_parser/grammar/behavior.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/grammar/prefixes.hpp"
#include "velmar/sysml_parser/grammar/requirements.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

using RequirementMember = RequirementBodyElement;
using RequirementMemberResult = ParseResult<Node<RequirementMember>>;

// Whether no declared name follows in a subject member.
bool subject_name_absent(const ParseInput& p) noexcept {
  // At the end of the input this says a name is expected, so parse_name runs and its failure is
  // what gets reported.
  if (p.empty()) return false;
  if (p.starts_with(':') || p.starts_with(';') || p.starts_with('=') || p.starts_with('[')) return true;
  // These words begin a clause or a value: "subject redefines s;" has no name but a redefinition.
  return starts_with_any_keyword(p.fragment, {"default", "subsets", "redefines", "references", "crosses",
                                              "intersects", "typed", "defined"});
}

// Whether a subject member declares anything besides a short name.
bool declares_something(const SubjectMemberDecl& subject) noexcept {
  // Neither a short name nor a body counts, so "subject <s>;" and "subject { }" both declare
  // nothing. The subject rule refuses such members by this test.
  const FeatureSpecializationPart& part = subject.specialization;
  return subject.name || part.typing || part.multiplicity || !part.properties.empty() || part.any_clause ||
         part.subsets || part.redefines || part.references || part.crosses || part.intersects || subject.value;
}

// What the actor and stakeholder rules share before each fills its own node. The type is absent
// only when the rule ran without `typed`; the actor rule relies on this.
struct ParameterDeclaration {
  std::optional<NameToken> short_name;
  std::optional<NameToken> name;
  std::optional<QualifiedNameRef> type;
  std::optional<Node<MultiplicityClause>> multiplicity;
  DeclarationBody<DefinitionBodyElement> body;
};

// `<keyword> [<short>] [name] : Type [multiplicity] (body | ;)`, shared by
// actor and stakeholder members; without `typed`, a named member may leave
// out the type (`stakeholder s;` declares s).
ParseResult<ParameterDeclaration> parse_parameter_member_declaration(const ParseInput& input,
                                                                     std::string_view keyword, bool typed) {
  auto word = tag_with_span(keyword, skip_whitespace_and_comments(input));
  if (!word.ok()) return word.failed();
  auto short_name = parse_short_name(word.rest());
  if (!short_name.ok()) return short_name.failed();
  ParameterDeclaration declaration;
  declaration.short_name = short_name.value();
  ParseInput p = skip_whitespace_and_comments(short_name.rest());
  // A ":" here means there is no name, as in "actor : Driver;", and p is already at the type
  // operator.
  if (!p.starts_with(':')) {
    // Starts again from the end of the keyword or short name, because p has already passed the
    // blanks that this step must find. Without the check, "actorx" could be read as "actor" and a
    // name "x".
    auto blanks = whitespace1(short_name.rest());
    if (!blanks.ok()) return blanks.failed();
    auto name = parse_name(blanks.rest());
    if (!name.ok()) return name.failed();
    declaration.name = name.value();
    p = skip_whitespace_and_comments(name.rest());
  }
  ParseInput after_type = p;
  if (!typed && declaration.name && (p.starts_with(';') || p.starts_with('{') || p.starts_with('['))) {
    // No type: the multiplicity and the body follow the name.
  } else {
    // Only a plain ":" introduces a type. "::" is refused here, and ":>" fails at the next step
    // because no name starts with ">". Refusing "::" also leaves "stakeholder A::b;" to the
    // reference form.
    if (!p.starts_with(':') || p.starts_with("::")) return mismatch(p, ParseFailureKind::Literal);
    auto type = parse_plain_qualified_name(skip_whitespace_and_comments(p.advanced(1)));
    if (!type.ok()) return type.failed();
    declaration.type = type.value();
    // Stays at the end of the type, or of the name if there is no type, so the multiplicity is
    // read from there in both cases.
    after_type = type.rest();
  }
  auto multiplicity = parse_optional_multiplicity(after_type);
  if (!multiplicity.ok()) return multiplicity.failed();
  declaration.multiplicity = std::move(multiplicity.value());
  auto body = parse_body_or_semicolon(multiplicity.rest(), BodyKindId::Definition);
  if (!body.ok()) return body.failed();
  declaration.body = body.take();
  return success(body.rest(), std::move(declaration));
}

// `stakeholder` and blanks; with `redefinition` also ":>>" right after them.
ParseResult<Node<StakeholderMemberDecl>> parse_stakeholder_reference(const ParseInput& input, bool redefinition) {
  // Reads the two forms that point at an existing stakeholder, "stakeholder :>> s;" and
  // "stakeholder s;". Both must end in ";", and only the target and the redefinition flag are set;
  // name, type and body keep their defaults.
  auto keyword = steps::literal_then_blanks(skip_whitespace_and_comments(input), "stakeholder");
  if (!keyword.ok()) return keyword.failed();
  ParseInput p = keyword.rest();
  if (redefinition) {
    auto op = tag_with_span(":>>", p);
    if (!op.ok()) return op.failed();
    p = op.rest();
  }
  auto target = parse_plain_qualified_name(skip_whitespace_and_comments(p));
  if (!target.ok()) return target.failed();
  auto semicolon = parse_semicolon(target.rest());
  if (!semicolon.ok()) return semicolon.failed();
  StakeholderMemberDecl member;
  member.target = target.value();
  member.is_redefinition = redefinition;
  return success(semicolon.rest(), with_span(input, semicolon.rest(), std::move(member)));
}

// Takes a qualified name and a ";" and nothing else, so a purpose member with a braced body is
// refused.
ParseResult<Node<PurposeMemberDecl>> parse_purpose_member(const ParseInput& input) {
  auto keyword = steps::literal_then_blanks(skip_whitespace_and_comments(input), "purpose");
  if (!keyword.ok()) return keyword.failed();
  auto target = parse_plain_qualified_name(skip_whitespace_and_comments(keyword.rest()));
  if (!target.ok()) return target.failed();
  auto semicolon = parse_semicolon(target.rest());
  if (!semicolon.ok()) return semicolon.failed();
  return success(semicolon.rest(), with_span(input, semicolon.rest(), PurposeMemberDecl{target.value()}));
}

// The form of an assume or require member after its keyword.
enum class ConstraintForm : std::uint8_t { Name, Clauses, Reference, Body };

// Picks the form from the next character and from whether the member declares a constraint. With a
// declaration, "c : T;" gives Name, while ": T;" and ";" give Clauses. Without one, "{ }" gives
// Body and "r1;" gives Reference.
ConstraintForm constraint_form(const ParseInput& p, bool declaration) noexcept {
  // At the end of the input the form that needs a name is chosen, so the name rule reports the
  // failure.
  if (p.empty()) return declaration ? ConstraintForm::Name : ConstraintForm::Reference;
  if (p.starts_with(';') || p.starts_with('{')) return declaration ? ConstraintForm::Clauses : ConstraintForm::Body;
  if (!declaration) return ConstraintForm::Reference;
  if (p.starts_with(':') || p.starts_with('=')) return ConstraintForm::Clauses;
  return ConstraintForm::Name;
}

// Runs a member rule under rollback and wraps its node.
template <class Rule>
RequirementMemberResult member(const ParseInput& start, Rule&& rule) {
  return steps::as_member<RequirementMember>(start, attempt_with_rollback(rule, start));
}

// A member whose first word after the prefixes is `keyword`.
template <class Rule>
RequirementMemberResult gated_member(const ParseInput& start, std::string_view keyword, Rule&& rule) {
  return steps::as_member<RequirementMember>(start, keyword_gated(keyword, rule, start));
}

}  // namespace

// ---- subject, actor, stakeholder, purpose, frame ----

ParseResult<Node<BareSubjectDecl>> parse_bare_subject_member(const ParseInput& input) {
  // Accepts only the keyword and a ";". The full subject rule refuses that text because nothing is
  // declared in it.
  auto keyword = tag_with_span("subject", skip_whitespace_and_comments(input));
  if (!keyword.ok()) return keyword.failed();
  auto semicolon = parse_semicolon(keyword.rest());
  if (!semicolon.ok()) return semicolon.failed();
  return success(semicolon.rest(), with_span(input, semicolon.rest(), BareSubjectDecl{}));
}

// Reads short name, name, specialization, value and body in that order, nearly all optional; only
// the body or its ";" must be there. Whether the parts add up to a declaration is checked at the
// end, once all of them are known.
ParseResult<Node<SubjectMemberDecl>> parse_subject_member(const ParseInput& input) {
  auto keyword = tag_with_span("subject", skip_whitespace_and_comments(input));
  if (!keyword.ok()) return keyword.failed();
  auto short_name = parse_short_name(keyword.rest());
  if (!short_name.ok()) return short_name.failed();
  SubjectMemberDecl subject;
  subject.short_name = short_name.value();
  ParseInput p = skip_whitespace_and_comments(short_name.rest());
  if (!subject_name_absent(p)) {
    auto name = parse_name(p);
    if (!name.ok()) return name.failed();
    subject.name = name.value();
    p = name.rest();
  }
  auto specialization = parse_feature_specialization_part(p);
  if (!specialization.ok()) return specialization.failed();
  subject.specialization = specialization.take();
  p = specialization.rest();
  // A soft failure means no value was written, and p stays at the end of the specialization; a
  // hard failure ends the member.
  if (auto value = parse_feature_value(p); value.ok()) {
    p = value.rest();
    subject.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  auto body = parse_body_or_semicolon(p, BodyKindId::Definition);
  if (!body.ok()) return body.failed();
  subject.body = body.take();
  // "subject <s>;" gets this far with every step succeeding. The mismatch is placed at the input,
  // so another rule can read the member from its start.
  if (!declares_something(subject)) return mismatch(input, ParseFailureKind::Identifier);
  return success(body.rest(), with_span(input, body.rest(), std::move(subject)));
}

ParseResult<Node<SubjectMemberDecl>> subject_member_as_member(const ParseInput& input) {
  // The word test keeps the full rule from running on members that begin with another word.
  if (!steps::next_word_is(input, "subject")) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_subject_member, input);
}

// Passing true for `typed` makes the shared rule fail unless a type was read, which is why the
// type can be taken out of its optional below without a test.
ParseResult<Node<ParameterMemberDecl>> parse_actor_parameter_member(const ParseInput& input) {
  auto declaration = parse_parameter_member_declaration(input, "actor", true);
  if (!declaration.ok()) return declaration.failed();
  ParameterDeclaration d = declaration.take();
  ParameterMemberDecl actor{std::move(d.short_name), std::move(d.name), *d.type, std::move(d.multiplicity),
                            std::move(d.body)};
  return success(declaration.rest(), with_span(input, declaration.rest(), std::move(actor)));
}

// Three forms share the keyword and are tried in order: the ":>>" reference, the declaration, then
// the plain reference. The order matters because "stakeholder s;" fits both of the last two, and
// it must declare s.
ParseResult<Node<StakeholderMemberDecl>> try_stakeholder_member(const ParseInput& input) {
  const bool keyword = steps::next_word_is(input, "stakeholder");
  if (keyword) {
    auto redefinition = attempt_with_rollback(
        [](const ParseInput& in) { return parse_stakeholder_reference(in, true); }, input);
    // Only a soft failure goes on to the declaration; a hard one inside the ":>>" form ends the
    // member.
    if (redefinition.ok() || redefinition.is_hard()) return redefinition;
  }
  auto declaration = attempt_with_rollback(
      [](const ParseInput& in) { return parse_parameter_member_declaration(in, "stakeholder", false); }, input);
  if (declaration.ok()) {
    ParameterDeclaration d = declaration.take();
    StakeholderMemberDecl member;
    // A declared stakeholder fills these fields and leaves the target at its default, the reverse
    // of what the reference form does.
    member.short_name = d.short_name;
    member.name = d.name;
    member.type = d.type;
    member.multiplicity = std::move(d.multiplicity);
    member.body = std::move(d.body);
    return success(declaration.rest(), with_span(input, declaration.rest(), std::move(member)));
  }
  if (declaration.is_hard()) return declaration.failed();
  // Without the keyword the reference form is not tried, and the failure names the missing word.
  if (!keyword) return mismatch(input, ParseFailureKind::Literal);
  // Reached by text such as "stakeholder A::b;": the declaration rule reads "A" as the name and
  // stops at "::", so the whole is read again as a reference.
  return attempt_with_rollback([](const ParseInput& in) { return parse_stakeholder_reference(in, false); }, input);
}

ParseResult<Node<PurposeMemberDecl>> purpose_member_as_member(const ParseInput& input) {
  if (!steps::next_word_is(input, "purpose")) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_purpose_member, input);
}

// The word "concern" is optional and only recorded: "frame concern c;" and "frame c;" take the
// same path and differ in has_concern_keyword alone.
ParseResult<Node<FrameConcernDecl>> parse_frame_concern_member(const ParseInput& input) {
  auto keyword = steps::literal_then_blanks(skip_whitespace_and_comments(input), "frame");
  if (!keyword.ok()) return keyword.failed();
  FrameConcernDecl frame;
  const ParseInput p = steps::optional_word_then_blanks(keyword.rest(), "concern", frame.has_concern_keyword);
  auto identification = parse_identification(p);
  if (!identification.ok()) return identification.failed();
  frame.identification = identification.take();
  auto specialization = parse_feature_specialization_part(identification.rest());
  if (!specialization.ok()) return specialization.failed();
  frame.specialization = specialization.take();
  // Moves past the value only if one was read, so the body starts right after the last part
  // present.
  ParseInput rest = specialization.rest();
  if (auto value = parse_feature_value(rest); value.ok()) {
    rest = value.rest();
    frame.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  auto body = parse_framed_concern_body(rest);
  if (!body.ok()) return body.failed();
  frame.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(frame)));
}

// ---- assume and require ----

ParseResult<Node<RequirementConstraintDecl>> parse_assume_require_constraint(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  RequirementConstraintDecl constraint;
  // "assume" is tried first and leaves the kind at its default; only "require" sets it. If both
  // fail, the failure returned is the one for "require".
  auto keyword = tag_with_span("assume", start);
  if (!keyword.ok()) {
    keyword = tag_with_span("require", start);
    if (!keyword.ok()) return keyword.failed();
    constraint.kind = RequirementConstraintKind::Require;
  }
  // At least one blank must follow the keyword, so "require{ }" is refused, while "require { }"
  // goes on to the body.
  auto blanks = whitespace1(keyword.rest());
  if (!blanks.ok()) return blanks.failed();
  auto metadata = parse_prefix_metadata_list(blanks.rest());
  if (!metadata.ok()) return metadata.failed();
  constraint.metadata = metadata.take();
  ParseInput p = metadata.rest();
  if (steps::at_word(p, "constraint")) {
    constraint.constraint_keyword = true;
    // 10 is the length of "constraint", which at_word has just found here.
    p = p.advanced(10);
  }
  p = skip_whitespace_and_comments(p);
  // Metadata alone is enough to make a declaration: "require #M c;" declares c, while "require c;"
  // refers to an existing c.
  const bool declaration = constraint.constraint_keyword || !constraint.metadata.empty();
  ConstraintForm form = constraint_form(p, declaration);

  if (form == ConstraintForm::Name) {
    // A clause word in the place of the name means the constraint has none: "assume constraint
    // subsets c;" goes straight to the clauses.
    if (!starts_with_any_keyword(p.fragment,
                                 {"typed", "defined", "subsets", "references", "crosses", "redefines", "default"})) {
      auto name = parse_name(p);
      if (!name.ok()) return name.failed();
      constraint.name = name.value();
      p = name.rest();
    }
    // A name may be followed by clauses, so this form continues in the branch for Clauses below.
    // The Body form enters none of these branches and goes directly to the body.
    form = ConstraintForm::Clauses;
  }
  if (form == ConstraintForm::Reference) {
    // A feature chain names a constraint too ("require targets.fuelEconomy;").
    auto reference = parse_dotted_qualified_name(p);
    if (!reference.ok()) return reference.failed();
    constraint.reference = reference.value();
    p = reference.rest();
  }
  if (form == ConstraintForm::Clauses) {
    auto relationships = parse_feature_relationships_b(p, false);
    if (!relationships.ok()) return relationships.failed();
    constraint.relationships = relationships.take();
    p = relationships.rest();
    // Only a declared constraint can have a value. After a reference, the body or a ";" must come
    // next.
    if (auto value = parse_feature_value(p); value.ok()) {
      p = value.rest();
      constraint.value = value.take();
    } else if (value.is_hard()) {
      return value.failed();
    }
  }
  // A declared constraint has the body of a constraint; one that is named
  // has the body of a requirement.
  auto body = declaration ? parse_constraint_body(p) : parse_requirement_constraint_body(p);
  if (!body.ok()) return body.failed();
  constraint.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(constraint)));
}

// Lets the body of a named constraint hold five kinds of requirement member next to the usual
// constraint members. The first word after any visibility decides which grammar reads the member.
ParseResult<Node<ConstraintBodyElement>> parse_requirement_constraint_body_element(const ParseInput& input) {
  static constexpr std::array<std::string_view, 5> requirement_words = {"subject", "actor", "stakeholder", "frame",
                                                                         "verify"};
  const ParseInput w = skip_whitespace_and_comments(input);
  // Looks past the visibility only to see the word; the requirement rule below starts at w and so
  // reads the visibility itself.
  const ParseInput v = skip_whitespace_and_comments(parse_optional_visibility(w).rest());
  if (!starts_with_any_keyword(v.fragment, requirement_words)) return parse_constraint_body_element(input);
  // What the requirement members refuse (a visibility before a member whose
  // node has no room for it, "subject ordered;") is read by the membership
  // grammar of the body.
  auto member = attempt_with_rollback(parse_requirement_body_element, w);
  if (!member.ok()) return member.failed();
  // A recovered member is a success that read nothing useful, so it is turned into a mismatch like
  // any other refusal.
  if (std::holds_alternative<Box<RecoveredMember>>(member.value().payload.value)) {
    return mismatch(w, ParseFailureKind::Alternative);
  }
  return with_optional_semicolon(
      as_kind_member<ConstraintBodyElement>(w, std::move(member), ConstraintBodyElement::Kind::RequirementMember));
}

// ---- satisfy and verify ----

ParseResult<Node<SatisfyRequirementDecl>> parse_satisfy_requirement(const ParseInput& input) {
  // Reads visibility, occurrence prefix, "assert", "not" and "satisfy", then the target,
  // specialization, value, "by" clause and body. In "assert not satisfy requirement r by car;"
  // both optional words are kept, the target declares r, and the clause names car.
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  if (!visibility.ok()) return visibility.failed();
  SatisfyRequirementDecl satisfy;
  if (visibility.value().visibility) {
    satisfy.visibility = VisibilityKeyword{*visibility.value().visibility, visibility.value().span};
  }
  auto prefix = parse_occurrence_prefix(visibility.rest());
  if (!prefix.ok()) return prefix.failed();
  satisfy.prefix = prefix.take();
  ParseInput p = prefix.rest();
  // "assert" and "not" are each optional and independent, so "not satisfy r;" is accepted too; p
  // moves on only past a word that was found.
  if (auto assert_word = parse_keyword(p, "assert"); assert_word.ok()) {
    satisfy.assert_keyword = assert_word.value();
    p = assert_word.rest();
  }
  if (auto not_word = parse_keyword(p, "not"); not_word.ok()) {
    satisfy.not_keyword = not_word.value();
    p = not_word.rest();
  }
  auto keyword = parse_keyword(p, "satisfy");
  if (!keyword.ok()) return keyword.failed();
  satisfy.satisfy_keyword = keyword.value();
  p = skip_whitespace_and_comments(keyword.rest());

  // The word "requirement" tells the two kinds of target apart: "satisfy requirement r;" declares
  // r in place, "satisfy r;" refers to an existing one.
  if (steps::at_word(p, "requirement")) {
    const ParseInput declaration_start = p;
    auto requirement = parse_keyword(p, "requirement");
    if (!requirement.ok()) return requirement.failed();
    SatisfyDeclaration declaration;
    declaration.requirement_keyword = requirement.value();
    // Holds the end of the last part actually read. The declaration's span ends there and the
    // specialization starts there, so skipped blanks and absent parts do not stretch the span.
    ParseInput last = requirement.rest();
    auto short_name = parse_short_name(requirement.rest());
    if (!short_name.ok()) return short_name.failed();
    if (short_name.value()) {
      declaration.short_name = short_name.value();
      last = short_name.rest();
    }
    const ParseInput at_name = skip_whitespace_and_comments(short_name.rest());
    // A reserved word is read as the name (and reported by the reserved-name
    // pass) unless it is one that continues the declaration.
    static constexpr std::array<std::string_view, 12> continuations = {
        "by", "subsets", "redefines", "references", "specializes", "defined", "typed", "crosses", "ordered",
        "nonunique", "default", "ref"};
    // In "satisfy requirement by p;" the word "by" opens the clause and is not taken as the
    // requirement's name.
    if (!starts_with_any_keyword(at_name.fragment, continuations)) {
      auto name = parse_name(at_name);
      // A missing name is allowed: for "satisfy requirement : R;" the name rule fails softly on
      // ":", and the declaration stays unnamed.
      if (name.is_hard()) return name.failed();
      if (name.ok()) {
        declaration.name = name.value();
        last = name.rest();
      }
    }
    satisfy.target = with_span(declaration_start, last, std::move(declaration));
    p = last;
  } else {
    auto reference = parse_dotted_qualified_name(p);
    if (!reference.ok()) return reference.failed();
    satisfy.target = reference.value();
    p = reference.rest();
  }

  auto specialization = parse_feature_specialization_part(p);
  if (!specialization.ok()) return specialization.failed();
  // An intersects clause has no place in this member, so the whole of it is given up from its
  // start, not just the clause.
  if (specialization.value().intersects) return mismatch(input, ParseFailureKind::Other);
  satisfy.specialization = specialization.take();
  p = specialization.rest();
  if (auto value = parse_feature_value(p); value.ok()) {
    p = value.rest();
    satisfy.value = value.take();
  } else if (value.is_hard()) {
    return value.failed();
  }
  // Blanks are skipped first so that the clause's span begins at the word "by".
  const ParseInput at_by = skip_whitespace_and_comments(p);
  if (auto by = parse_keyword(at_by, "by"); by.ok()) {
    auto satisfier = parse_dotted_qualified_name(by.rest());
    // Once "by" has been read, a satisfier must follow; the clause is not dropped when the name is
    // missing.
    if (!satisfier.ok()) return satisfier.failed();
    satisfy.by_clause = with_span(at_by, satisfier.rest(), SatisfyByClause{by.value(), satisfier.value()});
    p = satisfier.rest();
  }
  auto body = parse_requirement_body(p);
  if (!body.ok()) return body.failed();
  satisfy.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(satisfy)));
}

ParseResult<Node<SatisfyRequirementDecl>> try_satisfy_member(const ParseInput& input) {
  // Gated on the word after the prefixes, not on the next word, because a visibility, "assert" or
  // "not" may stand before "satisfy".
  return keyword_gated("satisfy", parse_satisfy_requirement, input);
}

// Two forms: "verify requirement r { }" declares a requirement through the shared tail, and
// "verify r;" refers to one. Only the reference form can have a ":>>" part, as in "verify a :>>
// b;", which sets the target to a and redefined to b.
ParseResult<Node<VerifyRequirementDecl>> parse_verify_requirement(const ParseInput& input) {
  auto keyword = steps::literal_then_blanks(skip_whitespace_and_comments(input), "verify");
  if (!keyword.ok()) return keyword.failed();
  VerifyRequirementDecl verify;
  if (steps::at_word(keyword.rest(), "requirement")) {
    // 11 is the length of "requirement". No "abstract" can have been read before this point, hence
    // false; the tail still finds one written after the word.
    auto tail = parse_requirement_tail(keyword.rest().advanced(11), false);
    if (!tail.ok()) return tail.failed();
    // The inner usage and the member around it get the same span, from the input to the end of the
    // tail.
    verify.requirement_usage = with_span(input, tail.rest(), tail.take());
    verify.declares_requirement = true;
    return success(tail.rest(), with_span(input, tail.rest(), std::move(verify)));
  }
  auto target = parse_dotted_qualified_name(keyword.rest());
  if (!target.ok()) return target.failed();
  verify.target = target.value();
  ParseInput p = skip_whitespace_and_comments(target.rest());
  if (p.starts_with(":>>")) {
    auto redefined = parse_dotted_qualified_name(p.advanced(3));
    if (!redefined.ok()) return redefined.failed();
    verify.redefined = redefined.value();
    p = redefined.rest();
  }
  // Without a "{" only a ";" can end the member, and the body then keeps its default.
  if (skip_whitespace_and_comments(p).starts_with('{')) {
    auto body = parse_requirement_body(p);
    if (!body.ok()) return body.failed();
    verify.body = body.take();
    return success(body.rest(), with_span(input, body.rest(), std::move(verify)));
  }
  auto semicolon = parse_semicolon(p);
  if (!semicolon.ok()) return semicolon.failed();
  return success(semicolon.rest(), with_span(input, semicolon.rest(), std::move(verify)));
}

ParseResult<Node<VerifyRequirementDecl>> try_verify_member(const ParseInput& input) {
  if (!steps::next_word_is(input, "verify")) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_verify_requirement, input);
}

ParseResult<Node<VerifyRequirementDecl>> verify_requirement_as_member(const ParseInput& input) {
  return try_verify_member(input);
}

// ---- the requirement body member dispatch ----

ParseResult<Node<RequirementBodyElement>> parse_requirement_body_element(const ParseInput& input) {
  // Generic members: any failure goes on.
  if (auto r = member(input, parse_extended_definition); r.ok()) return r;
  // Runs from the input as given, while the rules further down start at w, after the blanks and
  // comments.
  if (auto r = member(input, parse_extended_usage); r.ok()) return r;
  const ParseInput w = skip_whitespace_and_comments(input);

  // Members behind usage prefixes; failures here are not final.
  if (starts_with_usage_prefix(w)) {
    // These rules come up again in the table below. Only a success counts here, so a hard failure
    // ends the member not at this point but when the row is reached.
    if (auto r = gated_member(w, "satisfy", parse_satisfy_requirement); r.ok()) return r;
    if (auto r = gated_member(w, "port", parse_port_usage); r.ok()) return r;
    // Must come before the table, where the reference usage row stands ahead of the action and
    // state rows: "ref action a;" is offered to the action rule first.
    if (steps::at_word(w, "ref")) {
      if (auto r = member(w, parse_action_usage); r.ok()) return r;
      if (auto r = member(w, parse_state_usage); r.ok()) return r;
    }
  }

  // The ordered choice: a mismatch tries the next row, a failure ends the member.
  using Row = RequirementMemberResult (*)(const ParseInput&);
  // Lambdas without captures, so each converts to a plain function pointer and the table is a
  // constant. All rows start at the same position, and when two could read the same text the
  // earlier one wins; moving a row can therefore change which node a member becomes.
  static constexpr Row rows[] = {
      [](const ParseInput& at) { return steps::as_inline_member<RequirementMember>(at, try_annotating_member(at)); },
      [](const ParseInput& at) { return steps::as_member<RequirementMember>(at, parse_hash_metadata_member(at)); },
      [](const ParseInput& at) { return steps::as_member<RequirementMember>(at, parse_hash_prefix_keyword(at)); },
      [](const ParseInput& at) { return member(at, parse_dependency); },
      [](const ParseInput& at) { return steps::as_member<RequirementMember>(at, try_import_member(at)); },
      [](const ParseInput& at) {
        // The bare form has its own row just before the full rule, which would turn "subject;"
        // down.
        return steps::as_inline_member<RequirementMember>(at, attempt_with_rollback(parse_bare_subject_member, at));
      },
      [](const ParseInput& at) { return steps::as_member<RequirementMember>(at, subject_member_as_member(at)); },
      [](const ParseInput& at) { return member(at, parse_actor_parameter_member); },
      [](const ParseInput& at) { return member(at, parse_requirement_usage); },
      [](const ParseInput& at) { return member(at, parse_attribute_declaration); },
      [](const ParseInput& at) { return member(at, attribute_usage_as_member); },
      [](const ParseInput& at) { return member(at, parse_visible_feature_member); },
      [](const ParseInput& at) { return steps::as_member<RequirementMember>(at, try_variant_member(at)); },
      [](const ParseInput& at) { return steps::as_member<RequirementMember>(at, try_verify_member(at)); },
      [](const ParseInput& at) { return member(at, parse_assume_require_constraint); },
      [](const ParseInput& at) { return gated_member(at, "constraint", parse_constraint_usage); },
      [](const ParseInput& at) { return member(at, parse_frame_concern_member); },
      [](const ParseInput& at) { return steps::as_member<RequirementMember>(at, try_stakeholder_member(at)); },
      [](const ParseInput& at) { return steps::as_member<RequirementMember>(at, purpose_member_as_member(at)); },
      [](const ParseInput& at) { return member(at, parse_requirement_definition); },
      [](const ParseInput& at) { return member(at, parse_concern_usage); },
      [](const ParseInput& at) { return gated_member(at, "calc", parse_calc_usage); },
      [](const ParseInput& at) { return gated_member(at, "port", parse_port_usage); },
      [](const ParseInput& at) { return member(at, parse_allocate_member); },
      [](const ParseInput& at) { return steps::as_member<RequirementMember>(at, try_satisfy_member(at)); },
      [](const ParseInput& at) { return member(at, parse_reference_usage); },
      [](const ParseInput& at) { return gated_member(at, "perform", parse_perform_action_usage); },
      [](const ParseInput& at) { return member(at, parse_action_usage); },
      [](const ParseInput& at) { return steps::as_member<RequirementMember>(at, try_succession_usage_member(at)); },
      [](const ParseInput& at) { return member(at, parse_state_usage); },
      [](const ParseInput& at) { return member(at, parse_item_usage); },
      [](const ParseInput& at) { return gated_member(at, "part", parse_part_usage); },
      [](const ParseInput& at) { return gated_member(at, "connection", parse_connection_usage); },
      [](const ParseInput& at) { return gated_member(at, "connect", parse_connect_usage); },
      [](const ParseInput& at) { return member(at, feature_direction_as_member); },
  };
  // Only a starting value, because the result type needs one; the first row replaces it.
  RequirementMemberResult result = mismatch(w, ParseFailureKind::Alternative);
  for (const Row row : rows) {
    result = row(w);
    // A hard failure stops the search at its row, so its message is not replaced by a later row's
    // mismatch.
    if (result.ok() || result.is_hard()) return result;
  }
  // Reached when each row mismatched; the caller gets the last row's failure.
  return result;
}

// Tries the requirement members first and the members of a calculation body second. Unlike the
// table above, it goes on to the second grammar after a hard failure as well.
ParseResult<Node<RequirementBodyElement>> parse_framed_concern_body_element(const ParseInput& input) {
  // Taken before the first attempt, because both grammars may add records to the context and
  // neither set may remain once its attempt is given up.
  const RecordMark mark = input.context->record_mark();
  auto member = parse_requirement_body_element(input);
  if (member.ok()) return member;
  // The members of a calculation body: action members ("first a if c then
  // b;", "then merge m;", "private else b;"), "return" and the result
  // expression.
  input.context->truncate_records(mark);
  const ParseInput w = skip_whitespace_and_comments(input);
  auto calculation = attempt_with_rollback(parse_calc_body_member, w);
  // A recovered calculation member counts as a failure. The answer is then the requirement
  // grammar's own failure, so the caller hears about the body it asked for.
  if (!calculation.ok() || calculation.value().payload.kind == CalcBodyElement::Kind::Recovered) {
    // A recovered member is a success and so may have left records behind; they go together with
    // it.
    input.context->truncate_records(mark);
    return member;
  }
  return steps::as_member<RequirementMember>(w, std::move(calculation));
}

}  // namespace velmar::sysml_parser
