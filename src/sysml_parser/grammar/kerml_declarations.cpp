// KerML classifier, type and relationship declarations. Their keywords are
// matched as words whatever the dialect; the dialect only decides which
// names are flagged as reserved.

#include <array>

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/declarations.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/relationship_body.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

// Each keyword table in this code pairs a word with the kind that gets stored in the AST.
// keyword_at finds the entry standing at the input, and the caller then copies the kind and steps
// over the word itself. The try-style parsers first look ahead for a fitting word, then run the
// full declaration from their original input, so visibility is read once for the lookahead and
// again for the declaration. A clause that is absent comes back as an empty value with the input
// unmoved, while a clause that has begun and then breaks off fails the whole declaration.
template <class Kind>
struct KeywordEntry {
  // Its length is also the distance callers advance past the keyword, so it must be spelled
  // exactly as in the source text.
  std::string_view word;
  Kind kind;
};

// In the order they are tested; the word test makes at most one match.
constexpr std::array<KeywordEntry<KermlClassifierKind>, 13> classifier_keywords = {{
    {"function", KermlClassifierKind::Function},
    {"datatype", KermlClassifierKind::Datatype},
    {"metaclass", KermlClassifierKind::Metaclass},
    {"struct", KermlClassifierKind::Struct},
    {"association", KermlClassifierKind::Association},
    {"assoc", KermlClassifierKind::Assoc},
    {"behavior", KermlClassifierKind::Behavior},
    {"interaction", KermlClassifierKind::Interaction},
    {"predicate", KermlClassifierKind::Predicate},
    {"multiplicity", KermlClassifierKind::Multiplicity},
    {"type", KermlClassifierKind::Type},
    {"classifier", KermlClassifierKind::Classifier},
    {"class", KermlClassifierKind::Class},
}};

// Words such as "behavior" and "datatype" are also classifier keywords, so the word alone does not
// select the rule. Entries here belong to the short form that ends in ";" without a body.
constexpr std::array<KeywordEntry<KermlTypeDeclKind>, 17> type_declaration_keywords = {{
    {"behavior", KermlTypeDeclKind::Behavior},
    {"bool", KermlTypeDeclKind::Bool},
    {"function", KermlTypeDeclKind::Function},
    {"interaction", KermlTypeDeclKind::Interaction},
    {"datatype", KermlTypeDeclKind::Datatype},
    {"inv", KermlTypeDeclKind::Inv},
    {"invariant", KermlTypeDeclKind::Invariant},
    {"multiplicity", KermlTypeDeclKind::Multiplicity},
    {"assoc", KermlTypeDeclKind::Assoc},
    {"association", KermlTypeDeclKind::Association},
    {"metaclass", KermlTypeDeclKind::Metaclass},
    {"step", KermlTypeDeclKind::Step},
    {"occurrence", KermlTypeDeclKind::Occurrence},
    {"expr", KermlTypeDeclKind::Expr},
    {"predicate", KermlTypeDeclKind::Predicate},
    {"succession", KermlTypeDeclKind::Succession},
    {"classifier", KermlTypeDeclKind::Classifier},
}};

// Clauses inside a classifier header. "disjoint" also opens a standalone relationship through
// relationship_keywords; here it has no source of its own and "from" follows it directly, as in
// "disjoint from A".
constexpr std::array<KeywordEntry<TypeRelationshipKind>, 4> type_relationship_keywords = {{
    {"disjoint", TypeRelationshipKind::Disjoining},
    {"unions", TypeRelationshipKind::Unioning},
    {"intersects", TypeRelationshipKind::Intersecting},
    {"differences", TypeRelationshipKind::Differencing},
}};

// Each kind listed here needs a case in relationship_operator, which picks the word or symbol
// between source and target.
constexpr std::array<KeywordEntry<KermlRelationshipKind>, 9> relationship_keywords = {{
    {"subtype", KermlRelationshipKind::Subtype},
    {"subclassifier", KermlRelationshipKind::Subclassifier},
    {"typing", KermlRelationshipKind::Typing},
    {"subset", KermlRelationshipKind::Subset},
    {"redefinition", KermlRelationshipKind::Redefinition},
    {"disjoint", KermlRelationshipKind::Disjoint},
    {"inverse", KermlRelationshipKind::Inverse},
    {"featuring", KermlRelationshipKind::Featuring},
    {"conjugate", KermlRelationshipKind::Conjugate},
}};

