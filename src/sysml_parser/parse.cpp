#include "velmar/sysml_parser/parse.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <string>

#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/packages.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/passes.hpp"
#include "velmar/sysml_parser/recovery.hpp"
#include "reported_pieces.hpp"
#include "stray_recovery.hpp"
#include "text_util.hpp"

namespace velmar::sysml_parser {
namespace {

thread_local std::uint64_t stray_parses = 0;

std::string_view skip_root_blanks(std::string_view text) noexcept {
  const std::size_t i = text.find_first_not_of(" \t\n\f\r");
  return i == std::string_view::npos ? std::string_view{} : text.substr(i);
}

bool has_code(const std::vector<ParseDiagnostic>& diagnostics, std::string_view code) {
  return std::any_of(diagnostics.begin(), diagnostics.end(), [&](const ParseDiagnostic& d) { return d.code == code; });
}

// Whether the text starts with package, namespace, library or standard as a word.
bool starts_with_package_word(std::string_view text) noexcept {
  for (const std::string_view word : {std::string_view("package"), std::string_view("namespace"),
                                      std::string_view("library"), std::string_view("standard")}) {
    if (matches_keyword(text, word)) return true;
  }
  return false;
}

ParseDiagnostic nesting_too_deep_diagnostic(std::string_view text, std::uint64_t offset) {
  ParseDiagnostic d;
  d.offset = offset;
  const auto [line, column] = count_line_column(text, offset);
  d.line = line;
  d.column = column;
  d.length = 1;
  d.message = "model nesting exceeds the supported limit of " + std::to_string(max_nesting_depth);
  d.code = std::string(codes::nesting_too_deep);
  d.hint = "Split deeply nested declarations into packages or definitions referenced by name.";
  d.category = 0;
  return d;
}

// The text with the inside of every too-deep block blanked out (line breaks
// kept, so that offsets, lines and columns stay those of the document).
std::string blank_deep_blocks(std::string_view text, const std::vector<DeepBlock>& blocks) {
  std::string out(text);
  for (const DeepBlock& block : blocks) {
    const std::size_t end = block.close ? *block.close : out.size();
    for (std::size_t i = block.open + 1; i < end; ++i) {
      if (out[i] != '\n' && out[i] != '\r') out[i] = ' ';
    }
  }
  return out;
}

ParseDiagnostic unterminated_diagnostic(ParseContext& context, const UnterminatedLexeme& open) {
  struct Texts {
    std::string_view message, expected, hint;
    std::uint64_t length;
  };
  const Texts texts = [&] {
    switch (open.kind) {
      case OpenLexeme::Comment:
        return Texts{"unterminated comment", "*/", "Close the comment with */.", 2};
      case OpenLexeme::String:
        return Texts{"unterminated string", "\"", "Close the string with a double quote.", 1};
      case OpenLexeme::QuotedName:
        break;
    }
    return Texts{"unterminated quoted name", "'", "Close the name with a single quote; write \\' for a quote inside it.",
                 1};
  }();
  const ParseInput at = context.input_at(open.at);
  ParseDiagnostic d;
  d.offset = at.offset;
  d.line = at.line;
  d.column = column_of_input(at);
  d.length = texts.length;
  d.message = std::string(texts.message);
  d.code = std::string(codes::expected_terminator);
  d.expected = std::string(texts.expected);
  Snippet snippet = first_line_snippet(at.fragment);
  if (!snippet.text.empty()) d.found = std::move(snippet.text);
  d.hint = std::string(texts.hint);
  d.advisory = false;
  d.category = 0;
  return d;
}

// Whether a finding is a consequence of the text ending inside a comment,
// string or quoted name: it lies at or after the opening, or it is a generic
// refusal on the same line before it (the statement that never ends).
bool follows_from_unterminated(const ParseDiagnostic& d, const ParseDiagnostic& unterminated) {
  if (!d.offset || *d.offset >= *unterminated.offset) return true;
  if (d.line != unterminated.line || !d.code) return false;
  const std::string_view code = *d.code;
  for (const std::string_view generic :
       {codes::expected_keyword, codes::expected_alt, codes::expected_list, codes::expected_terminator,
        codes::expected_identifier, codes::expected_token, codes::unexpected_eof, codes::parse_error,
        codes::missing_semicolon, codes::missing_body_or_semicolon}) {
    if (code == generic) return true;
  }
  return code.starts_with("recovered_");
}

RecoveryRecord record_from_diagnostic(const ParseDiagnostic& d, std::string_view fallback_code) {
  RecoveryRecord record;
  record.message = d.message;
  record.code = d.code ? *d.code : std::string(fallback_code);
  record.expected = d.expected;
  record.found = d.found;
  record.hint = d.hint;
  record.category = d.category;
  return record;
}

Node<RootElement> recovered_root(const ParseInput& start, const ParseInput& end, RecoveryRecord record) {
  Node<PackageBodyElement> element =
      with_span(start, end, PackageBodyElement{Box<RecoveredMember>(with_span(start, end, std::move(record)))});
  return with_span(start, end, RootElement{Box<Node<PackageBodyElement>>(std::move(element))});
}

// The "missing closing '}'" finding at the end of the text, with its line
// and column from the context's table.
ParseDiagnostic missing_closing_brace_at_end(ParseContext& context) {
  ParseDiagnostic d = missing_closing_brace_diagnostic(std::string_view{});
  const ParseInput end = context.input_at(context.text().size());
  d.offset = end.offset;
  d.line = end.line;
  d.column = column_of_input(end);
  return d;
}

ParseDiagnostic expected_end_of_input_diagnostic(const ParseInput& at) {
  ParseDiagnostic d;
  d.offset = at.offset;
  d.line = at.line;
  d.column = column_of_input(at);
  Snippet snippet = first_line_snippet(at.fragment);
  d.length = std::max<std::uint64_t>(1, snippet.cut_length);
  if (!snippet.text.empty()) d.found = std::move(snippet.text);
  d.message = "expected end of input";
  d.code = std::string(codes::expected_end_of_input);
  d.advisory = false;
  d.category = 0;
  return d;
}

// The finding where the cap on root findings stopped the parse: the end
// finding of the text that was not parsed, saying why.
ParseDiagnostic findings_capped_diagnostic(const ParseInput& at, std::size_t cap) {
  ParseDiagnostic d = expected_end_of_input_diagnostic(at);
  d.message = "stopped after " + std::to_string(cap) +
              " syntax errors in this file; the rest of the file was not checked";
  d.hint = "Fix the errors above and check again to see the findings of the rest of the file.";
  return d;
}

// The root namespace as a body kind: the scope text and member words of
// the findings of stray text between root elements.
const BodyKind& root_namespace_kind() noexcept {
  // No member words: stray text never begins with one, and a reserved word
  // it begins with is reported as such.
  static const BodyKind kind{"root namespace", codes::recovered_root_element, {}};
  return kind;
}

// Whether the token at `at` is one a root element begins with whatever
// follows it: a member's own reserved word ("package", "part", "private",
// "import", "doc" ...), a "#" or "@" prefix, or a "/*" comment.
bool begins_root_element(const ParseInput& at) noexcept {
  if (at.starts_with('#') || at.starts_with('@') || at.starts_with("/*")) return true;
  if (starts_with_member_leading_word(at)) return true;
  const std::string_view t = at.fragment;
  return matches_keyword(t, "namespace") || matches_keyword(t, "library") || matches_keyword(t, "standard");
}

// The rest after the one token at `at` (a non-blank, non-empty input): a
// name, a quoted name or string (to its closing quote, or the end of the
// text), a "/*" comment, a run of bytes of multi-byte characters, or one
// other byte.
ParseInput after_token(const ParseInput& at) noexcept {
  const std::string_view t = at.fragment;
  const std::size_t n = t.size();
  const auto c = static_cast<unsigned char>(t[0]);
  std::size_t i = 1;
  if (is_name_char(c)) {
    while (i < n && is_name_char(static_cast<unsigned char>(t[i]))) ++i;
  } else if (c >= 0x80) {
    while (i < n && static_cast<unsigned char>(t[i]) >= 0x80) ++i;
  } else if (c == '\'' || c == '"') {
    while (i < n && t[i] != static_cast<char>(c)) i += t[i] == '\\' ? 2 : 1;
    i = std::min(i + 1, n);
  } else if (c == '/' && n > 1 && t[1] == '*') {
    const std::size_t close = t.find("*/", 2);
    i = close == std::string_view::npos ? n : close + 2;
  }
  return at.advanced(i);
}

// The root elements that stray text may try and fail to read in one parse.
// A failed attempt can read to the end of the text (": T, U, ..." goes on
// over every line that continues the list), so their number is bounded as
// the root loop's findings are; past it, stray text ends at the next word a
// root element begins with, and what fails there is reported as usual.
constexpr std::size_t max_stray_attempts = 100;

// The budget of failed attempts of one parse.
struct StrayAttempts {
  std::size_t failed = 0;
  [[nodiscard]] bool left() const noexcept { return failed < max_stray_attempts; }
};

// A root element parsed at `at`, or none (the record lists as they were);
// `read_to` gets the end of the furthest name the attempt read.
std::optional<ParseResult<Node<RootElement>>> root_element_at(ParseContext& context, const ParseInput& at,
                                                              StrayAttempts& attempts, std::uint64_t& read_to) {
  const RecordMark mark = context.record_mark();
  detail::reset_names_read();
  ++stray_parses;
  auto element = parse_root_element(at);
  read_to = detail::names_read_to();
  if (element.ok() && element.rest().offset > at.offset) return element;
  context.truncate_records(mark);
  ++attempts.failed;
  return std::nullopt;
}

// Text at the top level that no root element begins with: where it ends,
// where parsing goes on, the root element read there when finding the
// place meant reading one, and the blocks it opened and left open (their
// closing braces belong to it, not to the root elements read inside them).
struct StrayRun {
  ParseInput end;
  ParseInput resume;
  std::optional<ParseResult<Node<RootElement>>> element;
  std::size_t open_blocks = 0;
};

// Where a run of stray text starts: at a token that no root element begins
// with (stepped over, and the rest after it tried); after a stray "}"; at a
// root element that failed inside a block stray text opened (stepped over).
enum class StrayStart : std::uint8_t { Token, AfterBrace, FailedMember };

// Steps over stray text from `from` to the next place a root element is
// read: at a token a root element begins with, at the first token of a
// line, or after the one token a run of `StrayStart::Token` starts with,
// whatever it is (a letter typed before a keyword: "xpackage P {" leaves
// "P { ... }" and all it holds). A place where no root element is read is
// stray text too, so a run of it gets one finding. Blocks opened on the way
// are entered, so that the members of a broken declaration's body are read;
// a "}" that closes none of them ends the run.
//
// A line that continues a list (the token before it is ",") inside the
// text a failed attempt read as its own, with no bracket opened since that
// attempt began, is no place to read a root element at: that attempt read
// the line as the rest of its list and failed further on, and an attempt
// there would read the same text again to the same end (the lines of
// "x : T,\n y : U,\n z : V, ..." each read to the end of the list). It counts
// as a failed attempt, so the budget runs as it did when each was read.
StrayRun scan_stray_run(ParseContext& context, const ParseInput& from, StrayStart start, StrayAttempts& attempts) {
  StrayRun run{from, from, std::nullopt, 0};
  ParseInput cursor = from;
  bool first = start != StrayStart::AfterBrace;
  bool after_first = false;
  // The end of the names the failed attempts read since the last bracket
  // (0: none), and whether the token stepped over last was a ",".
  std::uint64_t failed_read_to = 0;
  bool after_comma = false;
  for (;;) {
    const ParseInput at = skip_whitespace_and_comments(cursor);
    if (at.empty() || (at.starts_with('}') && run.open_blocks == 0)) {
      run.resume = at;
      return run;
    }
    if (!first && !at.starts_with('{') && !at.starts_with('}')) {
      const bool line_start =
          at.offset > cursor.offset &&
          cursor.fragment.substr(0, at.offset - cursor.offset).find('\n') != std::string_view::npos;
      const bool root_word = begins_root_element(at);
      if (root_word && !attempts.left()) {
        run.resume = at;
        return run;
      }
      const bool continues_failed_list =
          line_start && !after_first && !root_word && after_comma && at.offset < failed_read_to;
      if (continues_failed_list && attempts.left()) {
        ++attempts.failed;
      } else if ((after_first || line_start || root_word) && attempts.left()) {
        std::uint64_t read_to = 0;
        if (auto element = root_element_at(context, at, attempts, read_to)) {
          run.resume = at;
          run.element = std::move(element);
          return run;
        }
        failed_read_to = std::max(failed_read_to, read_to);
      }
    }
    after_first = first && start == StrayStart::Token;
    first = false;
    if (at.starts_with('{')) {
      ++run.open_blocks;
    } else if (at.starts_with('}')) {
      --run.open_blocks;
    }
    if (at.starts_with('{') || at.starts_with('}') || at.starts_with('(') || at.starts_with('[')) failed_read_to = 0;
    after_comma = at.starts_with(',');
    cursor = after_token(at);
    run.end = cursor;
  }
}

}  // namespace

std::uint64_t detail::stray_root_parses() noexcept { return stray_parses; }

namespace detail {

// Whether a ";" may directly follow the "}" of a body: a "}" anywhere in the
// text (in a string or comment too) with only blanks and notes between it
// and a ";". Without one, no empty usage follows a closed body.
bool semicolon_may_follow_brace(std::string_view text) noexcept {
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    const void* hit = std::memchr(p, '}', static_cast<std::size_t>(end - p));
    if (hit == nullptr) return false;
    p = static_cast<const char*>(hit) + 1;
    ParseInput after;
    after.fragment = std::string_view(p, static_cast<std::size_t>(end - p));
    if (skip_whitespace_and_comments(after).starts_with(';')) return true;
  }
  return false;
}

}  // namespace detail

