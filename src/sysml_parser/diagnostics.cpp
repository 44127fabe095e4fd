/*
 * Builds diagnostics from parse failures and brace counts, then thins out the resulting list.
 * Constructors fill in position, code and quoted text; the list functions take the vector by
 * value, drop findings that repeat or follow from others, and return the rest. They share one
 * stable sort and one ranking of codes, which decides which finding survives when several sit at
 * the same position. The cascade step compares neighbours, so it relies on its input being in
 * document order. At the end, strict_parse_error tells whether something remains that counts as an
 * error.
 */
#include "velmar/sysml_parser/diagnostics.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include "text_util.hpp"
#include "velmar/sysml_parser/detectors.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::sysml_parser {
namespace {

// Codes that name a concrete mistake. They get the highest priority, so at an equal position they
// displace general "expected ..." findings during deduplication. Adding a code here changes which
// finding is kept.
constexpr std::array<std::string_view, 21> rank5_codes = {
    codes::missing_semicolon,
    codes::invalid_identifier,
    codes::missing_closing_brace,
    codes::missing_type_reference,
    codes::invalid_typing_operator,
    codes::unexpected_closing_brace,
    codes::missing_body_or_semicolon,
    codes::malformed_annotation_head,
    codes::invalid_bracket_expression,
    codes::end_feature_invalid_prefix,
    codes::recovery_cascade_suppressed,
    codes::unexpected_keyword_in_scope,
    codes::bare_comma_in_feature_value,
    codes::unsupported_annotation_syntax,
    codes::invalid_qualified_name_separator,
    codes::missing_expression_after_operator,
    codes::unrecognized_declaration_in_scope,
    codes::invalid_requirement_short_name_syntax,
    codes::invalid_bare_identifier_in_state_body,
    codes::invalid_bare_identifier_in_action_body,
    codes::verify_requirement_expects_declaration,
};

bool is_recovered_code(std::string_view code) noexcept { return code.size() >= 10 && code.starts_with("recovered_"); }

// Lets an absent value sort behind every present one, so findings without a position end up last.
template <class T>
T or_max(const std::optional<T>& v) noexcept {
  return v ? *v : std::numeric_limits<T>::max();
}

// Compares the optionals themselves, so two absent values are equal.
bool same_position(const ParseDiagnostic& a, const ParseDiagnostic& b) noexcept {
  return a.offset == b.offset && a.line == b.line && a.column == b.column;
}

// Sorts stably by precomputed keys and moves each diagnostic once, instead
// of moving the (large) records inside the sort.
template <bool WithColumnAndRank>
void stable_sort_diagnostics(std::vector<ParseDiagnostic>& diagnostics) {
  struct Key {
    std::uint64_t offset;
    std::uint32_t line;
    std::uint64_t column;
    std::uint8_t rank;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(diagnostics.size());
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const ParseDiagnostic& d = diagnostics[i];
    // Without column and rank both fields are constant, and the stable sort then leaves findings
    // with equal offset and line in their input order.
    keys.push_back(Key{or_max(d.offset), or_max(d.line), WithColumnAndRank ? or_max(d.column) : 0,
                       WithColumnAndRank ? parse_diagnostic_priority(d) : std::uint8_t{0}, i});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    // The greater rank goes first, unlike the ascending position fields.
    // deduplicate_parse_diagnostics depends on this, because it keeps the first of each repeated
    // group.
    return a.rank > b.rank;
  });
  bool sorted = true;
  // If every key is still at its own index, the order was already right and no record needs to be
  // moved.
  for (std::size_t i = 0; i < keys.size() && sorted; ++i) sorted = keys[i].index == i;
  if (sorted) return;
  std::vector<ParseDiagnostic> out;
  out.reserve(diagnostics.size());
  // Each index occurs exactly once, so no record is read after it has been moved from.
  for (const Key& key : keys) out.push_back(std::move(diagnostics[key.index]));
  diagnostics = std::move(out);
}