// The prefix words, in the order the declaration tests them.
constexpr std::array<std::string_view, 4> relationship_prefix_words = {"specialization", "disjoining", "conjugation",
                                                                       "inverting"};

// The words that let the relationship lookahead run the declaration.
constexpr std::array<std::string_view, 13> relationship_lead_words = {
    "specialization", "subclassifier", "subtype",   "subset",   "redefinition", "typing",   "conjugation",
    "conjugate",      "disjoining",    "disjoint",  "inverting", "inverse",     "featuring"};

// Skips no blanks, so the caller must already stand on the word. The input is not consumed, and
// nullptr means that no entry matches. The returned pointer refers into the table, which for these
// namespace-level constants stays valid while the caller moves its cursor.
template <class Kind, std::size_t N>
const KeywordEntry<Kind>* keyword_at(const ParseInput& input, const std::array<KeywordEntry<Kind>, N>& table) noexcept {
  // Bound by reference because the address of the entry is returned; a copy would die with the
  // loop.
  for (const auto& entry : table) {
    if (matches_keyword(input.fragment, entry.word)) return &entry;
  }
  return nullptr;
}



// Whether a classifier keyword follows at `p`, after an optional
// "abstract" and the wide blanks after it (notes are not passed).
bool classifier_keyword_ahead(const ParseInput& p) noexcept {
  ParseInput cursor = p;
  if (matches_keyword(cursor.fragment, "abstract")) {
    // "abstract" has 8 letters. For "abstract  class A" the index runs from 8 to 10 and the cursor
    // lands on "class"; the size test stops the scan when the text ends in blanks.
    std::size_t i = 8;
    while (i < cursor.size() && is_wide_blank(cursor.byte(i))) ++i;
    cursor = cursor.advanced(i);
  }
  return keyword_at(cursor, classifier_keywords) != nullptr;
}

// The ":" clause of a classifier: one target, not a ":>" list.
ParseResult<std::optional<Node<SpecializationList>>> colon_target(const ParseInput& input) {
  using Result = ParseResult<std::optional<Node<SpecializationList>>>;
  const ParseInput colon = skip_whitespace_and_comments(input);
  // ":>" also begins with ":", so it has to be ruled out here. An absent clause hands back the
  // input as it came, with the skipped blanks still in front for the next rule.
  if (!colon.starts_with(':') || colon.starts_with(":>")) return Result(input, std::nullopt);
  auto target = parse_plain_qualified_name(skip_whitespace_and_comments(colon.advanced(1)));
  if (!target.ok()) return target.failed();
  // For "class A : B;" this builds a list holding just B, so the colon form can share a field with
  // real specialization lists. The span starts at the input and so takes in the blanks before the
  // colon.
  SpecializationList list{{target.value().record}, span_between(input, target.rest()), false, false, false};
  // Copied out before the list is moved into the node.
  const Span span = list.span;
  return Result(target.rest(), Node<SpecializationList>{std::move(list), span});
}

// The relationship operator of `kind` at the input (blanks and notes
// skipped before it).
ParseResult<NoValue> relationship_operator(const ParseInput& input, KermlRelationshipKind kind) {
  const ParseInput at = skip_whitespace_and_comments(input);
  // The symbol parsers return differing value types. This drops the value and keeps the rest
  // position or the failure, so that each case returns the same type.
  const auto passed = [](auto result) -> ParseResult<NoValue> {
    if (!result.ok()) return result.failed();
    return success(result.rest());
  };
  switch (kind) {
    case KermlRelationshipKind::Subtype:
    case KermlRelationshipKind::Subclassifier: return passed(parse_specializes_operator(at));
    case KermlRelationshipKind::Typing: return passed(parse_typing_operator(at));
    case KermlRelationshipKind::Subset: return passed(parse_subsets_operator(at));
    case KermlRelationshipKind::Redefinition: return passed(parse_redefines_operator(at));
    case KermlRelationshipKind::Disjoint: return steps::literal_then_blanks(at, "from");
    case KermlRelationshipKind::Inverse: return steps::literal_then_blanks(at, "of");
    case KermlRelationshipKind::Conjugate: return parse_conjugates_operator(at);
    case KermlRelationshipKind::Featuring: return steps::literal_then_blanks(at, "by");
  }
  // Every kind in relationship_keywords has a case above, so this is reached only for a value
  // outside that table.
  return mismatch(at, ParseFailureKind::Literal);
}

