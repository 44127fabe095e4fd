/*
 * Reads the head of a definition, from its visibility up to the point where its body starts, and
 * leaves the body unread. A table maps a kind keyword to the rules for its header, and
 * parse_definition_header applies such rules step by step, each step starting at the rest of the
 * previous one. The specialization at the end has two paths: an operator followed by a list of
 * names, or a looser ":" clause that is cut out up to ";" or "{" and searched for something
 * usable. Text in that clause which could not be used does not fail the header; it is recorded in
 * the result and noted as a reported piece.
 */
#include "grammar/word_steps.hpp"
#include "velmar/sysml_parser/grammar/definition_header.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "velmar/sysml_parser/grammar/usage_prefix.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/recovery.hpp"
#include "reported_pieces.hpp"

namespace velmar::sysml_parser {
namespace {


// Further targets after the first, each introduced by ","; stops before the
// first "," that is not followed by a qualified name.
ParseResult<std::vector<RecordNumber>> further_targets(const ParseInput& input, std::vector<RecordNumber> targets) {
  // The cursor moves only after a name has been read, so a trailing comma is left for the caller.
  // For ", B, ;" after a first target A, the result is A and B, and the rest starts right after B.
  // Names are kept in written order, repeats included.
  ParseInput cursor = input;
  for (;;) {
    const ParseInput comma = skip_whitespace_and_comments(cursor);
    if (!comma.starts_with(',')) break;
    auto name = parse_plain_qualified_name(skip_whitespace_and_comments(comma.advanced(1)));
    // A hard failure in a name discards the targets gathered so far, while a soft one just ends
    // the list.
    if (name.is_hard()) return name.failed();
    if (!name.ok()) break;
    targets.push_back(name.value().record);
    cursor = name.rest();
  }
  return success(cursor, std::move(targets));
}

std::size_t find_ignoring_ascii_case(std::string_view text, std::string_view word) noexcept {
  // The casts matter: std::tolower is undefined for negative values other than EOF, which a plain
  // char can hold for non-ASCII bytes.
  const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

bool only_blanks(std::string_view text) noexcept {
  // Empty text counts as blank, so an operator written right after the ":" leaves nothing to
  // report.
  return std::all_of(text.begin(), text.end(), [](char c) { return is_wide_blank(static_cast<unsigned char>(c)); });
}

// Whether the list read from the ":" clause at `colon` ends where the
// clause text ends (only blanks and notes after it).
bool clause_ends_at(const ParseInput& list_end, const ParseInput& colon, std::string_view clause) noexcept {
  // Reaching the stop point or going past it both count as the end, hence >= and not ==.
  return skip_whitespace_and_comments(list_end).offset >= colon.offset + clause.size();
}

// The ":" clause: the targets after a ":>" or "specializes" written inside
// it, else its single ":" target; the rest is always the clause's stop point.
ParseResult<SpecializationPart> colon_clause(const ParseInput& colon) {
  // The clause runs to the first stop that the scan finds for ";" or "{", and each return below
  // resumes there. This function therefore succeeds whatever the clause holds: failed reads, hard
  // ones included, only affect `list` and `ignored_text`.
  const StopScan scan = scan_until_stop_char(colon, ";{");
  const std::string_view clause = scan.scanned;
  SpecializationPart part;
  part.form = SpecializationPart::Form::Colon;
  part.colon_clause = span_between(colon, colon.advanced(clause.size()));

  std::size_t found = clause.find(":>");
  std::size_t operator_length = 2;
  // "specializes" has 11 letters, so a shorter clause cannot contain it. ":>" is looked for first
  // and wins even if the word stands earlier in the clause.
  if (found == std::string_view::npos && clause.size() >= 11) {
    found = find_ignoring_ascii_case(clause, "specializes");
    operator_length = 11;
  }
  // `found` is at least 1 here, which the `found - 1` below relies on: the clause starts with ":",
  // and parse_specialization_part sends text starting with ":>" elsewhere. For ": Kind :> Base {"
  // `found` is 7, the list is read from 9 characters after the colon, and " Kind " is the skipped
  // text that sets `ignored_text`.
  if (found != std::string_view::npos) {
    auto list = attempt_with_rollback(
        [&](const ParseInput& after) -> ParseResult<std::vector<RecordNumber>> {
          auto first = parse_plain_qualified_name(skip_whitespace_and_comments(after));
          if (!first.ok()) return first.failed();
          return further_targets(first.rest(), {first.value().record});
        },
        colon.advanced(found + operator_length));
    if (list.ok()) {
      // The text between ":" and the operator is not read.
      part.ignored_text = !only_blanks(clause.substr(1, found - 1)) || !clause_ends_at(list.rest(), colon, clause);
      SpecializationList targets{list.take(), span_between(colon, scan.stop), true, false, false};
      // Copied out first, because `targets` is moved from in the next statement.
      const Span span = targets.span;
      part.list = Node<SpecializationList>{std::move(targets), span};
      return success(scan.stop, std::move(part));
    }
  }
  // Also reached when an operator was found but no name could be read after it. The read starts
  // again at the colon, so for ": A :> ;" the target is A and the leftover ":>" sets
  // `ignored_text`.
  auto single = attempt_with_rollback(parse_colon_specialization, colon);
  if (single.ok()) {
    part.ignored_text = !clause_ends_at(single.rest(), colon, clause);
    SpecializationList targets{
        {single.value().target}, span_between(colon, scan.stop), false, single.value().conjugated, false};
    const Span span = targets.span;
    part.list = Node<SpecializationList>{std::move(targets), span};
  } else {
    // Nothing was readable: `list` stays empty, but `colon_clause` still tells where the text is.
    part.ignored_text = true;
  }
  return success(scan.stop, std::move(part));
}

// The array size has to be kept in step with the rows. A row is found by its first keyword alone,
// so "use case" is listed under "use" and has "case" as its second keyword, apart from the row for
// plain "case".
const std::array<std::pair<std::string_view, DefinitionHeaderConfig>, 22> configs = {{
    {"action", {"action", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"allocation", {"allocation", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"analysis", {"analysis", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"calc", {"calc", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"case", {"case", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"connection", {"connection", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, true}},
    {"constraint", {"constraint", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"enum", {"enum", std::nullopt, std::nullopt, AbstractMode::None, false, false}},
    {"flow", {"flow", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"individual", {"individual", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, false, false}},
    {"interface", {"interface", std::nullopt, "connect", AbstractMode::AbstractOrVariation, true, false}},
    {"item", {"item", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"metadata", {"metadata", std::nullopt, std::nullopt, AbstractMode::Abstract, false, false}},
    {"occurrence", {"occurrence", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"port", {"port", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, false, false}},
    {"rendering", {"rendering", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"requirement", {"requirement", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"state", {"state", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"use", {"use", "case", std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"verification", {"verification", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"view", {"view", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
    {"viewpoint", {"viewpoint", std::nullopt, std::nullopt, AbstractMode::AbstractOrVariation, true, false}},
}};

}  // namespace

std::optional<DefinitionHeaderConfig> definition_header_config(std::string_view kind_keyword) noexcept {
  for (const auto& [keyword, config] : configs) {
    // The match is exact, including case. An unknown word gives no config rather than a default
    // one.
    if (keyword == kind_keyword) return config;
  }
  return std::nullopt;
}

ParseResult<AbstractPrefix> parse_abstract_or_variation(const ParseInput& input, AbstractMode mode) {
  // Nothing is consumed, so a prefix word stays in the text. With the "enum" config, "abstract
  // enum def E" then fails at the kind keyword, which finds "abstract" in its place.
  if (mode == AbstractMode::None) return success(input, AbstractPrefix{});
  // Asked before every definition; most begin with neither word.
  if (!input.starts_with('a') && !input.starts_with('v')) return success(input, AbstractPrefix{});
  // Three outcomes: no value when the word is not there, so the next word can be tried; a failure
  // when the word is there without a blank after it, as in "abstract;"; otherwise the prefix, with
  // the rest past the blanks.
  const auto read = [&](std::string_view keyword,
                        AbstractOrVariation value) -> std::optional<ParseResult<AbstractPrefix>> {
    auto word = tag_with_span(keyword, input);
    if (!word.ok()) return std::nullopt;
    auto blanks = whitespace1(word.rest());
    if (!blanks.ok()) return ParseResult<AbstractPrefix>(blanks.failed());
    return success(blanks.rest(), AbstractPrefix{value, word.value()});
  };
  if (auto abstract = read("abstract", AbstractOrVariation::Abstract)) return std::move(*abstract);
  // In the Abstract mode "variation" is treated like any other text and left unread.
  if (mode == AbstractMode::AbstractOrVariation) {
    if (auto variation = read("variation", AbstractOrVariation::Variation)) return std::move(*variation);
  }
  return success(input, AbstractPrefix{});
}

ParseResult<ColonSpecialization> parse_colon_specialization(const ParseInput& input) {
  if (!input.starts_with(':')) return mismatch(input, ParseFailureKind::Literal);
  ParseInput p = skip_whitespace_and_comments(input.advanced(1));
  ColonSpecialization result;
  // Blanks and notes may stand on both sides of "~", so ": ~ P" and ":~P" give the same conjugated
  // target.
  if (p.starts_with('~')) {
    result.conjugated = true;
    p = skip_whitespace_and_comments(p.advanced(1));
  }
  auto name = parse_plain_qualified_name(p);
  if (!name.ok()) return name.failed();
  result.target = name.value().record;
  // The rest is right after the name, with no check of what follows. colon_clause makes that check
  // itself through clause_ends_at.
  return success(name.rest(), result);
}

ParseResult<std::optional<Node<SpecializationList>>> parse_specialization_list(const ParseInput& input) {
  using Result = ParseResult<std::optional<Node<SpecializationList>>>;
  const ParseInput at = skip_whitespace_and_comments(input);
  auto op = parse_specializes_operator(at);
  if (op.is_hard()) return op.failed();
  // No list is a success with an empty value. The rest is `input` and not `at`, so even the
  // skipped blanks are given back.
  if (!op.ok()) return Result(input, std::nullopt);
  auto first = parse_plain_qualified_name(skip_whitespace_and_comments(op.rest()));
  if (first.is_hard()) return first.failed();
  // An operator without a name after it is given back too, and whoever reads on from the rest
  // meets the operator again.
  if (!first.ok()) return Result(input, std::nullopt);
  auto targets = further_targets(first.rest(), {first.value().record});
  if (!targets.ok()) return targets.failed();
  const ParseInput rest = targets.rest();
  const bool keyword_form = op.value() == OperatorNotation::Keyword;
  // The span starts at `input`, so a caller that does not want leading blanks in it has to skip
  // them first, as parse_specialization_part does.
  SpecializationList list{targets.take(), span_between(input, rest), true, false, keyword_form};
  const Span span = list.span;
  return Result(rest, Node<SpecializationList>{std::move(list), span});
}

ParseResult<SpecializationPart> parse_specialization_part(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  // This test has to come before the one for a single ":", since ":>" starts with a colon as well
  // and would otherwise go to colon_clause.
  if (p.starts_with(":>") || matches_keyword(p.fragment, "specializes")) {
    auto list = parse_specialization_list(p);
    if (!list.ok()) return list.failed();
    SpecializationPart part;
    // Set even if the list comes back empty, so the form tells which path was taken, not that
    // targets were found.
    part.form = SpecializationPart::Form::List;
    part.list = list.take();
    return success(list.rest(), std::move(part));
  }
  if (p.starts_with(':')) return colon_clause(p);
  return success(p, SpecializationPart{});
}

ParseResult<DefinitionHeader> parse_definition_header(const ParseInput& input, const DefinitionHeaderConfig& config) {
  DefinitionHeader header;
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  if (!visibility.ok()) return visibility.failed();
  header.visibility = visibility.value().visibility;
  header.visibility_span = visibility.value().span;
  ParseInput p = visibility.rest();

  auto prefix = parse_abstract_or_variation(p, config.abstract_mode);
  // The one failure parse_abstract_or_variation can return is a missing blank after the word, so
  // it is reported as such from the start of the prefix.
  if (!prefix.ok()) return mismatch(p, ParseFailureKind::Whitespace);
  header.abstract_or_variation = prefix.value().value;
  header.abstract_span = prefix.value().span;
  p = prefix.rest();

  if (config.individual_allowed) {
    // A soft failure means that the word is absent. A config whose own kind keyword is
    // "individual" must not allow this step, or the word would be used up here and the kind read
    // would meet "def".
    if (auto individual = steps::literal_then_blanks(p, "individual"); individual.ok()) {
      header.individual = true;
      p = individual.rest();
    } else if (individual.is_hard()) {
      return individual.failed();
    }
  }

  // Every definition takes "#" metadata before its kind keyword.
  {
    while (p.starts_with('#')) {
      auto reference = parse_prefix_metadata(p);
      if (!reference.ok()) return reference.failed();
      p = skip_whitespace_and_comments(reference.rest());
      header.prefix_metadata.push_back(reference.take());
    }
  }

  auto kind = steps::literal_then_blanks(p, config.kind_keyword);
  if (!kind.ok()) return kind.failed();
  p = kind.rest();
  if (config.second_keyword) {
    auto second = steps::literal_then_blanks(p, *config.second_keyword);
    if (!second.ok()) return second.failed();
    p = second.rest();
  }
  // p is not moved past "def", so a refusal further down is reported at that word.
  auto def = steps::literal_then_blanks(p, "def");
  if (!def.ok()) return def.failed();

  auto identification = parse_identification(def.rest());
  if (!identification.ok()) return identification.failed();
  header.identification = identification.take();

  auto specialization = parse_specialization_part(identification.rest());
  if (!specialization.ok()) return specialization.failed();
  SpecializationPart part = specialization.take();
  // Only the ":" form is searched, as it can hold text that was never parsed. With the "interface"
  // config, a clause such as ": A connect B" refuses the whole header. The span's offset is used
  // as an index into the full text of the context, not into `input`.
  if (config.refused_word && part.form == SpecializationPart::Form::Colon && part.colon_clause) {
    const Span& clause = *part.colon_clause;
    const std::string_view text = input.context->text().substr(clause.offset, clause.len);
    if (contains_word(text, *config.refused_word)) return mismatch(p, ParseFailureKind::Other);
  }
  // Comes after the refusal check, so a refused header notes no piece. The whole clause is
  // recorded, even if part of it gave a target.
  if (part.ignored_text) {
    header.ignored_clause = part.colon_clause;
    detail::note_reported_piece();
  }
  header.specialization = std::move(part.list);
  return success(specialization.rest(), std::move(header));
}

}  // namespace velmar::sysml_parser
