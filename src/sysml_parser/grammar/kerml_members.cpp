// KerML feature members, their prefixes and relationship clauses, and the
// typed feature of calc and constraint bodies.

#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/grammar/bodies.hpp"
#include "velmar/sysml_parser/grammar/body.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/expression.hpp"
#include "velmar/sysml_parser/grammar/feature_clauses.hpp"
#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/grammar/structure.hpp"
#include "velmar/sysml_parser/grammar/kerml_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "keyword_list.hpp"

namespace velmar::sysml_parser {
namespace {

// Appends the clause entries read by a step to those read before; the first
// list read is taken whole instead of being moved entry by entry into a
// vector that grows for each.
void append_entries(std::vector<FeatureRelationshipEntry>& to, std::vector<FeatureRelationshipEntry>&& from) {
  // Each later call puts its entries behind those already held, so calling this once per parsing
  // step keeps the clauses in source order.
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The gate of `parse_kerml_feature`: text that starts with none of these words is refused before a
// node is built. A word added to the prefix or kind parsers has to be added here as well, or
// members that begin with it are not tried. "#" is no entry, so metadata references are reached
// only behind a word such as "abstract".
constexpr std::array<std::string_view, 18> member_gate_words = {
    "member", "public", "private",   "protected", "feature", "step", "expr",    "bool",     "in",
    "out",    "inout",  "composite", "const",     "derived", "var",  "portion", "abstract", "end"};
constexpr detail::KeywordList member_gate_list{member_gate_words};

// `parse_symbol` behind a test of the first byte: the prefix words are
// asked for at every member start, and most members begin with none of
// them.
ParseResult<Span> symbol_at(const ParseInput& input, std::string_view word) {
  // `word` must not be empty, because its first byte is read. The mismatch carries the untouched
  // input, so a caller can test several words from one cursor.
  if (!input.starts_with(word.front())) return mismatch(input, ParseFailureKind::Literal);
  return parse_symbol(input, word);
}

// One of two words (each a whole word, whitespace after it consumed).
template <class E>
std::optional<SpannedKeyword<E>> take_either(ParseInput& cursor, std::string_view first, E first_value,
                                             std::string_view second, E second_value) {
  // At most one word is taken, and `cursor` moves only on a match. At "composite portion x" the
  // result is `first_value`, and "portion" stays unread.
  for (const auto& [word, value] : {std::pair{first, first_value}, std::pair{second, second_value}}) {
    if (auto taken = symbol_at(cursor, word); taken.ok()) {
      cursor = taken.rest();
      return SpannedKeyword<E>{value, taken.value()};
    }
  }
  return std::nullopt;
}

// Looks without consuming. These are the four words `parse_kerml_feature_kind` reads, so the two
// lists have to change together: a kind known only there would make the metadata and end
// declarations in front of it fail.
bool kind_keyword_ahead(std::string_view t) noexcept {
  return matches_keyword(t, "feature") || matches_keyword(t, "step") || matches_keyword(t, "expr") ||
         matches_keyword(t, "bool");
}

// "#" metadata references followed by a kind keyword (under rollback).
ParseResult<std::vector<Node<PrefixMetadata>>> kerml_prefix_metadata(const ParseInput& input) {
  auto list = parse_prefix_metadata_list(input);
  // An empty list is a mismatch too, so success means at least one reference. In "abstract #M
  // feature x" the reference is kept and "feature" is left for the kind parser; in "abstract #M x"
  // the caller's cursor stays before "#".
  if (list.value().empty() || !kind_keyword_ahead(list.rest().fragment))
    return mismatch(input, ParseFailureKind::Other);
  return list;
}

// A required gap, then the rest; a mismatch without blanks.
ParseResult<NoValue> gap_after(const ParseInput& input, std::size_t length) {
  // `length` is the byte length of the word the caller has matched at `input`, such as 6 for
  // "chains"; a wrong number would look for the gap inside or behind the word.
  return whitespace1(input.advanced(length));
}

// A name list: one name, then further names after ",".
ParseResult<std::vector<QualifiedNameRef>> name_list(const ParseInput& input, bool allow_dot) {
  auto first = parse_qualified_name(input, QualifiedNameOptions{.allow_dot = allow_dot});
  if (!first.ok()) return first.failed();
  // `allow_dot` has to reach the first name and the later ones alike: the first takes it as an
  // option, the others through the choice of list parser.
  auto more = allow_dot ? parse_separated_list_b(first.rest()) : parse_separated_list(first.rest());
  if (!more.ok()) return more.failed();
  std::vector<QualifiedNameRef> names;
  names.reserve(1 + more.value().size());
  names.push_back(first.value());
  for (const QualifiedNameRef& name : more.value()) names.push_back(name);
  return success(more.rest(), std::move(names));
}

// One clause of `parse_kerml_relationship_clauses` at `at`, whose first
// word has been recognised.
ParseResult<FeatureRelationshipClause> relationship_clause(const ParseInput& at) {
  using C = FeatureRelationshipClause;
  // `t` and `at` stay at the clause word while `names_at` moves on to the names, so the span
  // covers the whole clause. For "inverse of a.b", 7 bytes and a gap are passed, then "of" and its
  // gap; `names_at` stands at "a.b" and the span still begins at "inverse".
  const std::string_view t = at.fragment;
  C clause;
  ParseInput names_at = at;
  bool single = false;
  bool allow_dot = true;
  // Reads `literal` and the gap after it at `p`.
  const auto literal_gap = [](const ParseInput& p, std::string_view literal) -> ParseResult<NoValue> {
    // The blank demanded after the literal is what makes it a whole word: "ofx" starts with "of"
    // but fails at the gap.
    if (!p.starts_with(literal)) return mismatch(p, ParseFailureKind::Literal);
    return whitespace1(p.advanced(literal.size()));
  };
  if (matches_keyword(t, "chains")) {
    auto gap = gap_after(at, 6);
    if (!gap.ok()) return gap.failed();
    clause.kind = C::Kind::Chaining;
    names_at = gap.rest();
    single = true;
  } else if (matches_keyword(t, "inverse")) {
    auto gap = gap_after(at, 7);
    if (!gap.ok()) return gap.failed();
    auto of = literal_gap(gap.rest(), "of");
    if (!of.ok()) return of.failed();
    clause.kind = C::Kind::Inverting;
    names_at = of.rest();
    single = true;
  } else if (matches_keyword(t, "featured")) {
    auto gap = gap_after(at, 8);
    if (!gap.ok()) return gap.failed();
    auto by = literal_gap(gap.rest(), "by");
    if (!by.ok()) return by.failed();
    clause.kind = C::Kind::Featuring;
    names_at = by.rest();
    allow_dot = false;
  } else if (matches_keyword(t, "disjoint")) {
    auto gap = gap_after(at, 8);
    if (!gap.ok()) return gap.failed();
    auto from = literal_gap(gap.rest(), "from");
    if (!from.ok()) return from.failed();
    clause.kind = C::Kind::TypeList;
    clause.list_kind = C::TypeListKind::Disjoining;
    names_at = from.rest();
  } else {
    struct ListWord {
      std::string_view word;
      C::TypeListKind kind;
    };
    static constexpr ListWord words[] = {{"unions", C::TypeListKind::Unioning},
                                         {"intersects", C::TypeListKind::Intersecting},
                                         {"differences", C::TypeListKind::Differencing}};
    const ListWord* found = nullptr;
    for (const ListWord& w : words) {
      if (matches_keyword(t, w.word)) found = &w;
    }
    // `relationship_clause_ahead` lets seven words through: four have a branch above and three are
    // in this table. A null here therefore means the text was not checked first, or that the two
    // places no longer agree.
    if (found == nullptr) return mismatch(at, ParseFailureKind::Literal);
    auto gap = gap_after(at, found->word.size());
    if (!gap.ok()) return gap.failed();
    clause.kind = C::Kind::TypeList;
    clause.list_kind = found->kind;
    names_at = gap.rest();
  }
  // "chains" and "inverse of" take exactly one name, which may be dotted. In "chains a.b, c" the
  // clause ends after "a.b" and the comma is left unread.
  if (single) {
    auto name = parse_qualified_name(names_at, QualifiedNameOptions{.allow_dot = true});
    if (!name.ok()) return name.failed();
    clause.names.push_back(name.value());
    clause.span = span_between(at, name.rest());
    return success(name.rest(), std::move(clause));
  }
  auto names = name_list(names_at, allow_dot);
  if (!names.ok()) return names.failed();
  clause.names = names.take();
  clause.span = span_between(at, names.rest());
  return success(names.rest(), std::move(clause));
}

bool relationship_clause_ahead(std::string_view t) noexcept {
  // The shortest words, "chains" and "unions", have six letters, so a shorter remainder cannot
  // match.
  if (t.size() < 6) return false;
  for (const std::string_view word :
       {std::string_view("chains"), std::string_view("inverse"), std::string_view("featured"),
        std::string_view("unions"), std::string_view("intersects"), std::string_view("differences"),
        std::string_view("disjoint")}) {
    if (matches_keyword(t, word)) return true;
  }
  return false;
}

// The words that open a clause of the declaration: a member that starts
// with one of them declares no name.
constexpr std::array<std::string_view, 17> kerml_clause_words = {
    "typed",  "subsets",    "references",  "crosses",  "redefines", "chains",     "inverse",
    "featured", "unions",   "intersects",  "differences", "disjoint", "conjugates", "ordered",
    "nonordered", "unique", "nonunique"};

// The words of the other feature-level members: a prefix followed by one
// of them is not a feature member.
constexpr std::array<std::string_view, 5> element_words = {"connector", "binding", "succession", "flow", "inv"};
constexpr detail::KeywordList element_list{element_words};
// In KerML, the type and classifier words: "abstract class;" is a class
// without a name, not a feature named "class".
constexpr std::array<std::string_view, 12> kerml_type_words = {
    "class",    "struct",      "assoc",    "association", "behavior",   "function",
    "predicate", "interaction", "datatype", "metaclass",   "classifier", "type"};
constexpr detail::KeywordList kerml_type_list{kerml_type_words};

// The identification of a KerML member (step 11): an optional short name,
// then a name unless ":", "[", "{", "=", ";" or a clause word follows (or,
// after a short name, "~").
ParseResult<Identification> kerml_identification(const ParseInput& input) {
  // Both parts may be missing: "<s> x" fills both, "<s> : T" only the short name, and ": T" leaves
  // the identification empty and still succeeds.
  Identification identification;
  ParseInput p = skip_whitespace_and_comments(input);
  if (p.starts_with('<')) {
    auto short_name = parse_short_name(p);
    if (!short_name.ok()) return short_name.failed();
    identification.short_name = short_name.value();
    p = short_name.rest();
  }
  const ParseInput q = skip_whitespace_and_comments(p);
  // The test on ":" also covers ":>" and ":>>". After "<s>" a "~" is left for
  // `parse_kerml_conjugation_target`, so "<s> ~T" has a short name and no name. The result is `p`,
  // not `q`, so blanks looked past are not consumed.
  const bool no_name = q.starts_with(':') || q.starts_with('[') || q.starts_with('{') || q.starts_with(';') ||
                       q.starts_with('=') || (identification.short_name && q.starts_with('~')) ||
                       starts_with_any_keyword(q.fragment, kerml_clause_words);
  if (no_name) return success(p, std::move(identification));
  auto name = parse_name(q);
  // Text that is neither one of the stops nor a name fails here, and with it the whole member in
  // `parse_kerml_member`.
  if (!name.ok()) return name.failed();
  identification.name = name.value();
  return success(name.rest(), std::move(identification));
}

}  // namespace

// Takes the words in one fixed order: direction, derived, abstract, composite or portion, var or
// const. Each is optional and the rule succeeds with none, so a caller has to test `empty()`
// itself. A word out of order ends the prefix: "derived abstract x" gives both words, while
// "abstract derived x" gives only abstract and leaves "derived" unread.
ParseResult<KermlPrefixWords> parse_kerml_prefix_words(const ParseInput& input) {
  KermlPrefixWords words;
  auto direction = parse_direction_keyword(input);
  words.direction = direction.value();
  ParseInput cursor = direction.rest();
  if (auto derived = symbol_at(cursor, "derived"); derived.ok()) {
    words.derived = derived.value();
    cursor = derived.rest();
  }
  if (auto abstract = symbol_at(cursor, "abstract"); abstract.ok()) {
    words.abstract = abstract.value();
    cursor = abstract.rest();
  }
  words.composition =
      take_either(cursor, "composite", KermlComposition::Composite, "portion", KermlComposition::Portion);
  words.variability = take_either(cursor, "var", KermlVariability::Var, "const", KermlVariability::Const);
  return success(cursor, words);
}

// Yields one of two forms, the end prefix or the ordinary words, with metadata behind either.
// "const" can begin both, so it is read ahead first and decided by whether "end" follows.
ParseResult<KermlFeaturePrefix> parse_kerml_feature_prefix(const ParseInput& input) {
  KermlFeaturePrefix prefix;
  ParseInput cursor = input;
  std::optional<Span> const_keyword;
  ParseInput after_const = input;
  if (auto word = symbol_at(input, "const"); word.ok()) {
    const_keyword = word.value();
    after_const = word.rest();
  }
  if (auto end = symbol_at(after_const, "end"); end.ok()) {
    prefix.words = KermlEndPrefix{end.value(), const_keyword};
    cursor = end.rest();
  } else {
    // Starts again from `input`, not from `after_const`: in "const x" the word read ahead must be
    // read once more as the variability, or it would be lost.
    auto words = parse_kerml_prefix_words(input);
    prefix.words = words.value();
    cursor = words.rest();
  }
  if (cursor.starts_with('#')) {
    // When no kind word follows the references, nothing is taken and the prefix still succeeds,
    // with `cursor` before "#".
    auto metadata = attempt_with_rollback(kerml_prefix_metadata, cursor);
    if (metadata.ok()) {
      prefix.metadata = metadata.take();
      cursor = metadata.rest();
    }
  }
  return success(cursor, std::move(prefix));
}

ParseResult<std::optional<SpannedKeyword<KermlFeatureKind>>> parse_kerml_feature_kind(const ParseInput& input) {
  for (const auto& [word, kind] : {std::pair{std::string_view("feature"), KermlFeatureKind::Feature},
                                   std::pair{std::string_view("step"), KermlFeatureKind::Step},
                                   std::pair{std::string_view("expr"), KermlFeatureKind::Expr},
                                   std::pair{std::string_view("bool"), KermlFeatureKind::Bool}}) {
    if (auto taken = symbol_at(input, word); taken.ok()) {
      return success(taken.rest(), std::optional<SpannedKeyword<KermlFeatureKind>>(
                                       SpannedKeyword<KermlFeatureKind>{kind, taken.value()}));
    }
  }
  // No kind word is a success with an empty value and the input unread, not a mismatch; the caller
  // decides whether a kind is needed.
  return ParseResult<std::optional<SpannedKeyword<KermlFeatureKind>>>(input, std::nullopt);
}

// Reads what may stand between "end" and the kind word. In "end a [1] feature b : T;" it takes the
// name a and the multiplicity [1] and stops before "feature", while b is read later as the
// member's own name.
ParseResult<Node<KermlFeatureDecl>> parse_kerml_feature_declaration(const ParseInput& input) {
  return attempt_with_rollback(
      [](const ParseInput& in) -> ParseResult<Node<KermlFeatureDecl>> {
        KermlFeatureDecl decl;
        const ParseInput start = skip_whitespace_and_comments(in);
        auto words = parse_kerml_prefix_words(start);
        decl.words = words.value();
        ParseInput p = words.rest();
        // `last` moves only when a part has really been read, while `p` follows each step. The
        // span and the returned position use `last`, so they end at the final part even if an
        // empty properties step has moved `p`.
        ParseInput last = p;
        // A clause word ("all", "ordered") is no name: the general feature
        // grammar reads that declaration.
        if (starts_with_declaration_clause_word(p)) return mismatch(in, ParseFailureKind::Literal);
        // A "[" here means a declaration without a name; otherwise a name is required.
        if (!p.starts_with('[')) {
          auto name = parse_name(p);
          if (!name.ok()) return name.failed();
          decl.name = name.value();
          p = name.rest();
          last = p;
        }
        auto multiplicity = parse_multiplicity(p);
        // Three outcomes are told apart: a hard failure ends the rule, success fills the field,
        // and a plain mismatch means the part is absent and `p` stays where it is.
        if (multiplicity.is_hard()) return multiplicity.failed();
        if (multiplicity.ok()) {
          p = multiplicity.rest();
          last = p;
          decl.multiplicity = multiplicity.take();
        }
        auto properties = parse_multiplicity_properties(MultiplicityProperties{}, p);
        decl.multiplicity_properties = properties.value();
        if (!decl.multiplicity_properties.empty()) last = properties.rest();
        p = properties.rest();
        auto subsetting = parse_subsetting_clause(p, true);
        if (subsetting.is_hard()) return subsetting.failed();
        if (subsetting.ok()) {
          p = subsetting.rest();
          last = p;
          decl.subsetting = subsetting.take();
        }
        // Reached with nothing read when "[" stood in the name's place but gave no multiplicity;
        // an empty declaration must not count as a success.
        if (decl.words.empty() && !decl.name && !decl.multiplicity && decl.multiplicity_properties.empty() &&
            !decl.subsetting) {
          return mismatch(in, ParseFailureKind::Other);
        }
        // The kind word is what tells this form from a plain end member. In "end a : T;" none
        // follows, so the rule is undone and `parse_kerml_member` reads a as the member's name.
        if (!kind_keyword_ahead(skip_whitespace_and_comments(last).fragment)) {
          return mismatch(in, ParseFailureKind::Literal);
        }
        return success(last, with_span(in, last, std::move(decl)));
      },
      input);
}

ParseResult<MultiplicityAndRelationships> parse_kerml_multiplicity_and_relationships(const ParseInput& input) {
  MultiplicityAndRelationships result;
  ParseInput p = input;
  // Both steps work on the shared `p` and `result` and return a value only to stop the parse. Here
  // a plain mismatch is no failure, as the multiplicity may come later.
  const auto multiplicity_step = [&]() -> std::optional<Failed> {
    auto multiplicity = parse_multiplicity(p);
    if (multiplicity.is_hard()) return multiplicity.failed();
    if (multiplicity.ok()) {
      p = multiplicity.rest();
      result.multiplicity = multiplicity.take();
    }
    return std::nullopt;
  };
  // Unlike the multiplicity step, this one passes on every failure, not only hard ones.
  const auto relationships_step = [&]() -> std::optional<Failed> {
    auto entries = parse_feature_relationships_b(p, false);
    if (!entries.ok()) return entries.failed();
    p = entries.rest();
    append_entries(result.relationships, std::move(entries.value()));
    return std::nullopt;
  };
  if (auto failed = multiplicity_step()) return *failed;
  if (auto failed = relationships_step()) return *failed;
  // A multiplicity may stand before or after the clauses, but one already read is not replaced.
  // For ": T [2] ordered :> b" the first try finds nothing, ": T" is read, this try takes [2],
  // then come "ordered" and ":> b", which is appended behind ": T".
  if (!result.multiplicity) {
    if (auto failed = multiplicity_step()) return *failed;
  }
  auto properties = parse_multiplicity_properties(result.properties, p);
  result.properties = properties.value();
  p = properties.rest();
  if (auto failed = relationships_step()) return *failed;
  // A last try for input in which neither has turned up so far. Once "ordered" has been read, a
  // "[2]" behind it stays unread.
  if (!result.multiplicity && result.properties.empty()) {
    if (auto failed = multiplicity_step()) return *failed;
    auto more = parse_multiplicity_properties(result.properties, p);
    result.properties = more.value();
    p = more.rest();
  }
  return success(p, std::move(result));
}

// Collects clauses until no clause word follows; none at all gives an empty vector. Repeated
// clauses are kept one by one in source order. Each round consumes at least its clause word, so
// the loop ends.
ParseResult<std::vector<FeatureRelationshipClause>> parse_kerml_relationship_clauses(const ParseInput& input) {
  std::vector<FeatureRelationshipClause> clauses;
  ParseInput cursor = input;
  for (;;) {
    const ParseInput at = skip_whitespace_and_comments(cursor);
    if (!relationship_clause_ahead(at.fragment)) break;
    auto clause = relationship_clause(at);
    // The clause word has been seen, so a broken clause fails the whole list instead of ending it:
    // "unions ;" is not passed over.
    if (!clause.ok()) return clause.failed();
    cursor = clause.rest();
    clauses.push_back(clause.take());
  }
  // `cursor` stands right behind the last clause; the blanks skipped to look for another one are
  // left unread.
  return success(cursor, std::move(clauses));
}

// Accepts "~T" and "conjugates T" with the same result except for the form, which is told from the
// first byte at `at`. The span runs from the operator to the end of the type name.
ParseResult<ConjugationTarget> parse_kerml_conjugation_target(const ParseInput& input) {
  const ParseInput at = skip_whitespace_and_comments(input);
  auto op = parse_conjugates_operator(at);
  if (!op.ok()) return op.failed();
  auto type = parse_plain_qualified_name(skip_whitespace_and_comments(op.rest()));
  if (!type.ok()) return type.failed();
  return success(type.rest(), ConjugationTarget{type.value(), span_between(at, type.rest()),
                                                  at.starts_with('~') ? ConjugationForm::Tilde : ConjugationForm::Keyword});
}

// Reads the parts in a fixed order, each step starting where the one before ended. For "abstract
// feature x : T [2];" the prefix holds abstract, the kind is Feature, the name is x, ": T" becomes
// a relationship, [2] the multiplicity, and the body step gets ";". Several refusals come only
// after words have been consumed, so callers run it under rollback, as `parse_kerml_feature` does.
ParseResult<Node<KermlMemberDecl>> parse_kerml_member(const ParseInput& input) {
  // Built in its node: a member is large, and every move of it counts.
  Node<KermlMemberDecl> node;
  KermlMemberDecl& member = node.payload;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  member.visibility = visibility.value();
  ParseInput p = visibility.rest();
  if (auto keyword = steps::take_literal_then_blanks(p, "member")) member.member_keyword = keyword;
  p = skip_whitespace_and_comments(p);
  auto prefix = parse_kerml_feature_prefix(p);
  member.prefix = prefix.take();
  p = prefix.rest();
  if (member.prefix.is_end()) {
    auto declaration = parse_kerml_feature_declaration(p);
    if (declaration.ok()) {
      p = skip_whitespace_and_comments(declaration.rest());
      member.end_declaration = Box<Node<KermlFeatureDecl>>(declaration.take());
    }
  }
  auto kind = parse_kerml_feature_kind(p);
  member.kind = kind.value();
  p = kind.rest();
  // Null exactly for the end form of the prefix. A visibility alone does not make a feature
  // member: "public x;" has no kind, no "member", no prefix word and no metadata, and is refused
  // here.
  const auto* words = std::get_if<KermlPrefixWords>(&member.prefix.words);
  if (!member.kind && !member.member_keyword && !member.prefix.is_end() && (words == nullptr || words->empty()) &&
      member.prefix.metadata.empty()) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  // This test and the two below apply only without a kind word, since the prefix words are shared
  // with other members. "abstract flow f;" has its "abstract" read by now and must still be given
  // up, or "flow" would be taken for the feature's name.
  if (!member.kind && element_list.starts(p.fragment)) return mismatch(input, ParseFailureKind::Literal);
  if (!member.kind && p.context->dialect() == Dialect::KerML && kerml_type_list.starts(p.fragment)) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  // In SysML a usage keyword after the prefix words begins a usage.
  if (!member.kind && p.context->dialect() == Dialect::SysML && starts_with_usage_keyword(p)) {
    return mismatch(input, ParseFailureKind::Literal);
  }
  if (auto all = steps::take_literal_then_blanks(p, "all")) member.all_keyword = all;

  p = skip_whitespace_and_comments(p);
  // A redefinition in the name's place is read first and becomes the first relationship.
  if (p.starts_with(":>>") || matches_keyword(p.fragment, "redefines")) {
    auto redefined = parse_redefines_clause(p);
    if (redefined.is_hard()) return redefined.failed();
    if (redefined.ok()) {
      p = redefined.rest();
      member.relationships.emplace_back().value.emplace<FeatureRelationship>(redefined.take());
    }
  }
  // Only the redefinition above can have filled the list by now, so an empty list means that a
  // name may follow. For "feature :>> a;" this step is skipped and the member has neither name nor
  // short name.
  if (member.relationships.empty()) {
    auto identification = kerml_identification(p);
    if (!identification.ok()) return identification.failed();
    member.short_name = identification.value().short_name;
    member.name = identification.value().name;
    p = identification.rest();
  }
  auto declaration = parse_kerml_multiplicity_and_relationships(p);
  if (!declaration.ok()) return declaration.failed();
  member.multiplicity = std::move(declaration.value().multiplicity);
  member.multiplicity_properties = declaration.value().properties;
  append_entries(member.relationships, std::move(declaration.value().relationships));
  p = declaration.rest();
  // Conjugation is an alternative to the ordinary clauses: "feature x ~T;" gets here with no
  // relationship and no multiplicity, while after "x : T" or "x [2]" it is not tried.
  if (member.relationships.empty() && !member.multiplicity) {
    auto conjugation = parse_kerml_conjugation_target(p);
    if (conjugation.is_hard()) return conjugation.failed();
    if (conjugation.ok()) {
      member.conjugation = conjugation.value();
      p = conjugation.rest();
    }
  }
  // Succeeds with an empty list when no clause is there, so any failure is a malformed clause and
  // ends the member.
  auto clauses = parse_kerml_relationship_clauses(p);
  if (!clauses.ok()) return clauses.failed();
  member.kerml_relationships = clauses.take();
  p = clauses.rest();
  auto value = parse_feature_value(p);
  if (value.is_hard()) return value.failed();
  if (value.ok()) {
    p = value.rest();
    member.value = value.take();
  }
  // "expr" and "bool" members take their body through a different parser from all others,
  // including members without a kind word.
  const bool expression_kind =
      member.kind && (member.kind->value == KermlFeatureKind::Expr || member.kind->value == KermlFeatureKind::Bool);
  auto body = expression_kind ? parse_calc_body_b(p) : parse_calc_body(p);
  if (!body.ok()) return body.failed();
  member.body = body.take();
  const ParseInput rest = body.rest();
  // The span starts at `input`, before the blanks and comments skipped to reach `start`.
  node.span = span_between(input, rest);
  return success(rest, std::move(node));
}

// Tests the first word past blanks before anything is built, then runs the full rule from `input`.
// Passing the gate promises nothing: "public x;" passes because of "public" and is refused inside
// `parse_kerml_member`.
ParseResult<Node<KermlMemberDecl>> parse_kerml_feature(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  if (!member_gate_list.starts(p.fragment)) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_kerml_member, input);
}

ParseResult<Node<KermlMemberDecl>> kerml_feature_as_member(const ParseInput& input) {
  return parse_kerml_feature(input);
}

// Reads the short form without prefix or kind word, such as "x : T [2] :>> y = 1;". Only the name
// and the closing semicolon body are required. It does not undo a partial read itself;
// `try_typed_feature` wraps it for that.
ParseResult<Node<FeatureMemberDecl>> parse_typed_feature(const ParseInput& input) {
  FeatureMemberDecl feature;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  feature.visibility = visibility.value();
  auto name = parse_name(visibility.rest());
  if (!name.ok()) return name.failed();
  feature.identification.name = name.value();
  auto multiplicity = parse_optional_multiplicity(name.rest());
  if (!multiplicity.ok()) return multiplicity.failed();
  FeatureSpecializationPart& part = feature.specialization;
  part.multiplicity = multiplicity.take();
  ParseInput p = multiplicity.rest();
  auto typing = parse_typing_clause(p);
  if (!typing.ok()) return typing.failed();
  if (typing.value()) {
    // Copied first, because the clause that holds the span is moved into the node on the next
    // line.
    const Span span = typing.value()->span;
    part.typing = Node<TypingClause>{std::move(*typing.value()), span};
  }
  p = typing.rest();
  // The multiplicity may stand on either side of the type, but once: "x [2] : T" and "x : T [2]"
  // give the same part, while in "x [2] : T [3]" the second one is left unread.
  if (!part.multiplicity) {
    auto second = parse_optional_multiplicity(p);
    if (!second.ok()) return second.failed();
    part.multiplicity = second.take();
    p = second.rest();
  }
  auto redefinitions = parse_redefinition_clause(p);
  if (!redefinitions.ok()) return redefinitions.failed();
  part.redefines = redefinitions.take();
  p = redefinitions.rest();
  // Set by a redefinition alone; a type or a multiplicity leaves it false.
  part.any_clause = part.redefines.has_value();
  auto value = parse_feature_value(p);
  if (value.is_hard()) return value.failed();
  if (value.ok()) {
    p = value.rest();
    feature.value = value.take();
  }
  auto semicolon = parse_semicolon_body<AttributeBodyElement>(p);
  if (!semicolon.ok()) return semicolon.failed();
  feature.body = semicolon.take();
  const ParseInput rest = semicolon.rest();
  return success(rest, with_span(input, rest, std::move(feature)));
}

// Cheap tests on the first word behind the visibility, made before the rollback run. The
// visibility is read here only to look past it, and `parse_typed_feature` reads it again from
// `input`.
ParseResult<Node<FeatureMemberDecl>> try_typed_feature(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  const ParseInput q = skip_whitespace_and_comments(parse_optional_visibility(p).rest());
  // The test for empty input has to come first, because `byte(0)` needs a byte to read. A quote is
  // accepted since a name may be written in quotes.
  if (q.empty() || !(q.starts_with('\'') || is_name_start(q.byte(0))))
    return mismatch(input, ParseFailureKind::Identifier);
  // A SysML word that begins a member of its own is no name here: "port;",
  // "requirement;", "return ;" are that member, read by the general grammar.
  if (q.context->dialect() == Dialect::SysML && starts_with_member_leading_word(q)) {
    return mismatch(input, ParseFailureKind::Identifier);
  }
  // In KerML "all" begins a declaration the general feature grammar reads
  // ("all :>> a;").
  if (q.context->dialect() == Dialect::KerML && matches_keyword(q.fragment, "all")) {
    return mismatch(input, ParseFailureKind::Identifier);
  }
  return attempt_with_rollback(parse_typed_feature, input);
}

}  // namespace velmar::sysml_parser