// The optional named form after the relationship keyword: an
// identification and the keyword again (or "of" for featurings).
ParseResult<Identification> relationship_identification_group(const ParseInput& input, KermlRelationshipKind kind,
                                                              std::string_view keyword) {
  // The caller has already consumed the first keyword. In "subtype S subtype A :> B" this reads S
  // and then the second "subtype", leaving A as the source. In "subtype A :> B" it reads A, finds
  // ":>" where the keyword should be, and fails, which tells the caller that A was no name for the
  // relationship.
  auto identification = parse_identification(input);
  if (!identification.ok()) return identification.failed();
  const ParseInput repeat = skip_whitespace_and_comments(identification.rest());
  auto closing = steps::literal_then_blanks(repeat, kind == KermlRelationshipKind::Featuring ? "of" : keyword);
  if (!closing.ok()) return closing.failed();
  return success(closing.rest(), identification.take());
}

}  // namespace

// ---- classifiers ----

ParseResult<Node<KermlClassifierDecl>> parse_kerml_classifier(const ParseInput& input) {
  // This result serves the lookahead alone. The declaration parser starts again from the input,
  // which keeps the visibility in its member prefix and its span.
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  if (!classifier_keyword_ahead(skip_whitespace_and_comments(visibility.rest()))) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  return attempt_with_rollback(parse_kerml_classifier_declaration, input);
}

// Reads the header strictly left to right: visibility, "abstract", keyword, "all", identification,
// multiplicity, one of the typing clauses, relationship clauses, body. Only the keyword and the
// body have no absent case handled here; the keyword test is repeated, so the function also works
// without the lookahead.
ParseResult<Node<KermlClassifierDecl>> parse_kerml_classifier_declaration(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  KermlClassifierDecl classifier;
  classifier.member_prefix = MemberPrefix{visibility.value().span, 0, visibility.value().visibility};
  ParseInput cursor = visibility.rest();
  classifier.is_abstract = steps::take_word_with_blanks(cursor, "abstract");

  const auto* keyword = keyword_at(cursor, classifier_keywords);
  if (keyword == nullptr) return mismatch(cursor, ParseFailureKind::Literal);
  classifier.kind = keyword->kind;
  // The keyword ends at a word boundary: "class;" and "class{" need no blank.
  cursor = skip_whitespace_and_comments(cursor.advanced(keyword->word.size()));
  // Moves the shared cursor only on a match, past the word and the blanks and notes after it, so a
  // failed test costs nothing.
  const auto take_keyword = [&cursor](std::string_view word) {
    if (!matches_keyword(cursor.fragment, word)) return false;
    cursor = skip_whitespace_and_comments(cursor.advanced(word.size()));
    return true;
  };
  // "assoc struct Link" becomes a single kind. The test is for Assoc alone: after "association", a
  // following "struct" is left for the identification.
  if (classifier.kind == KermlClassifierKind::Assoc && take_keyword("struct")) {
    classifier.kind = KermlClassifierKind::AssocStruct;
  }
  // Tested before the identification, so that "all" in this position is not taken for the
  // classifier's name.
  classifier.all_keyword = take_keyword("all");

  auto identification = parse_identification(cursor);
  if (!identification.ok()) return identification.failed();
  classifier.identification = identification.take();
  // Reads from the identification's rest because the cursor still stands before the name; it
  // catches up once the multiplicity has been read.
  auto multiplicity = parse_optional_multiplicity(identification.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  classifier.multiplicity = std::move(multiplicity.value());
  cursor = multiplicity.rest();

  // A specialization list, else a conjugation, else a ":" target.
  auto specialization = parse_specialization_list(cursor);
  if (!specialization.ok()) return specialization.failed();
  cursor = specialization.rest();
  classifier.specialization = specialization.take();
  // An absent clause is a success with an empty optional, so the next form is tried at the same
  // place. A specialization list therefore excludes both a conjugation and a ":" target.
  if (!classifier.specialization) {
    auto conjugation = parse_conjugation_target(cursor);
    if (!conjugation.ok()) return conjugation.failed();
    cursor = conjugation.rest();
    classifier.conjugation = conjugation.value();
    if (!classifier.conjugation) {
      auto colon = colon_target(cursor);
      if (!colon.ok()) return colon.failed();
      cursor = colon.rest();
      // Stored in the same field as a ":>" list; it stays empty if none of the three forms was
      // written.
      classifier.specialization = colon.take();
    }
  }

  auto parts = parse_type_relationship_parts(cursor);
  if (!parts.ok()) return parts.failed();
  classifier.type_relationships = parts.take();
  // Functions and predicates take a different body rule from the other kinds, including behaviors
  // and interactions.
  const bool result_expression =
      classifier.kind == KermlClassifierKind::Function || classifier.kind == KermlClassifierKind::Predicate;
  auto body = result_expression ? parse_calc_body_b(parts.rest()) : parse_calc_body(parts.rest());
  if (!body.ok()) return body.failed();
  classifier.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(classifier)));
}