constexpr std::string_view root_wide_blanks = " \t\n\f\r";

std::string_view first_non_wide_blank(std::string_view text) noexcept {
  const std::size_t i = text.find_first_not_of(root_wide_blanks);
  return i == std::string_view::npos ? std::string_view{} : text.substr(i);
}

// Sets the position only; the length stays with the caller, since it depends on what is being
// marked.
void place_at(ParseDiagnostic& d, const ParseInput& at) {
  d.offset = at.offset;
  d.line = at.line;
  d.column = column_of_input(at);
}

// Leaves position and length unset, because a finding carries only texts. The caller adds them.
ParseDiagnostic from_finding(const SyntaxFinding& finding) {
  ParseDiagnostic d;
  d.message = finding.message;
  d.code = finding.code;
  d.expected = finding.expected;
  d.hint = finding.hint;
  return d;
}

// The failure-kind table.
std::pair<std::string_view, std::string_view> kind_code_and_message(ParseFailureKind kind) noexcept {
  // There is no default label, so a compiler can warn when a new kind is not handled. Other leaves
  // the switch and gets the general message below.
  switch (kind) {
    case ParseFailureKind::Literal:
      return {codes::expected_keyword, "expected a specific keyword or punctuation token"};
    case ParseFailureKind::Alternative:
      return {codes::expected_alt,
              "expected a package member (e.g. part, port, attribute, action, requirement, import)"};
    case ParseFailureKind::Repetition:
    case ParseFailureKind::SeparatedList:
      return {codes::expected_list, "expected a complete body member; check for a missing name, type, or terminator"};
    case ParseFailureKind::Terminator:
      return {codes::expected_terminator, "expected terminator"};
    case ParseFailureKind::Identifier:
      return {codes::expected_identifier, "expected identifier"};
    case ParseFailureKind::Number:
      return {codes::expected_number, "expected number"};
    case ParseFailureKind::Whitespace:
      return {codes::expected_whitespace, "expected whitespace"};
    case ParseFailureKind::EndOfInput:
      return {codes::unexpected_eof, "unexpected end of input"};
    case ParseFailureKind::CharacterRun:
      return {codes::expected_token, "expected token"};
    case ParseFailureKind::Other:
      break;
  }
  return {codes::parse_error, "syntax did not match any known grammar rule here"};
}

}  // namespace

ParseDiagnostic with_diagnostic_code(ParseDiagnostic diagnostic, std::string_view code) {
  diagnostic.code = std::string(code);
  return diagnostic;
}

// Searches the input and never the output, so a replacement that contains the byte is not replaced
// again: "axb" with 'x' and "xx" gives "axxb".
std::string escape_byte(std::string_view text, char byte, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(byte); at != std::string_view::npos; at = text.find(byte, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + 1;
  }
  out.append(text.substr(from));
  return out;
}

// Ranks run from 5 for a concrete mistake through 3 for other or absent codes and 2 for recovery
// notes to 1 for the two vaguest expectations. The list is searched first, so a code in it keeps
// rank 5 whatever its spelling.
std::uint8_t parse_diagnostic_priority(const ParseDiagnostic& diagnostic) noexcept {
  if (!diagnostic.code) return 3;
  const std::string_view code = *diagnostic.code;
  if (std::find(rank5_codes.begin(), rank5_codes.end(), code) != rank5_codes.end()) return 5;
  if (is_recovered_code(code)) return 2;
  if (code == codes::expected_end_of_input || code == codes::expected_keyword) return 1;
  return 3;
}

// Gives the same order as stable_sort_diagnostics<true>; a change to one has to be made in the
// other as well.
bool diagnostic_priority_order(const ParseDiagnostic& a, const ParseDiagnostic& b) noexcept {
  if (or_max(a.offset) != or_max(b.offset)) return or_max(a.offset) < or_max(b.offset);
  if (or_max(a.line) != or_max(b.line)) return or_max(a.line) < or_max(b.line);
  if (or_max(a.column) != or_max(b.column)) return or_max(a.column) < or_max(b.column);
  return parse_diagnostic_priority(a) > parse_diagnostic_priority(b);
}