namespace {

// A parse's findings filtered, merged and in their final order.
std::vector<ParseDiagnostic> order_findings(std::vector<ParseDiagnostic> findings) {
  return suppress_recovery_cascades(deduplicate_parse_diagnostics(filter_brace_diagnostics(std::move(findings))));
}

}  // namespace

std::vector<ParseDiagnostic> ordered_findings(const UnorderedFindings& findings) {
  std::vector<ParseDiagnostic> all;
  all.reserve(findings.root_loop.size() + findings.sites.size() + findings.empty_usages.size());
  all.insert(all.end(), findings.root_loop.begin(), findings.root_loop.end());
  all.insert(all.end(), findings.sites.begin(), findings.sites.end());
  all.insert(all.end(), findings.empty_usages.begin(), findings.empty_usages.end());
  return order_findings(std::move(all));
}

ParseOutput parse_source(std::string text, Dialect dialect) {
  return parse_root(new_source_text(std::move(text)), dialect, max_root_diagnostics);
}

ParseOutput parse_root(SourceText source, Dialect dialect, std::size_t max_diagnostics) {
  install_calc_body_grammar();
  ParseOutput output;
  output.dialect = dialect;
  // Blocks nested deeper than the limit are blanked out of the text that is
  // parsed; the body rules keep each as a recovered member, so the text
  // around them is parsed and checked as usual.
  BraceScan braces = scan_brace_nesting(source.text());
  const std::vector<DeepBlock> deep_blocks = std::move(braces.deep_blocks);
  std::string blanked;
  if (!deep_blocks.empty()) {
    blanked = blank_deep_blocks(source.text(), deep_blocks);
    braces = scan_brace_nesting(blanked);
  }
  const std::string_view text = deep_blocks.empty() ? source.text() : std::string_view(blanked);

  ParseContext context(text, dialect);
  const std::uint64_t pieces_before = detail::reported_pieces_noted();
  if (!deep_blocks.empty()) {
    std::vector<std::uint64_t> opens;
    opens.reserve(deep_blocks.size());
    for (const DeepBlock& block : deep_blocks) opens.push_back(block.open);
    context.set_deep_block_opens(std::move(opens));
  }
  std::vector<ParseDiagnostic>& diagnostics = output.diagnostics;
  std::vector<Node<RootElement>>& roots = output.roots;
  ParseInput cursor = skip_whitespace_and_comments(context.start());

  // The blocks stray text opened that are not closed yet, and the record of
  // the last stray text reported (the text inside such a block that does not
  // read as root elements is kept under it).
  std::size_t stray_blocks = 0;
  RecoveryRecord stray_record;
  StrayAttempts attempts;
  // Past a stray run: the blocks it opened, and the root element it ended
  // at, when one read there.
  const auto go_on_after = [&](StrayRun& run) {
    stray_blocks += run.open_blocks;
    cursor = run.resume;
    if (run.element) {
      cursor = run.element->rest();
      roots.push_back(run.element->take());
    }
  };
  bool capped = false;
  for (;;) {
    if (diagnostics.size() >= max_diagnostics) {
      capped = true;
      break;
    }
    cursor = skip_whitespace_and_comments(cursor);
    if (cursor.empty()) break;

    auto element = parse_root_element(cursor);
    if (element.ok() && element.rest().offset > cursor.offset) {
      const ParseInput rest = element.rest();
      roots.push_back(element.take());
      cursor = rest;
      continue;
    }
    // A success that consumed nothing counts as a failure at the loop position.
    const ParseFailure failure = element.ok() ? ParseFailure{cursor, ParseFailureKind::Repetition} : element.failure();

    // 1. A closing brace: the end of a block that stray text opened (it
    // belongs to that text, reported with it), or a stray one: report it and
    // go on where a root element starts.
    if (skip_root_blanks(cursor.fragment).starts_with('}')) {
      const ParseInput brace = cursor.advanced(cursor.fragment.size() - skip_root_blanks(cursor.fragment).size());
      if (stray_blocks > 0) {
        --stray_blocks;
        cursor = brace.advanced(1);
        continue;
      }
      diagnostics.push_back(unexpected_closing_brace_diagnostic(cursor));
      stray_record = record_from_diagnostic(diagnostics.back(), codes::unexpected_closing_brace);
      StrayRun run = scan_stray_run(context, brace.advanced(1), StrayStart::AfterBrace, attempts);
      go_on_after(run);
      continue;
    }

    // 2. What failed inside a block stray text opened: the block is not the
    // body it was written for (an action's members are no root elements), so
    // what does not read as a root element there is part of that text,
    // reported with it.
    if (stray_blocks > 0 && attempts.left()) {
      ++attempts.failed;
      StrayRun run = scan_stray_run(context, cursor, StrayStart::FailedMember, attempts);
      roots.push_back(recovered_root(cursor, run.end, stray_record));
      go_on_after(run);
      continue;
    }

    // 3. Text no root element begins with (a word typed before a keyword, a
    // stray token, text after a closing brace that is no declaration): one
    // finding for it and a recovered root node over it, and parsing goes on
    // where a root element starts, inside the blocks it opened too.
    if (!begins_root_element(cursor)) {
      StrayRun run = scan_stray_run(context, cursor, StrayStart::Token, attempts);
      // The diagnosis reads the stray text only, not the elements after it.
      ParseInput stray = cursor;
      stray.fragment = stray.fragment.substr(0, run.end.offset - cursor.offset);
      std::optional<RecoveryRecord> record = diagnose_specific_member_failure(stray, run.end, root_namespace_kind());
      ParseDiagnostic finding = record ? recovery_record_to_diagnostic(*record, span_between(cursor, run.end))
                                       : diagnostic_from_failure(failure, root_expected_text);
      if (!record) {
        // At the stray text and over it, not over what follows it.
        finding.offset = cursor.offset;
        finding.line = cursor.line;
        finding.column = column_of_input(cursor);
        finding.length = run.end.offset - cursor.offset;
        finding.found = failed_member_snippet(cursor, run.end.offset);
      }
      RecoveryRecord kept = record ? std::move(*record) : record_from_diagnostic(finding, codes::recovered_root_element);
      diagnostics.push_back(std::move(finding));
      stray_record = kept;
      roots.push_back(recovered_root(cursor, run.end, std::move(kept)));
      go_on_after(run);
      continue;
    }

    // 4. A package that is never closed: nothing after it can be parsed.
    if (diagnostics.empty() && braces.open_count > braces.close_count && starts_with_package_word(cursor.fragment)) {
      ParseDiagnostic missing = missing_closing_brace_at_end(context);
      const ParseInput end = skip_to_statement_end(cursor);
      roots.push_back(recovered_root(cursor, end, record_from_diagnostic(missing, codes::missing_closing_brace)));
      diagnostics.push_back(std::move(missing));
      break;
    }

    // 5. A package whose body cannot be parsed: skip the whole body.
    if (const auto keyword = root_package_keyword(cursor.fragment)) {
      const ParseInput open = skip_whitespace_and_comments(failure.position);
      if (open.starts_with('{')) {
        diagnostics.push_back(recovered_root_body_diagnostic(open, *keyword));
        auto body = skip_balanced_body(open);
        if (body.ok()) {
          cursor = body.rest();
          continue;
        }
      }
    }

    // 6. The finding of the failure.
    std::optional<RecoveryRecord> record = detect_import_without_visibility(cursor);
    if (!record) record = with_records_restored(detect_import_alias_clause, cursor);
    ParseDiagnostic finding;
    if (record) {
      finding = recovery_record_to_diagnostic(*record, span_between(cursor, cursor));
    } else if (failure.position.empty() && braces.open_count > braces.close_count) {
      finding = missing_closing_brace_at_end(context);
    } else {
      finding = diagnostic_from_failure(failure, root_expected_text);
    }

    // 7, 8. Report it and keep the skipped statement as a recovered root node.
    const ParseInput end = skip_to_statement_end(cursor);
    RecoveryRecord kept = record ? std::move(*record) : record_from_diagnostic(finding, codes::recovered_root_element);
    diagnostics.push_back(std::move(finding));
    roots.push_back(recovered_root(cursor, end, std::move(kept)));
    cursor = end;
  }

  // End of text and brace balance.
  const ParseInput rest = skip_whitespace_and_comments(cursor);
  if (capped && !rest.empty()) {
    // The rest of the text was never looked at: say so where it begins.
    diagnostics.push_back(findings_capped_diagnostic(rest, max_diagnostics));
  } else if (!rest.empty()) {
    if (!has_code(diagnostics, codes::missing_closing_brace)) {
      if (skip_root_blanks(rest.fragment).starts_with('}')) {
        diagnostics.push_back(unexpected_closing_brace_diagnostic(rest));
      } else {
        diagnostics.push_back(expected_end_of_input_diagnostic(rest));
      }
    }
  } else if (!has_code(diagnostics, codes::unexpected_closing_brace) &&
             !has_code(diagnostics, codes::missing_closing_brace)) {
    if (auto extra = unexpected_closing_brace_at_eof(text, braces)) {
      diagnostics.push_back(std::move(*extra));
    } else if (braces.open_count > braces.close_count) {
      diagnostics.push_back(missing_closing_brace_at_end(context));
    }
  }

  // Post-parse passes, then the final order. The walk finds nothing in a
  // tree that holds no piece it reports (`reported_pieces.hpp`) and no ";"
  // after a "}".
  const bool walk_finds_nothing =
      detail::reported_pieces_noted() == pieces_before && !detail::semicolon_may_follow_brace(text);
  TreeFindings tree;
  if (!walk_finds_nothing) {
    tree = finished_tree_findings(roots, text);
  } else {
#ifndef NDEBUG
    // Checked builds walk anyway: the walk must agree.
    std::vector<ParseDiagnostic> found;
    run_finished_tree_passes(roots, found, text);
    assert(found.empty() && "a tree the parse found nothing to report in holds a reported piece");
#endif
  }
  // A text read whole, with nothing too deep or left open, keeps its
  // findings as they were made: a reparse of a change elsewhere takes them.
  if (!capped && deep_blocks.empty() && !braces.unterminated &&
      !(diagnostics.empty() && tree.sites.empty() && tree.empty_usages.empty())) {
    output.unordered_findings = UnorderedFindings{diagnostics,           tree.sites,         tree.empty_usages,
                                                  braces.open_count,     braces.close_count, braces.last_closing_brace};
  }
  for (auto& finding : tree.sites) diagnostics.push_back(std::move(finding));
  for (auto& finding : tree.empty_usages) diagnostics.push_back(std::move(finding));
  if (!deep_blocks.empty()) {
    // One finding per too-deep block, whether or not a body rule kept it.
    std::erase_if(diagnostics, [](const ParseDiagnostic& d) { return d.code == codes::nesting_too_deep; });
    for (const DeepBlock& block : deep_blocks) diagnostics.push_back(nesting_too_deep_diagnostic(text, block.open));
  }
  if (braces.unterminated) {
    ParseDiagnostic unterminated = unterminated_diagnostic(context, *braces.unterminated);
    std::erase_if(diagnostics, [&](const ParseDiagnostic& d) { return follows_from_unterminated(d, unterminated); });
    diagnostics.push_back(std::move(unterminated));
  }
  diagnostics = order_findings(std::move(diagnostics));

  // The record lists grew a name at a time and stay with the parse for as
  // long as its document is published: they keep only the room they use.
  output.qualified_names = context.take_qualified_names();
  output.qualified_names.shrink_to_fit();
  output.name_segments = context.take_name_segments();
  output.name_segments.shrink_to_fit();
  output.source = std::move(source);
  return output;
}

}  // namespace velmar::sysml_parser