// Reads clauses in any order and number, repeats included, and keeps source order. Having none is
// a success with an empty vector and the input unmoved. For "unions A differences B {" it returns
// an Unioning part with A and a Differencing part with B, and the rest begins right after B.
ParseResult<std::vector<Node<TypeRelationshipPart>>> parse_type_relationship_parts(const ParseInput& input) {
  std::vector<Node<TypeRelationshipPart>> parts;
  ParseInput cursor = input;
  for (;;) {
    const ParseInput at = skip_whitespace_and_comments(cursor);
    const auto* keyword = keyword_at(at, type_relationship_keywords);
    // The sole successful way out. The cursor, not the position past the blanks, is returned, so
    // trailing blanks stay for the body rule.
    if (keyword == nullptr) break;
    // Once a keyword has matched, a missing blank, "from" or target fails the whole list instead
    // of ending it.
    auto blanks = whitespace1(at.advanced(keyword->word.size()));
    if (!blanks.ok()) return blanks.failed();
    ParseInput targets_start = blanks.rest();
    if (keyword->kind == TypeRelationshipKind::Disjoining) {
      auto from = steps::literal_then_blanks(targets_start, "from");
      if (!from.ok()) return from.failed();
      targets_start = from.rest();
    }
    auto first = parse_plain_qualified_name(targets_start);
    if (!first.ok()) return first.failed();
    auto more = parse_separated_list(first.rest());
    if (!more.ok()) return more.failed();
    TypeRelationshipPart part;
    part.kind = keyword->kind;
    part.targets.push_back(first.value());
    for (const QualifiedNameRef& target : more.value()) part.targets.push_back(target);
    // Starts at the cursor rather than at the keyword, so each span includes the blanks before its
    // clause and adjoins the previous one.
    part.span = span_between(cursor, more.rest());
    const Span span = part.span;
    parts.push_back(Node<TypeRelationshipPart>{std::move(part), span});
    cursor = more.rest();
  }
  return success(cursor, std::move(parts));
}

// A pure test: failures become false and nothing is consumed. It holds only if parse_symbol
// accepts "abstract" first, and the classifier keyword must stand exactly where that call stopped,
// since no blanks are skipped in between here.
bool match_kerml_classifier_keyword(const ParseInput& input) noexcept {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return false;
  auto abstract = parse_symbol(skip_whitespace_and_comments(visibility.rest()), "abstract");
  if (!abstract.ok()) return false;
  return keyword_at(abstract.rest(), classifier_keywords) != nullptr;
}