// The counterpart of stable_sort_diagnostics<false>: column and rank are ignored.
bool diagnostic_position_order(const ParseDiagnostic& a, const ParseDiagnostic& b) noexcept {
  if (or_max(a.offset) != or_max(b.offset)) return or_max(a.offset) < or_max(b.offset);
  return or_max(a.line) < or_max(b.line);
}

// The text is decoded and trimmed for display, but cut is the number of raw bytes before trimming.
// It therefore suits a length in the source, while the size of the text does not.
Snippet first_line_snippet(std::string_view text) {
  std::size_t line_end = detail::find_line_break(text);
  if (line_end == std::string_view::npos) line_end = text.size();
  const std::size_t cut = detail::cut_on_char_boundary(text.substr(0, line_end), 40);
  const std::string decoded = detail::decode_utf8_lossy(text.substr(0, cut));
  return Snippet{std::string(detail::trim_unicode_whitespace_end(decoded)), cut};
}

// Prefers the most concrete explanation: first a name that starts with a digit, then a stray '}',
// and only then the general message for the failure kind. The expected argument is used only in
// that last case.
ParseDiagnostic diagnostic_from_failure(const ParseFailure& failure, std::optional<std::string_view> expected) {
  const ParseInput& p = failure.position;
  if (const auto name = find_digit_leading_name(p.fragment)) {
    // Moves the position from the failure to the name itself, so in "part 3wheel;" the marker
    // starts at the 3 and not at `part`.
    const ParseInput at = name->offset <= p.size() ? p.advanced(name->offset) : p;
    ParseDiagnostic d = from_finding(invalid_identifier_texts(name->text));
    place_at(d, at);
    d.length = std::max<std::uint64_t>(1, name->text.size());
    Snippet snippet = first_line_snippet(at.fragment);
    if (!snippet.text.empty()) d.found = std::move(snippet.text);
    d.advisory = false;
    d.category = 0;
    return d;
  }
  if (first_non_wide_blank(p.fragment).starts_with('}')) return unexpected_closing_brace_diagnostic(p);
  const auto [code, message] = kind_code_and_message(failure.kind);
  ParseDiagnostic d;
  place_at(d, p);
  d.message = std::string(message);
  d.code = std::string(code);
  if (expected) d.expected = std::string(*expected);
  Snippet snippet = first_line_snippet(p.fragment);
  // The snippet can be empty at the end of the input or of a line; the lower bound of 1 keeps the
  // marked range from being empty.
  d.length = std::max<std::uint64_t>(1, snippet.cut_length);
  if (!snippet.text.empty()) d.found = std::move(snippet.text);
  d.advisory = false;
  d.category = 0;
  return d;
}

ParseDiagnostic unexpected_closing_brace_diagnostic(const ParseInput& input) {
  ParseDiagnostic d;
  place_at(d, input);
  d.length = 1;
  d.message = "unexpected closing '}'";
  d.code = std::string(codes::unexpected_closing_brace);
  d.expected = "valid declaration or end of current body";
  d.found = "}";
  d.hint = "Remove this '}' or add the missing opening '{' before it.";
  d.advisory = false;
  d.category = 0;
  return d;
}

std::pair<std::uint32_t, std::uint64_t> count_line_column(std::string_view text, std::uint64_t offset) noexcept {
  const std::string_view before = text.substr(0, std::min<std::uint64_t>(offset, text.size()));
  const auto lines = static_cast<std::uint32_t>(1 + std::count(before.begin(), before.end(), '\n'));
  const std::size_t nl = before.rfind('\n');
  const std::uint64_t column = nl == std::string_view::npos ? offset + 1 : offset - nl;
  return {lines, column};
}

