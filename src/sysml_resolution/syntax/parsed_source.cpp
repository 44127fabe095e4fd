/*
 * Bundles one parse with its line index, content digest and editor-facing diagnostics in a shared
 * record. Diagnostics are converted at construction, in the parser's order, and first_error()
 * relies on matching positions to find its way back. root_change_between() checks whether two
 * parses differ within a single root element, and from_reparse() stores such a change and can use
 * it to patch the earlier line index instead of scanning the whole text. The guarded entry points
 * turn an exception other than a failed allocation into a record with a single failure finding.
 */
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>

#include "velmar/sysml_parser/reparse.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_resolution::syntax {

namespace {

// Encodes false as 0, true as 1 and an absent value as 2.
std::uint8_t tri_state_byte(const std::optional<bool>& value) noexcept {
  if (!value) return 2;
  return *value ? 1 : 0;
}

// A value beyond 32 bits becomes absent rather than being cut to its low bits.
std::optional<std::uint32_t> narrow_u32(const std::optional<std::uint64_t>& value) noexcept {
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Places a finding by byte offset if it has one, otherwise by line and column. An offset that
// cannot be placed, because it lies past the text or inside a multi-byte character, gives no
// range; line and column are not tried then.
std::optional<TextRange> finding_range(const sysml_parser::ParseDiagnostic& diagnostic, const LineIndex& index) {
  const std::uint64_t length = diagnostic.length.value_or(0);
  if (diagnostic.offset) {
    const std::uint64_t offset = *diagnostic.offset;
    // Checked before the addition, since a wrapped sum could land on a valid but wrong position.
    if (offset > std::numeric_limits<std::uint64_t>::max() - length) return std::nullopt;
    const auto start = position_of_offset(index, offset);
    const auto end = position_of_offset(index, offset + length);
    if (!start || !end) return std::nullopt;
    return TextRange{start->line, start->character, end->line, end->character};
  }
  const auto column = narrow_u32(diagnostic.column);
  if (!diagnostic.line || !column) return std::nullopt;
  const std::uint32_t line = *diagnostic.line == 0 ? 0 : *diagnostic.line - 1;
  const std::uint32_t start_column = *column == 0 ? 0 : *column - 1;
  const std::uint64_t end_column = start_column + length;
  if (end_column > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const auto start = position_of_line_byte_column(index, line, start_column);
  // Byte columns past the end of the line are clamped to it, so a finding placed this way never
  // leaves its line.
  const auto end = position_of_line_byte_column(index, line, static_cast<std::uint32_t>(end_column));
  if (!start || !end) return std::nullopt;
  return TextRange{start->line, start->character, end->line, end->character};
}

// Any byte other than 1 selects SysML.
sysml_parser::Dialect dialect_of_byte(std::uint8_t dialect) noexcept {
  return dialect == 1 ? sysml_parser::Dialect::KerML : sysml_parser::Dialect::SysML;
}

}  // namespace

// Reduces the optional fields to plain bytes; 255 stands for a missing category.
ParseClassification classify_parse_diagnostic(const sysml_parser::ParseDiagnostic& diagnostic) noexcept {
  return ParseClassification{tri_state_byte(diagnostic.advisory), tri_state_byte(diagnostic.cascade),
                             diagnostic.category.value_or(255)};
}

bool is_error_class(const sysml_parser::ParseDiagnostic& diagnostic) noexcept {
  return !sysml_parser::is_tolerated_diagnostic(diagnostic);
}

SourceDiagnostic convert_parse_diagnostic(const sysml_parser::ParseDiagnostic& diagnostic, const LineIndex& index) {
  const ParseClassification classes = classify_parse_diagnostic(diagnostic);
  SourceDiagnostic out;
  out.offset = diagnostic.offset;
  out.length = diagnostic.length;
  out.message = diagnostic.message;
  out.code = diagnostic.code;
  out.expected = diagnostic.expected;
  out.found = diagnostic.found;
  out.hint = diagnostic.hint;
  out.line = diagnostic.line;
  out.column = narrow_u32(diagnostic.column);
  // A finding that cannot be placed is still kept, with its raw offset, line and column but
  // without a range.
  if (const auto range = finding_range(diagnostic, index)) {
    out.has_range = true;
    out.range = *range;
  }
  // Only an explicit advisory flag lowers the severity; an absent one counts as an error.
  out.severity = classes.advisory == 1 ? SourceSeverity::Warning : SourceSeverity::Error;
  out.parser_class = classes.cascade;
  switch (classes.category) {
    case 1:
      out.category = SourceCategory::UnsupportedGrammarForm;
      break;
    case 2:
      out.category = SourceCategory::UnresolvedSymbol;
      break;
    // Category 0, a missing category and unknown values all end here.
    default:
      out.category = SourceCategory::ParseError;
      break;
  }
  return out;
}

// The index is built from output_, as the parameter has already been moved from. Members are
// initialised in declaration order, so output_ must stay declared before line_index_.
ParsedSource::ParsedSource(sysml_parser::ParseOutput output, const Digest& digest, bool parser_failed)
    : output_(std::move(output)),
      line_index_(build_line_index(output_.source.text())),
      digest_(digest),
      parser_failed_(parser_failed) {
  diagnostics_.reserve(output_.diagnostics.size());
  for (const auto& diagnostic : output_.diagnostics) {
    diagnostics_.push_back(convert_parse_diagnostic(diagnostic, line_index_));
  }
}

// Takes a finished line index, which must describe the text of `output`; nothing here checks that,
// and the diagnostics' ranges depend on it.
ParsedSource::ParsedSource(sysml_parser::ParseOutput output, const Digest& digest, LineIndex line_index)
    : output_(std::move(output)), line_index_(std::move(line_index)), digest_(digest) {
  diagnostics_.reserve(output_.diagnostics.size());
  for (const auto& diagnostic : output_.diagnostics) {
    diagnostics_.push_back(convert_parse_diagnostic(diagnostic, line_index_));
  }
}

std::shared_ptr<const ParsedSource> ParsedSource::from_parse(sysml_parser::ParseOutput output, const Digest& digest,
                                                             bool parser_failed) {
  return std::make_shared<const ParsedSource>(std::move(output), digest, parser_failed);
}

// With `before`, the change's byte bounds must refer to the text that index describes. Without it
// the index is built from scratch.
std::shared_ptr<const ParsedSource> ParsedSource::from_reparse(sysml_parser::ParseOutput output, const Digest& digest,
                                                               RootChange change, bool tokens_kept,
                                                               const LineIndex* before) {
  std::shared_ptr<ParsedSource> record;
  if (before != nullptr) {
    // Must run before `output` is moved into the record, because the text is read from it.
    LineIndex index = update_line_index(*before, output.source.text(), change.changed_from, change.changed_to);
    record = std::make_shared<ParsedSource>(std::move(output), digest, std::move(index));
  } else {
    record = std::make_shared<ParsedSource>(std::move(output), digest, false);
  }
  record->root_change_ = change;
  record->tokens_kept_ = tokens_kept;
  return record;
}

// Describes the step from one parse to the next as an edit inside one root element, or gives
// nothing if the other elements, or the name records after it, do not line up. The digest of the
// earlier text is stored so that the change stays tied to it.
std::optional<RootChange> root_change_between(const sysml_parser::ParseOutput& before, const Digest& before_digest,
                                              const sysml_parser::ParseOutput& after) {
  const std::string_view old_text = before.source.text();
  const std::string_view new_text = after.source.text();
  const auto& old_roots = before.roots;
  const auto& new_roots = after.roots;
  // The size limits keep the 32-bit casts below from losing bits.
  if (old_roots.empty() || old_roots.size() != new_roots.size() || old_roots.size() > UINT32_MAX ||
      old_text.size() > UINT32_MAX || new_text.size() > UINT32_MAX) {
    return std::nullopt;
  }
  // The change begins after the common prefix, inside the last root element
  // that begins before it.
  const std::size_t prefix = sysml_parser::common_prefix_length(old_text, new_text);
  // Needs the roots sorted by offset. With roots at 0, 20 and 50 and a common prefix of 30, the
  // result is root 1; with a prefix of exactly 20 it is root 0, since root 1 does not begin before
  // the change.
  const auto after_change = std::partition_point(
      old_roots.begin(), old_roots.end(), [&](const sysml_parser::Node<sysml_parser::RootElement>& r) {
        return r.span.offset < prefix;
      });
  // The texts already differ at or before the first root, so no element encloses the start of the
  // change.
  if (after_change == old_roots.begin()) return std::nullopt;
  RootChange change;
  change.previous = before_digest;
  change.root = static_cast<std::uint32_t>(after_change - old_roots.begin()) - 1;
  change.roots = static_cast<std::uint32_t>(old_roots.size());
  change.bytes = static_cast<std::int64_t>(new_text.size()) - static_cast<std::int64_t>(old_text.size());
  change.changed_from = static_cast<std::uint32_t>(prefix);
  // An end in the old text. Turning "part a;" into "part ab;" gives changed_from 6, changed_to 6
  // and bytes 1: an insertion replaces an empty range.
  change.changed_to =
      static_cast<std::uint32_t>(old_text.size() - sysml_parser::common_suffix_length(old_text, new_text, prefix));
  const std::size_t next = std::size_t{change.root} + 1;
  change.shifted_from = static_cast<std::uint32_t>(next < old_roots.size() ? old_roots[next].span.offset
                                                                             : old_text.size());
  if (next < old_roots.size()) {
    change.lines = static_cast<std::int64_t>(new_roots[next].span.line) - old_roots[next].span.line;
  } else {
    // The last root element: the line feeds the change added or took.
    const auto feeds = [](std::string_view bytes) { return std::count(bytes.begin(), bytes.end(), '\n'); };
    // When the text shrinks the difference wraps, and the addition wraps it back: changed_to 10
    // with sizes 100 and 90 gives 0.
    const std::size_t new_to = change.changed_to + (new_text.size() - old_text.size());
    change.lines = static_cast<std::int64_t>(feeds(new_text.substr(prefix, new_to - prefix))) -
                   static_cast<std::int64_t>(feeds(old_text.substr(prefix, change.changed_to - prefix)));
  }
  // The records past the changed element: as many after as before, each
  // numbered by one amount more (the names the changed element gained or
  // lost).
  const auto first_record_at = [](const sysml_parser::ParseOutput& output, std::uint64_t offset) {
    // The binary search needs the records ordered by offset.
    const auto& records = output.qualified_names;
    return static_cast<std::size_t>(
        std::partition_point(records.begin(), records.end(),
                             [&](const sysml_parser::QualifiedNameRecord& r) { return r.span.offset < offset; }) -
        records.begin());
  };
  const std::size_t old_from = first_record_at(before, change.shifted_from);
  const std::size_t new_from =
      first_record_at(after, next < new_roots.size() ? new_roots[next].span.offset : new_text.size());
  // Example: 10 records before with 6 ahead of the next element, 12 after with 8 ahead, leave 4 on
  // both sides, so later records are renumbered by 2.
  if (before.qualified_names.size() - old_from != after.qualified_names.size() - new_from ||
      old_from > UINT32_MAX) {
    return std::nullopt;
  }
  // Together with records_from this brackets the old records of the changed element.
  change.changed_records_from = static_cast<std::uint32_t>(first_record_at(before, old_roots[change.root].span.offset));
  change.records_from = static_cast<std::uint32_t>(old_from);
  change.records = static_cast<std::int64_t>(new_from) - static_cast<std::int64_t>(old_from);
  // The elements line up: those before as they were, those after moved by
  // the change on their first byte and their line, on the same column.
  for (std::size_t r = 0; r < old_roots.size(); ++r) {
    const sysml_parser::Span& o = old_roots[r].span;
    const sysml_parser::Span& n = new_roots[r].span;
    if (r < change.root && !(o == n)) return std::nullopt;
    // Only the start is compared, as the element's length may differ.
    if (r == change.root && (n.offset != o.offset || n.line != o.line || n.column != o.column)) return std::nullopt;
    // The column test rejects an edit that pushes a later element along its line: in "part a; part
    // b;", lengthening the first name moves the second element's column.
    if (r > change.root && (static_cast<std::int64_t>(n.offset) != o.offset + change.bytes ||
                            static_cast<std::int64_t>(n.line) != o.line + change.lines || n.column != o.column ||
                            n.len != o.len)) {
      return std::nullopt;
    }
  }
  return change;
}

std::shared_ptr<const ParsedSource> ParsedSource::parse(std::string text, sysml_parser::Dialect dialect) {
  // The digest is taken first because the text is moved into the parser on the next line.
  // Exceptions reach the caller here, unlike in parse_source_guarded().
  const Digest digest = sysml_source::source_content_identity(text).bytes;
  return from_parse(sysml_parser::parse_source(std::move(text), dialect), digest, false);
}

// The returned pointer is owned by the record and lives only as long as it does.
const SourceDiagnostic* ParsedSource::first_error() const noexcept {
  // A failed record's finding has no counterpart among the parser's diagnostics, so it is returned
  // directly.
  if (parser_failed_) return diagnostics_.empty() ? nullptr : &diagnostics_.front();
  const auto* error = sysml_parser::strict_parse_error(output_.diagnostics);
  if (error == nullptr) return nullptr;
  // The parser's error points into output_.diagnostics, so its distance from the start is also the
  // index of the converted finding.
  const auto position = static_cast<std::size_t>(error - output_.diagnostics.data());
  return position < diagnostics_.size() ? &diagnostics_[position] : nullptr;
}

// Frees the syntax tree but keeps text, line index and diagnostics. No lock is taken, so no other
// thread may be reading the roots meanwhile. Afterwards root_change_between() gives nothing for
// this output.
void ParsedSource::release_tree() const noexcept {
  // Swapped out so that the vector's own buffer goes too.
  std::vector<sysml_parser::Node<sysml_parser::RootElement>> roots;
  roots.swap(output_.roots);
  // Stored after the swap with release order, so a thread that reads true with an acquire load
  // also sees the roots gone.
  tree_released_.store(true, std::memory_order_release);
}

std::string ParsedSource::debug_string() const {
  return "ParsedSource { digest: " + sysml_source::debug_string(sysml_source::ContentDigest{digest_}) +
         ", diagnostics: " + std::to_string(diagnostics_.size()) +
         ", parser_failed: " + (parser_failed_ ? "true" : "false") + " }";
}

// Keeps the digest of the real source although the output comes from empty text, so the failure
// stays tied to the content that caused it.
std::shared_ptr<const ParsedSource> ParsedSource::failed_parse(sysml_parser::ParseOutput empty, const Digest& digest) {
  auto failed = std::make_shared<ParsedSource>(std::move(empty), digest, true);
  SourceDiagnostic finding;
  finding.message = std::string(kParserFailureMessage);
  finding.code = std::string(kParserFailureCode);
  finding.severity = SourceSeverity::Error;
  finding.parser_class = 2;
  // Replaces whatever the constructor converted, leaving exactly one finding.
  failed->diagnostics_.assign(1, std::move(finding));
  return failed;
}

namespace {

template <class Parse>
SharedParsedSource guarded_parse(const Digest& digest, std::uint8_t dialect, Parse&& parse) {
  const sysml_parser::Dialect parser_dialect = dialect_of_byte(dialect);
  try {
    // Building the record is inside the try as well, so a length error from build_line_index()
    // also ends as a failed parse.
    return ParsedSource::from_parse(parse(parser_dialect), digest, false);
  } catch (const std::bad_alloc&) {
    // Passed on, so that running out of memory is not recorded as a failure of this source.
    throw;
  } catch (...) {
    // The payload is dropped; the failure finding is the only trace.
  }
  // Outside the try: an exception from this parse of empty text reaches the caller.
  return ParsedSource::failed_parse(sysml_parser::parse_source(std::string(), parser_dialect), digest);
}

}  // namespace

SharedParsedSource parse_source_guarded(std::string text, const Digest& digest, std::uint8_t dialect, RawParse parse) {
  return guarded_parse(digest, dialect,
                       [&](sysml_parser::Dialect parser_dialect) { return parse(std::move(text), parser_dialect); });
}

SharedParsedSource parse_source_guarded(SharedSourceText text, const Digest& digest, std::uint8_t dialect) {
  return guarded_parse(digest, dialect, [&](sysml_parser::Dialect parser_dialect) {
    return sysml_parser::parse_root(sysml_parser::SourceText(std::move(text)), parser_dialect,
                                    sysml_parser::max_root_diagnostics);
  });
}

namespace fingerprint_detail {

// Quotes and backslashes get a backslash, control bytes become two hex digits: a newline is
// written \x0a. Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it is.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Needed where char is signed, as bytes from 0x80 up would otherwise be negative and pass the
    // test for control bytes.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

// Keeps an absent value (None) apart from an empty one (Some("")).
void append_optional(std::string& out, const std::optional<std::string>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  append_quoted(out, *value);
  out += ')';
}

}  // namespace fingerprint_detail

// Joins category, severity, code, message, expected, found and hint. Position and cascade flag are
// left out, so the same finding at another offset gives the same string.
std::string parse_diagnostic_fingerprint(const sysml_parser::ParseDiagnostic& diagnostic) {
  const ParseClassification classes = classify_parse_diagnostic(diagnostic);
  std::string out;
  switch (classes.category) {
    case 0: out += "Some(ParseError)"; break;
    case 1: out += "Some(UnsupportedGrammarForm)"; break;
    case 2: out += "Some(UnresolvedSymbol)"; break;
    default: out += "None"; break;
  }
  out += '|';
  // Unlike convert_parse_diagnostic(), an absent flag stays visible as None instead of counting as
  // an error; a missing category above does likewise.
  out += classes.advisory == 0 ? "Some(Error)" : classes.advisory == 1 ? "Some(Warning)" : "None";
  out += '|';
  fingerprint_detail::append_optional(out, diagnostic.code);
  out += '|';
  out += diagnostic.message;
  out += '|';
  fingerprint_detail::append_optional(out, diagnostic.expected);
  out += '|';
  fingerprint_detail::append_optional(out, diagnostic.found);
  out += '|';
  fingerprint_detail::append_optional(out, diagnostic.hint);
  return out;
}

}  // namespace velmar::sysml_resolution::syntax
