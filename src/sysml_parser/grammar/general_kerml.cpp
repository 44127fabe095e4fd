// The general KerML grammar: types, classifiers and features read the way
// the notation's own grammar writes them, for the forms the rules of the
// KerML kinds do not read. The package member dispatch tries it after those
// rules in KerML texts.

#include <algorithm>

#include "grammar/end_lists.hpp"
#include "grammar/memo.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/grammar/kerml_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {
namespace {

using CK = GeneralClauseKind;
using FK = GeneralFeatureKind;

// ---- relationship clauses ----

struct ClauseWords {
  std::string_view first;
  // A word that must follow the first one, or empty when the clause has a single word.
  std::string_view second;
  CK kind;
  bool list;  // more targets after ","
};

// Two spellings can share a kind: ":> A" and "specializes A" both give a Specializes clause. Only
// the rows marked as lists take further targets after a comma.
constexpr ClauseWords clause_words[] = {
    {":>", {}, CK::Specializes, true},       {"specializes", {}, CK::Specializes, true},
    {"~", {}, CK::Conjugates, false},        {"conjugates", {}, CK::Conjugates, false},
    {"disjoint", "from", CK::Disjoint, true}, {"unions", {}, CK::Unions, true},
    {"intersects", {}, CK::Intersects, true}, {"differences", {}, CK::Differences, true},
    {"chains", {}, CK::Chains, false},        {"inverse", "of", CK::Inverse, false},
    {"featured", "by", CK::Featured, true},
};

// One relationship clause among `admitted` at the input; a mismatch when
// none begins there.
ParseResult<GeneralClause> read_clause(const ParseInput& input, std::initializer_list<CK> admitted) {
  const ParseInput at = skip_whitespace_and_comments(input);
  for (const ClauseWords& entry : clause_words) {
    // Kinds the caller does not admit are skipped before any text is compared, so their words are
    // left unread for whatever follows.
    if (std::find(admitted.begin(), admitted.end(), entry.kind) == admitted.end()) continue;
    // ":>" is not the start of ":>>".
    if (entry.first == ":>" && at.starts_with(":>>")) continue;
    auto first = parse_keyword(at, entry.first);
    if (!first.ok()) continue;
    ParseInput rest = first.rest();
    if (!entry.second.empty()) {
      auto second = parse_keyword(rest, entry.second);
      // Once the first word has matched, a missing second word is a failure of this clause and no
      // other row is tried: "disjoint" without "from" ends here.
      if (!second.ok()) return second.failed();
      rest = second.rest();
    }
    GeneralClause clause;
    clause.kind = entry.kind;
    auto target = parse_dotted_qualified_name(rest);
    if (!target.ok()) return target.failed();
    clause.targets.push_back(target.value());
    rest = target.rest();
    // "unions A, B, C" gives one clause with three targets. A kind that is not a list never enters
    // the loop, so a comma after "chains a.b" stays unread. After a comma another name is
    // required.
    while (entry.list) {
      const ParseInput comma = skip_whitespace_and_comments(rest);
      if (!comma.starts_with(',')) break;
      auto next = parse_dotted_qualified_name(comma.advanced(1));
      if (!next.ok()) return next.failed();
      clause.targets.push_back(next.value());
      rest = next.rest();
    }
    clause.span = span_between(at, rest);
    return success(rest, std::move(clause));
  }
  return mismatch(at, ParseFailureKind::Literal);
}

// Clauses among `admitted`, in any number and order.
ParseResult<std::vector<GeneralClause>> read_clauses(const ParseInput& input, std::initializer_list<CK> admitted) {
  // Finding no clause at all is a success with an empty list that leaves the cursor at the input,
  // so callers that need a clause check the size themselves.
  std::vector<GeneralClause> clauses;
  ParseInput cursor = input;
  for (;;) {
    auto clause = read_clause(cursor, admitted);
    if (!clause.ok()) {
      // Tells the end of the list from a broken clause. At "{" the mismatch lies at the cursor
      // itself and the list simply ends; a failure further on means that a clause had begun, and
      // it is passed up so that the error is not lost.
      if (clause.is_hard() || clause.failure().position.offset > skip_whitespace_and_comments(cursor).offset) {
        return clause.failed();
      }
      break;
    }
    // A successful clause has consumed at least its keyword and one target, so the loop moves
    // forward on every round.
    cursor = clause.rest();
    clauses.push_back(clause.take());
  }
  return success(cursor, std::move(clauses));
}

// The list is a namespace constant, so the array behind the initializer_list lives for the whole
// program and can be handed to read_clauses at any time.
constexpr std::initializer_list<CK> type_relationship_clauses = {CK::Disjoint, CK::Unions, CK::Intersects,
                                                                CK::Differences};

// ---- types ----

struct TypeWords {
  std::string_view first;
  // A word that must follow the first one, or empty. It makes "assoc struct" one kind of its own.
  std::string_view second;
  GeneralTypeKind kind;
};

// The first matching row wins, so "assoc struct" has to stay before "assoc". The other way round,
// "assoc struct S" would match plain "assoc" and leave "struct" where the identification is
// expected.
constexpr TypeWords type_words[] = {
    {"type", {}, GeneralTypeKind::Type},
    {"classifier", {}, GeneralTypeKind::Classifier},
    {"datatype", {}, GeneralTypeKind::Datatype},
    {"class", {}, GeneralTypeKind::Class},
    {"struct", {}, GeneralTypeKind::Struct},
    {"assoc", "struct", GeneralTypeKind::AssocStruct},
    {"assoc", {}, GeneralTypeKind::Assoc},
    {"behavior", {}, GeneralTypeKind::Behavior},
    {"function", {}, GeneralTypeKind::Function},
    {"predicate", {}, GeneralTypeKind::Predicate},
    {"interaction", {}, GeneralTypeKind::Interaction},
    {"metaclass", {}, GeneralTypeKind::Metaclass},
    {"multiplicity", {}, GeneralTypeKind::Multiplicity},
};

// Functions and predicates have their body read by parse_calc_body_b, the other type kinds by
// parse_calc_body.
bool has_function_body(GeneralTypeKind kind) noexcept {
  return kind == GeneralTypeKind::Function || kind == GeneralTypeKind::Predicate;
}

// Reads a type declaration from left to right: visibility, "abstract", "#" metadata, kind words,
// "all", identification, multiplicity, clauses and body. The order is fixed, so "#m abstract class
// C" does not match: after the metadata the cursor is at "abstract", which is no kind word.
ParseResult<Node<GeneralTypeDecl>> read_general_type(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  GeneralTypeDecl type;
  auto visibility = parse_optional_visibility(start);
  type.visibility = visibility.value();
  ParseInput p = skip_whitespace_and_comments(visibility.rest());
  if (auto word = parse_symbol(p, "abstract"); word.ok()) {
    type.abstract_keyword = word.value();
    p = word.rest();
  }
  while (p.starts_with('#')) {
    auto reference = parse_prefix_metadata(p);
    if (!reference.ok()) return reference.failed();
    // Skipping blanks here brings the next "#" under the cursor; without it the loop would stop
    // after the first reference when a blank separates two of them.
    p = skip_whitespace_and_comments(reference.rest());
    type.prefix_metadata.push_back(reference.take());
  }
  const TypeWords* found = nullptr;
  for (const TypeWords& entry : type_words) {
    auto first = parse_symbol(p, entry.first);
    if (!first.ok()) continue;
    ParseInput rest = first.rest();
    std::vector<Span> words{first.value()};
    if (!entry.second.empty()) {
      auto second = parse_symbol(rest, entry.second);
      // p has not moved yet, so the next row starts from the same word: "assoc A" fails on "assoc
      // struct" and then matches "assoc".
      if (!second.ok()) continue;
      words.push_back(second.value());
      rest = second.rest();
    }
    found = &entry;
    // The words and the cursor are committed together, and only once the whole row has matched.
    type.keywords = std::move(words);
    p = rest;
    break;
  }
  if (found == nullptr) return mismatch(p, ParseFailureKind::Literal);
  type.kind = found->kind;
  const bool multiplicity_kind = type.kind == GeneralTypeKind::Multiplicity;
  // A multiplicity declaration takes neither "abstract" nor metadata. This can be tested only now,
  // because both are written before the word that reveals the kind.
  if (multiplicity_kind && (type.abstract_keyword || !type.prefix_metadata.empty())) {
    return mismatch(start, ParseFailureKind::Literal);
  }
  if (!multiplicity_kind) {
    if (auto all = parse_symbol(p, "all"); all.ok()) {
      type.all_keyword = all.value();
      p = all.rest();
    }
  }
  auto identification = parse_identification(p);
  if (!identification.ok()) return identification.failed();
  type.identification = identification.take();
  p = identification.rest();
  auto multiplicity = parse_optional_multiplicity(p);
  if (!multiplicity.ok()) return multiplicity.failed();
  type.multiplicity = multiplicity.take();
  p = multiplicity.rest();

  if (multiplicity_kind) {
    // "multiplicity" identification (subsets or bounds) body.
    if (!type.multiplicity) {
      // Without bounds a subsetting has to follow. "multiplicity m :> n;" stores one Specializes
      // clause with the target n, while "multiplicity m [1..4];" already has its multiplicity and
      // goes straight to the body.
      const ParseInput at = skip_whitespace_and_comments(p);
      // ":>>" begins with the same two characters but is another operator. Excluding it sends the
      // text to the test for "subsets", which then fails.
      const bool subsets = at.starts_with(":>") && !at.starts_with(":>>");
      auto word = subsets ? parse_keyword(at, ":>") : parse_keyword(at, "subsets");
      if (!word.ok()) return word.failed();
      auto target = parse_dotted_qualified_name(word.rest());
      if (!target.ok()) return target.failed();
      type.clauses.push_back(GeneralClause{CK::Specializes, span_between(at, target.rest()), {target.value()}});
      p = target.rest();
    }
  } else {
    // Specialization and conjugation parts (any number for a type, at most
    // one for a classifier), then the type relationship parts.
    auto parts = read_clauses(p, {CK::Specializes, CK::Conjugates});
    if (!parts.ok()) return parts.failed();
    // A plain type has to say what it specializes or conjugates: "type T;" is refused here, while
    // "class C;" passes.
    if (type.kind == GeneralTypeKind::Type && parts.value().empty()) return mismatch(p, ParseFailureKind::Literal);
    // The limit counts clauses, not targets. "class C :> A, B" is one clause with two targets and
    // passes; "class C :> A :> B" is two clauses and is refused.
    if (type.kind != GeneralTypeKind::Type && parts.value().size() > 1) {
      return mismatch(p, ParseFailureKind::Literal);
    }
    type.clauses = parts.take();
    p = parts.rest();
    auto relationships = read_clauses(p, type_relationship_clauses);
    if (!relationships.ok()) return relationships.failed();
    // The relationship clauses are appended to the same vector, so the specialization or
    // conjugation parts always come first and each group keeps its written order.
    for (auto& clause : relationships.value()) type.clauses.push_back(std::move(clause));
    p = relationships.rest();
  }
  auto body = has_function_body(type.kind) ? parse_calc_body_b(p) : parse_calc_body(p);
  if (!body.ok()) return body.failed();
  type.body = body.take();
  const ParseInput end = body.rest();
  return success(end, with_span(start, end, std::move(type)));
}

// ---- features ----

struct FeatureWords {
  std::string_view first;
  // A word that must follow the first one, or empty.
  std::string_view second;
  FK kind;
};

// "succession flow" has to stay before "succession", since the first matching row wins and the
// shorter form would leave "flow" to be read as part of the declaration.
constexpr FeatureWords feature_words[] = {
    {"feature", {}, FK::Feature},       {"step", {}, FK::Step},
    {"expr", {}, FK::Expr},             {"bool", {}, FK::Bool},
    {"inv", {}, FK::Inv},               {"connector", {}, FK::Connector},
    {"binding", {}, FK::Binding},       {"succession", "flow", FK::SuccessionFlow},
    {"succession", {}, FK::Succession}, {"flow", {}, FK::Flow},
};

// The word at the cursor into `slot`, the cursor past it and its blanks.
void take_kerml_word(ParseInput& cursor, std::string_view word, std::optional<Span>& slot) {
  // When the word is not there, both the cursor and the slot stay as they were, so optional words
  // can be taken by one call after another.
  if (auto taken = parse_symbol(cursor, word); taken.ok()) {
    slot = taken.value();
    cursor = taken.rest();
  }
}

// Direction, "derived", "abstract", "composite" or "portion", "var" or
// "const"; never fails.
ParseResult<KermlPrefixWords> read_basic_feature_prefix(const ParseInput& input) {
  // The words are read in one fixed order, each at most once. For "abstract derived" the test for
  // "derived" comes first and fails, "abstract" is taken, and "derived" is left at the cursor for
  // the caller.
  KermlPrefixWords words;
  ParseInput p = skip_whitespace_and_comments(input);
  auto direction = parse_direction_keyword(p);
  words.direction = direction.value();
  p = direction.rest();
  take_kerml_word(p, "derived", words.derived);
  take_kerml_word(p, "abstract", words.abstract);
  // "composite" and "portion" exclude each other: after one of them has been taken the other is
  // not tried. The same holds for "var" and "const" below.
  if (auto composite = parse_symbol(p, "composite"); composite.ok()) {
    words.composition = SpannedKeyword<KermlComposition>{KermlComposition::Composite, composite.value()};
    p = composite.rest();
  } else if (auto portion = parse_symbol(p, "portion"); portion.ok()) {
    words.composition = SpannedKeyword<KermlComposition>{KermlComposition::Portion, portion.value()};
    p = portion.rest();
  }
  if (auto var = parse_symbol(p, "var"); var.ok()) {
    words.variability = SpannedKeyword<KermlVariability>{KermlVariability::Var, var.value()};
    p = var.rest();
  } else if (auto constant = parse_symbol(p, "const"); constant.ok()) {
    words.variability = SpannedKeyword<KermlVariability>{KermlVariability::Const, constant.value()};
    p = constant.rest();
  }
  return success(p, words);
}

// `["all"] (identification [specialization part | conjugation] |
// specialization part | conjugation) relationship parts`; nothing read is
// a success that consumed nothing.
ParseResult<NoValue> read_feature_declaration(const ParseInput& input, GeneralFeatureDecl& feature, bool all_allowed) {
  // Fills the fields of `feature` directly as it goes, even when a later part fails. Callers
  // therefore pass a scratch declaration and keep it only after a success.
  ParseInput p = skip_whitespace_and_comments(input);
  if (all_allowed) {
    if (auto all = parse_symbol(p, "all"); all.ok()) {
      feature.all_keyword = all.value();
      p = all.rest();
    }
  }
  // A clause word ("default", "ordered") begins what follows a declaration
  // without a name.
  auto identification = starts_with_declaration_clause_word(p) ? ParseResult<Identification>(p, Identification{}) : parse_identification(p);
  if (!identification.ok()) return identification.failed();
  const ParseInput after_identification = identification.rest();
  const ParseInput at = skip_whitespace_and_comments(after_identification);
  // Conjugation stands in place of the specialization part, so it is tested before the
  // specialization parser sees the text.
  if (at.starts_with('~') || matches_keyword(at.fragment, "conjugates")) {
    auto conjugation = read_clause(at, {CK::Conjugates});
    if (!conjugation.ok()) return conjugation.failed();
    ConjugationTarget target;
    // front() is valid because a clause read with success has at least one target.
    target.target = conjugation.value().targets.front();
    target.span = conjugation.value().span;
    target.form = at.starts_with('~') ? ConjugationForm::Tilde : ConjugationForm::Keyword;
    feature.conjugation = target;
    // With a conjugation the declaration holds the identification alone: "f ~ g" gives a
    // declaration named f and the target g, while "~ g" leaves the declaration unset.
    if (!identification.value().empty()) {
      FeatureSpecialization declaration;
      declaration.identification = identification.take();
      declaration.identification_span = span_between(p, after_identification);
      feature.declaration = with_span(p, after_identification, std::move(declaration));
    }
    p = conjugation.rest();
  } else {
    // The identification has already been read, so the parser is given it together with the
    // declaration's start and the position after the name.
    auto declaration = parse_feature_specialization_node(p, after_identification, identification.take());
    if (!declaration.ok()) return declaration.failed();
    const ParseInput rest = declaration.rest();
    // An empty declaration is left unset. declared_something relies on this to tell a written
    // declaration from none.
    if (rest.offset > p.offset) feature.declaration = declaration.take();
    p = rest;
  }
  // Features admit the four clauses that types have and also "chains", "inverse of" and "featured
  // by".
  auto clauses = read_clauses(p, {CK::Disjoint, CK::Unions, CK::Intersects, CK::Differences, CK::Chains,
                                  CK::Inverse, CK::Featured});
  if (!clauses.ok()) return clauses.failed();
  feature.clauses = clauses.take();
  return success(clauses.rest());
}

// "all" alone declares nothing: an identification, a specialization part
// or a conjugation follows it.
bool declared_something(const GeneralFeatureDecl& feature) noexcept {
  return feature.declaration || feature.conjugation || !feature.clauses.empty();
}

// Only looks ahead: the ";" or "{" stays unread for the body parser.
bool at_body(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  return at.starts_with(';') || at.starts_with('{');
}

// An absent value is a success at the unchanged input, so a caller that needs to know whether one
// was written has to look at feature.value afterwards.
ParseResult<NoValue> read_value_into(const ParseInput& input, GeneralFeatureDecl& feature) {
  auto value = parse_feature_value(input);
  if (value.ok()) {
    const ParseInput rest = value.rest();
    feature.value = value.take();
    return success(rest);
  }
  if (value.is_hard()) return value.failed();
  return success(input);
}

// The declaration and the kind's clauses after the kind keyword.
ParseResult<NoValue> read_feature_tail(const ParseInput& input, GeneralFeatureDecl& feature) {
  // Works in two stages: first the form with a declaration, then, for the kinds that have one, the
  // form made of ends only. Both start from the same position, since "connector a to b;" cannot be
  // told from a declaration named a until "to" is reached.
  const ParseInput start = skip_whitespace_and_comments(input);
  // The declared forms first, under rollback; the forms with ends only next.
  const auto declared = [&](const ParseInput& in) -> ParseResult<NoValue> {
    // Everything is read into this scratch object. The kind and the prefix still come from
    // `feature`, but none of its fields is written until the whole form has matched.
    GeneralFeatureDecl attempt;
    auto declaration = read_feature_declaration(in, attempt, true);
    if (!declaration.ok()) return declaration.failed();
    ParseInput rest = declaration.rest();
    switch (feature.kind) {
      case FK::Connector: {
        auto value = read_value_into(rest, attempt);
        if (!value.ok()) return value.failed();
        rest = value.rest();
        // A connector with a value has no ends in this form, so the ends are looked for only when
        // no value was read.
        if (!attempt.value) {
          const ParseInput next = skip_whitespace_and_comments(rest);
          if (next.starts_with('(')) {
            auto ends = read_end_list(next, attempt.ends, attempt.closing);
            if (!ends.ok()) return ends.failed();
            rest = ends.rest();
          } else if (matches_keyword(next.fragment, "from")) {
            // The pair goes into the scratch ends; a connector whose declaration is followed by
            // neither "(" nor "from" is accepted with no ends.
            auto ends = read_end_pair(next, "from", "to", attempt.ends);
            if (!ends.ok()) return ends.failed();
            rest = ends.rest();
          }
        }
        break;
      }
      case FK::Binding:
      case FK::Succession: {
        const bool binding = feature.kind == FK::Binding;
        const ParseInput next = skip_whitespace_and_comments(rest);
        // The ends are optional here as well: "binding b;" goes on with none, while "binding b of
        // x = y;" reads the pair x and y.
        if (matches_keyword(next.fragment, binding ? "of" : "first")) {
          auto ends = read_end_pair(next, binding ? "of" : "first", binding ? "=" : "then", attempt.ends);
          if (!ends.ok()) return ends.failed();
          rest = ends.rest();
        }
        break;
      }
      case FK::Flow:
      case FK::SuccessionFlow: {
        // The order is fixed: the value comes before the "of" payload and the "from" ... "to"
        // ends, each of which may be absent.
        auto value = read_value_into(rest, attempt);
        if (!value.ok()) return value.failed();
        auto flow = read_flow_payload_and_ends(value.rest(), attempt.payload, attempt.ends);
        if (!flow.ok()) return flow.failed();
        rest = flow.rest();
        break;
      }
      default: {
        auto value = read_value_into(rest, attempt);
        if (!value.ok()) return value.failed();
        rest = value.rest();
        break;
      }
    }
    // This test tells the two stages apart. In "connector a to b;" the declaration takes a as a
    // name and stops at "to", which begins no body, so the attempt is given up and a is read again
    // as an end.
    if (!at_body(rest)) return mismatch(skip_whitespace_and_comments(rest), ParseFailureKind::Literal);
    // Features other than connectors, bindings, successions and flows, and
    // features without a keyword, declare something.
    const bool ends_form = feature.kind == FK::Connector || feature.kind == FK::Binding ||
                           feature.kind == FK::Succession || feature.kind == FK::Flow ||
                           feature.kind == FK::SuccessionFlow || feature.kind == FK::Feature;
    // "step;" is refused, while "feature;" passes by its kind and "#m;" passes by its metadata. A
    // value alone does not count as a declaration, so "step = 1;" is refused too.
    if (!ends_form && !declared_something(attempt) && !(feature.kind == FK::None && !feature.prefix.metadata.empty())) {
      return mismatch(in, ParseFailureKind::Literal);
    }
    // The scratch fields are copied over only after all checks, so a failed attempt leaves nothing
    // behind for the second stage.
    feature.all_keyword = attempt.all_keyword;
    feature.declaration = std::move(attempt.declaration);
    feature.conjugation = attempt.conjugation;
    feature.clauses = std::move(attempt.clauses);
    feature.value = std::move(attempt.value);
    feature.payload = std::move(attempt.payload);
    feature.ends = std::move(attempt.ends);
    feature.closing = attempt.closing;
    return success(rest);
  };
  auto first = attempt_with_rollback(declared, start);
  // The failure is kept in `first`, because it is also the answer for the kinds without a form
  // made of ends only.
  if (first.ok()) return first;
  // The forms with ends only: `["all"] ["from"] a "to" b`, `["all"] ["of"] a
  // "=" b`, `["all"] ["first"] a "then" b`, `["all"] a "to" b`.
  ParseInput p = start;
  // "all" is read a second time, since the one found in the first stage was dropped with the
  // scratch object.
  if (auto all = parse_symbol(p, "all"); all.ok()) {
    feature.all_keyword = all.value();
    p = all.rest();
  }
  switch (feature.kind) {
    case FK::Connector: {
      // A list in parentheses was already tried in the first stage and has no other reading, so
      // that failure is returned.
      if (p.starts_with('(')) return first;
      const bool from = matches_keyword(p.fragment, "from");
      if (from) {
        auto word = parse_symbol(p, "from");
        // Here the leading word is recorded among the feature's keywords, not with the end. The
        // pair is then read with an empty first keyword, which gives the first end an empty
        // keyword span.
        feature.keywords.push_back(word.value());
        p = word.rest();
      }
      return read_end_pair(p, "", "to", feature.ends);
    }
    case FK::Binding:
    case FK::Succession: {
      const bool binding = feature.kind == FK::Binding;
      if (auto word = parse_symbol(p, binding ? "of" : "first"); word.ok()) {
        feature.keywords.push_back(word.value());
        p = word.rest();
      }
      // "binding a = b;" arrives here: the first stage took a as a name and stopped at "=". Now a
      // and b are read as the two ends.
      return read_end_pair(p, "", binding ? "=" : "then", feature.ends);
    }
    case FK::Flow:
    case FK::SuccessionFlow:
      return read_end_pair(p, "", "to", feature.ends);
    default:
      return first;
  }
}

// Reads a feature from left to right: visibility, "member", prefix words or "end" with its cross
// feature, metadata, kind word, tail and body. The kind word is optional, and without it the
// feature keeps the kind None.
ParseResult<Node<GeneralFeatureDecl>> read_general_feature(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (start.starts_with("/*")) return mismatch(start, ParseFailureKind::Literal);
  GeneralFeatureDecl feature;
  auto visibility = parse_optional_visibility(start);
  feature.visibility = visibility.value();
  ParseInput p = skip_whitespace_and_comments(visibility.rest());
  if (auto member = parse_symbol(p, "member"); member.ok()) {
    feature.member_keyword = member.value();
    p = member.rest();
  }
  // ["const"] "end" [cross feature], or the basic prefix words.
  {
    // Looks ahead on a copy of the cursor. In "const x" no "end" follows, so p has not moved and
    // "const" is read again below as an ordinary prefix word.
    ParseInput q = p;
    std::optional<Span> const_keyword;
    if (auto constant = parse_symbol(q, "const"); constant.ok()) {
      const_keyword = constant.value();
      q = constant.rest();
    }
    if (auto end = parse_symbol(q, "end"); end.ok()) {
      feature.prefix.words = KermlEndPrefix{end.value(), const_keyword};
      p = end.rest();
      // A cross feature: prefix words and a declaration before the kind
      // keyword, "#" metadata or the end's own declaration.
      auto cross = attempt_with_rollback(
          [](const ParseInput& in) -> ParseResult<Node<GeneralFeatureDecl>> {
            // Reads the cross feature into its own object, so an attempt that fails leaves the
            // outer feature as it was.
            GeneralFeatureDecl inner;
            auto words = read_basic_feature_prefix(in);
            inner.prefix.words = words.value();
            auto declaration = read_feature_declaration(words.rest(), inner, true);
            if (!declaration.ok()) return declaration.failed();
            const ParseInput rest = declaration.rest();
            // A cross feature needs at least one prefix word or a declared part; without this test
            // an end directly followed by its kind word would get an empty one.
            if (!declared_something(inner) && std::get<KermlPrefixWords>(inner.prefix.words).empty()) {
              return mismatch(in, ParseFailureKind::Literal);
            }
            const ParseInput next = skip_whitespace_and_comments(rest);
            // What follows decides whose declaration was read. In "end x feature y;" the word
            // "feature" makes x the cross feature; in "end x;" nothing of the sort follows, so the
            // attempt fails and x is read later as the end's own declaration.
            bool keyword_next = next.starts_with('#');
            // Comparing first words is enough, since the two-word kind "succession flow" begins
            // with a word that is a kind by itself.
            for (const FeatureWords& entry : feature_words) keyword_next = keyword_next || matches_keyword(next.fragment, entry.first);
            if (!keyword_next) return mismatch(in, ParseFailureKind::Literal);
            const ParseInput begin = skip_whitespace_and_comments(in);
            return success(rest, with_span(begin, rest, std::move(inner)));
          },
          p);
      if (cross.ok()) {
        p = cross.rest();
        feature.cross_feature = Box<Node<GeneralFeatureDecl>>(cross.take());
      }
    } else {
      auto words = read_basic_feature_prefix(p);
      feature.prefix.words = words.value();
      p = words.rest();
    }
  }
  p = skip_whitespace_and_comments(p);
  // The metadata stands between the prefix words and the kind word, so it has to be consumed
  // before the table is searched.
  while (p.starts_with('#')) {
    auto reference = parse_prefix_metadata(p);
    if (!reference.ok()) return reference.failed();
    p = skip_whitespace_and_comments(reference.rest());
    feature.prefix.metadata.push_back(reference.take());
  }
  for (const FeatureWords& entry : feature_words) {
    auto first = parse_symbol(p, entry.first);
    if (!first.ok()) continue;
    ParseInput rest = first.rest();
    std::vector<Span> words{first.value()};
    if (!entry.second.empty()) {
      auto second = parse_symbol(rest, entry.second);
      // rest is a local copy, so "succession s" falls back to the one-word row from the same
      // position.
      if (!second.ok()) continue;
      words.push_back(second.value());
      rest = second.rest();
    }
    feature.kind = entry.kind;
    feature.keywords = std::move(words);
    p = rest;
    break;
  }
  // "inv false x" records both words and sets negated; "inv true x" records the word but leaves
  // negated as it was, just as a bare "inv" does.
  if (feature.kind == FK::Inv) {
    if (auto truth = parse_symbol(p, "true"); truth.ok()) {
      feature.keywords.push_back(truth.value());
      p = truth.rest();
    } else if (auto falsity = parse_symbol(p, "false"); falsity.ok()) {
      feature.keywords.push_back(falsity.value());
      feature.negated = true;
      p = falsity.rest();
    }
  }
  if (feature.kind == FK::None && is_reserved_name(p) &&
      !starts_with_any_keyword(p.fragment, {"redefines", "subsets", "references", "crosses", "typed", "conjugates",
                                            "ordered", "nonunique", "default", "all", "chains", "inverse",
                                            "featured", "disjoint", "unions", "intersects", "differences"})) {
    // Without a kind word, a reserved word may only begin one of the clauses listed above. Another
    // one belongs to a different member and would otherwise be tried as a declaration.
    return mismatch(p, ParseFailureKind::Literal);
  }
  auto tail = read_feature_tail(p, feature);
  if (!tail.ok()) return tail.failed();
  p = tail.rest();
  // Expressions, booleans and invariants share the body parser that functions and predicates use;
  // the other kinds take parse_calc_body.
  const bool function_body = feature.kind == FK::Expr || feature.kind == FK::Bool || feature.kind == FK::Inv;
  auto body = function_body ? parse_calc_body_b(p) : parse_calc_body(p);
  if (!body.ok()) return body.failed();
  feature.body = body.take();
  const ParseInput end = body.rest();
  // A success that consumed nothing would leave a repeating caller at the same place, so it is
  // turned into a failure.
  if (end.offset == start.offset) return mismatch(start, ParseFailureKind::Other);
  return success(end, with_span(start, end, std::move(feature)));
}

}  // namespace

ParseResult<Node<GeneralTypeDecl>> parse_general_type(const ParseInput& input) {
  // The reader is passed as a template argument, so memoized is instantiated separately for it and
  // for the feature reader below.
  return memoized<read_general_type>(input);
}

ParseResult<Node<GeneralFeatureDecl>> parse_general_feature(const ParseInput& input) {
  return memoized<read_general_feature>(input);
}

}  // namespace velmar::sysml_parser