// Points just past the last byte, where the brace would have to be added. There is no text at that
// place, so found stays unset.
ParseDiagnostic missing_closing_brace_diagnostic(std::string_view text) {
  ParseDiagnostic d;
  d.offset = text.size();
  const auto [line, column] = count_line_column(text, text.size());
  d.line = line;
  d.column = column;
  d.length = 1;
  d.message = "missing closing '}'";
  d.code = std::string(codes::missing_closing_brace);
  d.expected = "'}'";
  d.hint = "Add '}' to close the open body.";
  d.category = 0;
  return d;
}

// Reports only if the scan counted more closing than opening braces. The last '}' is blamed, as
// the counts alone do not tell which one is surplus.
std::optional<ParseDiagnostic> unexpected_closing_brace_at_eof(std::string_view text, const BraceScan& scan) {
  if (!scan.last_closing_brace || scan.open_count >= scan.close_count) return std::nullopt;
  ParseDiagnostic d;
  d.offset = *scan.last_closing_brace;
  const auto [line, column] = count_line_column(text, *scan.last_closing_brace);
  d.line = line;
  d.column = column;
  d.length = 1;
  d.message = "unexpected closing '}' at end of file";
  d.code = std::string(codes::unexpected_closing_brace);
  d.expected = "end of file or valid declaration";
  d.found = "}";
  d.hint = "Remove this extra '}' or add the missing opening '{' earlier in the file.";
  d.category = 0;
  return d;
}

// Reduces the words that can open a package to the one name "package", so "standard library
// package P" gives "package" too. The returned views refer to string literals and stay valid after
// text is gone.
std::optional<std::string_view> root_package_keyword(std::string_view text) noexcept {
  const std::string_view t = first_non_wide_blank(text);
  for (const std::string_view word : {std::string_view("package"), std::string_view("library"),
                                      std::string_view("standard")}) {
    if (matches_keyword(t, word)) return std::string_view("package");
  }
  if (matches_keyword(t, "namespace")) return std::string_view("namespace");
  return std::nullopt;
}

ParseDiagnostic recovered_root_body_diagnostic(const ParseInput& input, std::string_view keyword) {
  ParseDiagnostic d;
  place_at(d, input);
  d.message = detail::format_text("could not parse {} body; skipped to next root element", {keyword});
  d.code = std::string(codes::recovered_root_body);
  d.expected = detail::format_text("valid {} body", {keyword});
  d.hint = "Fix the first syntax error in this body; later root-level diagnostics may be cascades.";
  Snippet snippet = first_line_snippet(input.fragment);
  d.length = std::max<std::uint64_t>(1, snippet.cut_length);
  if (!snippet.text.empty()) d.found = std::move(snippet.text);
  d.advisory = false;
  d.category = 0;
  return d;
}

