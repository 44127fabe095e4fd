#include "velmar/sysml_parser/parse.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/imports.hpp"
#include "velmar/sysml_parser/grammar/packages.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/passes.hpp"
#include "velmar/sysml_parser/recovery.hpp"
#include "reported_pieces.hpp"
#include "text_util.hpp"

namespace velmar::sysml_parser {
namespace {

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

}  // namespace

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

    // 1. A stray closing brace: report it and go on with the next line.
    if (skip_root_blanks(cursor.fragment).starts_with('}')) {
      diagnostics.push_back(unexpected_closing_brace_diagnostic(cursor));
      cursor = skip_rest_of_line(cursor);
      continue;
    }

    // 2. A package that is never closed: nothing after it can be parsed.
    if (diagnostics.empty() && braces.open_count > braces.close_count && starts_with_package_word(cursor.fragment)) {
      ParseDiagnostic missing = missing_closing_brace_at_end(context);
      const ParseInput end = skip_to_statement_end(cursor);
      roots.push_back(recovered_root(cursor, end, record_from_diagnostic(missing, codes::missing_closing_brace)));
      diagnostics.push_back(std::move(missing));
      break;
    }

    // 3. A package whose body cannot be parsed: skip the whole body.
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

    // 4. The finding of the failure.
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

    // 5, 6. Report it and keep the skipped statement as a recovered root node.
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
  if (!walk_finds_nothing) {
    run_finished_tree_passes(roots, diagnostics, text);
  } else {
#ifndef NDEBUG
    // Checked builds walk anyway: the walk must agree.
    std::vector<ParseDiagnostic> found;
    run_finished_tree_passes(roots, found, text);
    assert(found.empty() && "a tree the parse found nothing to report in holds a reported piece");
#endif
  }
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
  diagnostics = suppress_recovery_cascades(deduplicate_parse_diagnostics(filter_brace_diagnostics(std::move(diagnostics))));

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