// Reads keyword, optional name, optional multiplicity and ";", as in "datatype Real;". Visibility
// and "abstract" are not read, and a "{" or a specialization makes it a mismatch.
ParseResult<Node<KermlTypeDecl>> parse_kerml_type_declaration(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  const auto* keyword = keyword_at(start, type_declaration_keywords);
  if (keyword == nullptr) return mismatch(start, ParseFailureKind::Literal);
  KermlTypeDecl declaration;
  declaration.kind = keyword->kind;
  ParseInput cursor = start.advanced(keyword->word.size());
  // "all" after the keyword is the sufficiency of a declaration these short
  // forms do not read ("succession all;"), never a name; "true" and "false"
  // after "inv" are the invariant's polarity ("inv false;"), which the
  // invariant rule reads.
  if (auto blanks = whitespace1(cursor); blanks.ok() && !matches_keyword(blanks.rest().fragment, "all")) {
    if (keyword->kind == KermlTypeDeclKind::Inv &&
        starts_with_any_keyword(blanks.rest().fragment, {"true", "false"})) {
      // Reported at the keyword, since the declaration as a whole belongs to another rule.
      return mismatch(start, ParseFailureKind::Literal);
    }
    auto name = parse_name(blanks.rest());
    // A name is optional, so an ordinary failure is dropped and the cursor stays right after the
    // keyword. In "bool ;" no name is found, and the ";" is still reached because blanks are
    // skipped before it. A hard failure is passed on.
    if (name.ok()) {
      declaration.name = name.value();
      cursor = name.rest();
    } else if (name.is_hard()) {
      return name.failed();
    }
  }
  auto multiplicity = parse_optional_multiplicity(cursor);
  if (!multiplicity.ok()) return multiplicity.failed();
  declaration.multiplicity = std::move(multiplicity.value());
  const ParseInput semicolon = skip_whitespace_and_comments(multiplicity.rest());
  // This also turns away "succession all;": the name step was skipped, so the text here is "all"
  // and not ";".
  if (!semicolon.starts_with(';')) return mismatch(semicolon, ParseFailureKind::Literal);
  const ParseInput rest = semicolon.advanced(1);
  return success(rest, with_span(input, rest, std::move(declaration)));
}

// ---- relationships ----

bool starts_with_relationship_keyword(const ParseInput& input) noexcept {
  // Prefix words such as "specialization" are not in this table, so they do not count as a
  // relationship keyword.
  return keyword_at(skip_whitespace_and_comments(input), relationship_keywords) != nullptr;
}

ParseResult<Node<KermlRelationshipDecl>> try_kerml_relationship(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  const ParseInput at = skip_whitespace_and_comments(visibility.rest());
  // The lead words are the four prefix words together with the nine relationship keywords, so a
  // new word in either table must be added there too or this test will turn it away.
  if (!starts_with_any_keyword(at.fragment, relationship_lead_words)) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_kerml_relationship, input);
}