// Keeps only the missing-brace findings with the greatest offset and removes stray-brace findings
// that are already explained. With missing braces at 120 and 300, only the one at 300 stays.
std::vector<ParseDiagnostic> filter_brace_diagnostics(std::vector<ParseDiagnostic> diagnostics) {
  // A stray "}" is dropped only where another kind of finding on its line
  // already explains it (some finding there quotes text with both braces);
  // an unexpected-brace finding never explains itself away.
  std::optional<std::uint64_t> largest_missing;
  std::unordered_set<std::uint32_t> lines_quoting_both_braces;
  std::unordered_set<std::uint32_t> lines_with_other_codes;
  bool any_unexpected = false;
  for (const ParseDiagnostic& d : diagnostics) {
    if (d.code == codes::missing_closing_brace && d.offset) {
      largest_missing = std::max(largest_missing.value_or(0), *d.offset);
    }
    if (d.code == codes::unexpected_closing_brace) {
      any_unexpected = true;
    } else if (d.line) {
      lines_with_other_codes.insert(*d.line);
    }
    // One finding may enter its line in both sets, so a single other finding that quotes something
    // like "part p { }" is enough to explain a stray brace there.
    if (d.line && d.found && d.found->find('{') != std::string::npos && d.found->find('}') != std::string::npos) {
      lines_quoting_both_braces.insert(*d.line);
    }
  }
  if (!largest_missing && !any_unexpected) return diagnostics;
  const auto explained = [&](std::uint32_t line) {
    return lines_with_other_codes.contains(line) && lines_quoting_both_braces.contains(line);
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    ParseDiagnostic& d = diagnostics[i];
    if (d.code == codes::unexpected_closing_brace && d.line && explained(*d.line)) continue;
    // Compares optionals, so a missing-brace finding without an offset is dropped as well once
    // another one has an offset.
    if (d.code == codes::missing_closing_brace && largest_missing && d.offset != largest_missing) continue;
    // Compacts in place: kept never exceeds i, so only slots already examined are overwritten. The
    // test avoids moving a record onto itself.
    if (kept != i) diagnostics[kept] = std::move(d);
    ++kept;
  }
  diagnostics.resize(kept);
  return diagnostics;
}

// Sorts, then walks runs of equal position and drops a finding that repeats the found text or the
// code of one kept earlier in the run. Two findings that quote the same text at one place thus
// shrink to the higher ranked one, even if their codes differ.
std::vector<ParseDiagnostic> deduplicate_parse_diagnostics(std::vector<ParseDiagnostic> diagnostics) {
  stable_sort_diagnostics<true>(diagnostics);
  // Within a run of equal position the list is in descending rank, so every
  // kept finding of the run outranks or ties the next one: a repeat of any
  // kept found text or code in the run is dropped.
  std::vector<ParseDiagnostic> kept;
  kept.reserve(diagnostics.size());
  std::size_t run_start = 0;
  std::unordered_set<std::string> run_found;
  std::unordered_set<std::string> run_codes;
  // Absence is treated as a value of its own: after one finding without found text, a second one
  // at the same position is a repeat.
  bool run_found_absent = false;
  bool run_code_absent = false;
  for (ParseDiagnostic& d : diagnostics) {
    if (kept.size() == run_start || !same_position(kept[run_start], d)) {
      run_start = kept.size();
      run_found.clear();
      run_codes.clear();
      run_found_absent = false;
      run_code_absent = false;
    }
    const bool same_found = d.found ? run_found.contains(*d.found) : run_found_absent;
    const bool same_code = d.code ? run_codes.contains(*d.code) : run_code_absent;
    if (kept.size() > run_start && (same_found || same_code)) continue;
    // The sets take copies, and they must do so before d is moved into kept below.
    if (d.found) {
      run_found.insert(*d.found);
    } else {
      run_found_absent = true;
    }
    if (d.code) {
      run_codes.insert(*d.code);
    } else {
      run_code_absent = true;
    }
    kept.push_back(std::move(d));
  }
  stable_sort_diagnostics<false>(kept);
  return kept;
}

namespace {

// Names the group in which a finding can be part of a cascade. All recovered codes form one group
// whatever their ending; without a value the finding never belongs to one.
std::optional<std::string_view> cascade_kind(const ParseDiagnostic& d) noexcept {
  if (!d.code) return std::nullopt;
  if (*d.code == codes::missing_semicolon) return codes::missing_semicolon;
  if (*d.code == codes::missing_body_or_semicolon) return codes::missing_body_or_semicolon;
  if (is_recovered_code(*d.code)) return std::string_view("recovered");
  return std::nullopt;
}

}  // namespace

// Replaces a run by its first finding and one advisory summary: three findings become the head and
// "suppressed 2 cascading ...". A run of one passes through unchanged. The records in run are left
// moved from or stale, so the caller has to clear it.
void suppress_cascade_group(std::vector<ParseDiagnostic>& run, std::vector<ParseDiagnostic>& out) {
  if (run.empty()) return;
  if (run.size() == 1) {
    out.push_back(std::move(run.front()));
    return;
  }
  ParseDiagnostic head = std::move(run.front());
  head.cascade = false;
  const std::size_t count = run.size() - 1;
  std::optional<ParseDiagnostic> summary;
  // The summary borrows the head's position. If any part of that is absent, the followers are
  // dropped without a summary.
  if (head.offset && head.line && head.column) {
    ParseDiagnostic s;
    s.offset = head.offset;
    s.line = head.line;
    s.column = head.column;
    s.length = head.length && *head.length != 0 ? *head.length : 1;
    const std::string number = std::to_string(count);
    s.message = detail::format_text("suppressed {} cascading {} diagnostic{} after earlier recovery errors",
                                    {number, cascade_kind(head).value_or(""), count == 1 ? "" : "s"});
    s.code = std::string(codes::recovery_cascade_suppressed);
    s.expected = "fix the first syntax error in this body";
    s.found = head.found;
    s.hint = "Fix the earliest diagnostic in this body first; later syntax errors may be cascades.";
    s.advisory = true;
    s.category = 0;
    summary = std::move(s);
  }
  // The head is moved only now, because the summary above reads its position and found text.
  out.push_back(std::move(head));
  if (summary) out.push_back(std::move(*summary));
}

// Collects neighbouring findings of one kind into runs and condenses each run. A finding that
// cannot be part of a cascade closes the current run, so findings on either side of it are never
// merged.
std::vector<ParseDiagnostic> suppress_recovery_cascades(std::vector<ParseDiagnostic> diagnostics) {
  std::vector<ParseDiagnostic> out;
  out.reserve(diagnostics.size());
  std::vector<ParseDiagnostic> run;
  auto flush = [&] {
    suppress_cascade_group(run, out);
    run.clear();
  };
  for (ParseDiagnostic& d : diagnostics) {
    const auto kind = cascade_kind(d);
    if (!kind) {
      flush();
      out.push_back(std::move(d));
      continue;
    }
    if (run.empty()) {
      run.push_back(std::move(d));
      continue;
    }
    const ParseDiagnostic& last = run.back();
    const std::uint32_t limit = last.line ? (*last.line > UINT32_MAX - 50 ? UINT32_MAX : *last.line + 50) : 0;
    if (cascade_kind(last) == kind && last.line && d.line && *d.line <= limit) {
      run.push_back(std::move(d));
    } else {
      flush();
      run.push_back(std::move(d));
    }
  }
  flush();
  // A summary has the offset and line of its head, and the stable sort keeps it directly behind
  // that head.
  stable_sort_diagnostics<false>(out);
  return out;
}

// An advisory finding with a category other than 0 still counts as an error.
bool is_tolerated_diagnostic(const ParseDiagnostic& diagnostic) noexcept {
  return diagnostic.advisory == true && (!diagnostic.category || *diagnostic.category == 0);
}

// Returns null for an empty list or one that holds only tolerated findings. The pointer refers
// into the vector and is valid only while that is left unchanged.
const ParseDiagnostic* strict_parse_error(const std::vector<ParseDiagnostic>& diagnostics) noexcept {
  for (const ParseDiagnostic& diagnostic : diagnostics) {
    if (!is_tolerated_diagnostic(diagnostic)) return &diagnostic;
  }
  return nullptr;
}

// The offset counts from the start of the document, while the fragment starts at input.offset:
// with 100 there, offset 104 reads from byte 4. Offsets before the fragment read from its start,
// those behind it give an empty string.
std::string text_at_absolute_offset(const ParseInput& input, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t relative = offset >= input.offset ? offset - input.offset : 0;
  return detail::decode_utf8_lossy(input.fragment.substr(std::min<std::uint64_t>(relative, input.size()), length));
}

}  // namespace velmar::sysml_parser