// Accepts a prefixed form, "specialization S subtype A :> B;", where the name follows the prefix,
// and a bare form, "subtype A :> B;", where some kinds may carry a name between two keywords. Both
// then share the path for source, operator, target and body.
ParseResult<Node<KermlRelationshipDecl>> parse_kerml_relationship(const ParseInput& input) {
  auto visibility = parse_optional_visibility(skip_whitespace_and_comments(input));
  if (!visibility.ok()) return visibility.failed();
  KermlRelationshipDecl relationship;
  relationship.member_prefix = MemberPrefix{visibility.value().span, 1, visibility.value().visibility};
  ParseInput cursor = visibility.rest();

  for (const std::string_view word : relationship_prefix_words) {
    if (!matches_keyword(cursor.fragment, word)) continue;
    const ParseInput after = cursor.advanced(word.size());
    // Covers the prefix word alone. Its presence later signals that the place for a name has
    // already been dealt with.
    relationship.prefix_keyword_span = span_between(cursor, after);
    auto blanks = whitespace1(after);
    if (!blanks.ok()) return blanks.failed();
    cursor = blanks.rest();
    // In "specialization subtype A :> B" no name was written. Without this test "subtype" could be
    // read as the name and the relationship keyword would then be missing.
    if (starts_with_relationship_keyword(cursor)) {
      relationship.identification = Identification{};
    } else {
      auto identification = parse_identification(cursor);
      if (!identification.ok()) return identification.failed();
      relationship.identification = identification.take();
      cursor = identification.rest();
    }
    // At most one prefix is taken. The cursor has moved, so going on would test the remaining
    // prefix words against the text after the name.
    break;
  }

  const ParseInput at = skip_whitespace_and_comments(cursor);
  const auto* keyword = keyword_at(at, relationship_keywords);
  if (keyword == nullptr) return mismatch(at, ParseFailureKind::Literal);
  relationship.kind = keyword->kind;
  auto blanks = whitespace1(at.advanced(keyword->word.size()));
  if (!blanks.ok()) return blanks.failed();
  cursor = blanks.rest();

  // These three kinds have no named bare form; a name for them is read only after a prefix word.
  const bool has_group = keyword->kind != KermlRelationshipKind::Disjoint &&
                         keyword->kind != KermlRelationshipKind::Inverse &&
                         keyword->kind != KermlRelationshipKind::Conjugate;
  if (!relationship.prefix_keyword_span && has_group) {
    // The name and the source look alike until the repeated keyword is seen, so the group is only
    // a trial. If it fails softly the cursor has not moved, and the same text is read again as the
    // source.
    auto group = attempt_with_rollback(
        [&](const ParseInput& in) { return relationship_identification_group(in, keyword->kind, keyword->word); },
        cursor);
    // A hard failure must not be mistaken for the unnamed form, so it ends the declaration.
    if (group.is_hard()) return group.failed();
    if (group.ok()) {
      relationship.identification = group.take();
      cursor = group.rest();
    }
  }

  // Lets both ends be dotted paths such as "a.b", unlike the plain names used for classifier
  // targets.
  const QualifiedNameOptions dotted{.allow_dot = true};
  auto source = parse_qualified_name(skip_whitespace_and_comments(cursor), dotted);
  if (!source.ok()) return source.failed();
  relationship.source = source.value();
  // The operator must fit the keyword: "disjoint A from B" and "inverse a of b" pass, while
  // "disjoint A of B" fails here.
  auto op = relationship_operator(source.rest(), keyword->kind);
  if (!op.ok()) return op.failed();
  auto target = parse_qualified_name(skip_whitespace_and_comments(op.rest()), dotted);
  if (!target.ok()) return target.failed();
  relationship.target = target.value();
  auto body = parse_relationship_body(target.rest());
  if (!body.ok()) return body.failed();
  relationship.body = body.take();
  return success(body.rest(), with_span(input, body.rest(), std::move(relationship)));
}

// Reads "conjugates Port" or "~Port". With neither present it succeeds with an empty optional and
// leaves the input untouched, which lets the classifier go on to its ":" form.
ParseResult<std::optional<ConjugationTarget>> parse_conjugation_target(const ParseInput& input) {
  using Result = ParseResult<std::optional<ConjugationTarget>>;
  const ParseInput at = skip_whitespace_and_comments(input);
  ParseInput cursor = at;
  ConjugationForm form = ConjugationForm::Tilde;
  if (matches_keyword(at.fragment, "conjugates")) {
    // "conjugates" has 10 letters and needs a blank after it; the "~" form may touch its target.
    auto blanks = whitespace1(at.advanced(10));
    if (!blanks.ok()) return blanks.failed();
    cursor = blanks.rest();
    form = ConjugationForm::Keyword;
  } else if (at.starts_with('~')) {
    cursor = at.advanced(1);
  } else {
    return Result(input, std::nullopt);
  }
  auto target = parse_plain_qualified_name(skip_whitespace_and_comments(cursor));
  if (!target.ok()) return target.failed();
  // The span runs from the keyword or "~" to the end of the target, without the blanks in front;
  // the form records which spelling was used.
  return Result(target.rest(), ConjugationTarget{target.value(), span_between(at, target.rest()), form});
}

}  // namespace velmar::sysml_parser
