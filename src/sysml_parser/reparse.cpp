#include "velmar/sysml_parser/reparse.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/brace_scan.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/grammar/packages.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/passes.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/stack_guard.hpp"
#include "velmar/sysml_parser/walk.hpp"
#include "grammar/package_dispatch.hpp"
#include "brace_region.hpp"
#include "reported_pieces.hpp"
#include "text_util.hpp"

namespace velmar::sysml_parser {
namespace {

// Moves every span of a tree at or after `from` by a byte and a line
// difference. Only trees that begin on a line after the change are moved,
// so their columns stay. A span before `from` is a placeholder (the empty
// span of a part that was not written) and stays as it is.
class SpanShift final : public SyntaxVisitorMut {
 public:
  SpanShift(std::uint64_t from, std::int64_t bytes, std::int64_t lines) : from_(from), bytes_(bytes), lines_(lines) {}
  void visit_span(Span& span) override { shift(span); }
  void shift(Span& span) const noexcept {
    if (span.offset < from_) return;
    span.offset = static_cast<std::uint32_t>(static_cast<std::int64_t>(span.offset) + bytes_);
    span.line = static_cast<std::uint32_t>(static_cast<std::int64_t>(span.line) + lines_);
  }
  // A finding with an offset and a line (one at or after `from` that begins
  // on a later line than the change: its column stays).
  void shift(ParseDiagnostic& finding) const noexcept {
    if (*finding.offset < from_) return;
    finding.offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(*finding.offset) + bytes_);
    finding.line = static_cast<std::uint32_t>(static_cast<std::int64_t>(*finding.line) + lines_);
  }

 private:
  std::uint64_t from_;
  std::int64_t bytes_;
  std::int64_t lines_;
};

// The length of the word `text` begins with (letters, digits, "_").
std::size_t first_word_length(std::string_view text) noexcept {
  std::size_t end = 0;
  while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z') ||
                               (text[end] >= '0' && text[end] <= '9') || text[end] == '_')) {
    ++end;
  }
  return end;
}

// The words a root element that another one cannot have read on from may
// begin with: declarations, visibilities, prefixes that start a member.
// An element beginning otherwise (a relationship operator or keyword, a
// multiplicity, a value) might be text the element before it looked at
// before it ended, and the element before would then need parsing too.
bool begins_with_declaration_word(std::string_view text) noexcept {
  static constexpr std::array<std::string_view, 75> kWords = {
      "abstract",  "action",      "actor",       "alias",       "allocate",    "allocation",  "analysis",
      "assert",    "assoc",       "association", "assume",      "attribute",   "behavior",    "binding",
      "bool",      "calc",        "case",        "class",       "classifier",  "comment",     "concern",
      "connect",   "connection",  "connector",   "constraint",  "datatype",    "dependency",  "doc",
      "enum",      "event",       "exhibit",     "expose",      "expr",        "feature",     "flow",
      "function",  "import",      "individual",  "interaction", "interface",   "item",        "library",
      "message",   "metaclass",   "metadata",    "namespace",   "occurrence",  "package",     "part",
      "perform",   "port",        "predicate",   "private",     "protected",   "public",      "ref",
      "rendering", "rep",         "require",     "requirement", "satisfy",     "standard",    "state",
      "step",      "struct",      "succession",  "type",        "use",         "variation",   "verification",
      "verify",    "view",        "viewpoint",   "language",    "filter"};
  const std::size_t end = first_word_length(text);
  if (end == 0) return false;
  const std::string_view word = text.substr(0, end);
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

// Whether a change at `start` keeps the first word of the part that begins
// at `part` in a text with findings: recovery reads the word after what it
// recovered (a ";" is missing before a declaration), so the finding of a
// member recovered just before the part may depend on it.
bool keeps_first_word(const ParseOutput& previous, std::uint64_t part, std::uint64_t start) noexcept {
  return !previous.unordered_findings ||
         start > part + first_word_length(previous.source.text().substr(part));
}

template <class Record>
std::size_t first_at_or_after(const std::vector<Record>& records, std::uint64_t offset) {
  return static_cast<std::size_t>(
      std::partition_point(records.begin(), records.end(), [&](const Record& r) { return r.span.offset < offset; }) -
      records.begin());
}

// Records the first `names` qualified names of `previous` in `context` as
// the parse recorded them, so that the names read next get the ids a parse
// of the whole text gives them. False when the records do not lie one after
// the other over the first `segments` segments.
bool replay_records(ParseContext& context, const ParseOutput& previous, std::size_t names, std::size_t segments) {
  for (std::size_t q = 0; q < names; ++q) {
    const QualifiedNameRecord& record = previous.qualified_names[q];
    const auto first = context.open_qualified_name();
    if (!first) return false;
    if (record.first_segment == kImpliedSegment) {
      context.add_name_segment(first, NameSegmentRecord{record.span, SegmentSeparator::None});
    } else {
      if (record.first_segment != *first || std::uint64_t{record.first_segment} + record.segment_count > segments) {
        return false;
      }
      for (std::uint32_t s = 0; s < record.segment_count; ++s) {
        context.add_name_segment(first, previous.name_segments[record.first_segment + s]);
      }
    }
    if (context.close_qualified_name(first, record.global, record.span) != q ||
        !(context.qualified_names().back() == record)) {
      return false;
    }
  }
  return context.name_segments().size() == segments;
}

// Moves the spans of a tree over a layout change. [`blank_from`,
// `blank_to`] is the run of blanks of the old text around the change: a
// position after it moves by the change's bytes (a start also by its lines,
// and by its columns on the line the change ends on), one before it stays;
// a span that starts where the token after the blanks starts moves, one
// that ends where the token before them ends stays; any other position in
// the blanks (a span that starts or ends in them, anchored to a token as
// the grammar has it) cannot be told and marks the move broken.
class LayoutSpanMove final : public SyntaxVisitorMut {
 public:
  LayoutSpanMove(const LayoutEditBytes& change, std::uint64_t blank_from, std::uint64_t blank_to) noexcept
      : change_(change), blank_from_(blank_from), blank_to_(blank_to) {}
  [[nodiscard]] bool broken() const noexcept { return broken_; }
  /// A member recovered over bytes from `from` to `to` (both included)
  /// marks the move broken: recovery reads line by line, and the texts it
  /// quotes run to the end of their lines.
  void guard_recovered(std::uint64_t from, std::uint64_t to) noexcept {
    guard_from_ = from;
    guard_to_ = to;
  }
  void visit_span(Span& span) override { move(span); }
  void visit_RecoveredMember(RecoveredMember& node) override {
    if (guard_from_ <= guard_to_ && node.span.offset <= guard_to_ && node.span.end() >= guard_from_) broken_ = true;
    walk_RecoveredMember(*this, node);
  }
  void move(Span& span) noexcept {
    const std::uint64_t end = span.end();
    if (end < blank_from_) return;
    const auto offset = moved_start(span.offset);
    const auto new_end = span.len == 0 ? offset : moved_end(end);
    if (!offset || !new_end || *new_end < *offset || (span.len == 0 && moved_end(end) != offset)) {
      broken_ = true;
      return;
    }
    std::uint32_t line = span.line;
    std::uint32_t column = span.column;
    if (span.offset >= blank_to_) {
      if (line == change_.old_end_line) column = column - change_.old_end_column + change_.new_end_column;
      line = line - change_.old_end_line + change_.new_end_line;
    }
    span = Span(*offset, line, column, *new_end - *offset);
  }

 private:
  [[nodiscard]] std::uint64_t moved(std::uint64_t offset) const noexcept {
    return offset - change_.old_end + change_.new_end;
  }
  // Where a span starting at `p` starts now: one starting at the token
  // after the blanks moves, one starting where they start stays.
  [[nodiscard]] std::optional<std::uint64_t> moved_start(std::uint64_t p) const noexcept {
    if (p < blank_from_) return p;
    if (p == blank_to_ || p > blank_to_) return moved(p);
    if (p == blank_from_) return p;
    return std::nullopt;
  }
  // Where a span ending at `p` ends now: one ending at the token before
  // the blanks stays, one ending where the token after them starts moves.
  [[nodiscard]] std::optional<std::uint64_t> moved_end(std::uint64_t p) const noexcept {
    if (p <= blank_from_) return p;
    if (p >= blank_to_) return moved(p);
    return std::nullopt;
  }
  LayoutEditBytes change_;
  std::uint64_t blank_from_ = 0;
  std::uint64_t blank_to_ = 0;
  std::uint64_t guard_from_ = 1;
  std::uint64_t guard_to_ = 0;
  bool broken_ = false;
};

// Moves the spans of a tree over a change inside the body of the comment
// [`open`, `close`) of the old text. A span that ends at or before the
// comment's "/*" stays; one that starts at or after its end moves by the
// change's bytes and lines (and columns on the line the change ends on);
// one that holds the whole comment keeps its start and its end moves. The
// comment's text (from after "/*" to before "*/") ends where the new body
// ends. Any other span that reaches into the comment cannot be told and
// marks the move broken.
class CommentBodySpanMove final : public SyntaxVisitorMut {
 public:
  CommentBodySpanMove(const LayoutEditBytes& change, BlockCommentBytes comment) noexcept
      : change_(change), comment_(comment) {}
  [[nodiscard]] bool broken() const noexcept { return broken_; }
  [[nodiscard]] std::size_t texts() const noexcept { return texts_; }
  void visit_span(Span& span) override { move(span); }
  void move(Span& span) noexcept {
    const std::uint64_t end = span.end();
    if (end <= comment_.open) return;
    if (span.offset >= comment_.close) {
      std::uint32_t column = span.column;
      if (span.line == change_.old_end_line) column = column - change_.old_end_column + change_.new_end_column;
      const std::uint32_t line = span.line - change_.old_end_line + change_.new_end_line;
      span = Span(moved(span.offset), line, column, span.len);
      return;
    }
    if (span.offset <= comment_.open && end >= comment_.close) {
      span.len = static_cast<std::uint32_t>(moved(end) - span.offset);
      return;
    }
    if (span.offset == comment_.open + 2 && end == comment_.close - 2) {
      span.len = static_cast<std::uint32_t>(moved(end) - span.offset);
      ++texts_;
      return;
    }
    broken_ = true;
  }

 private:
  [[nodiscard]] std::uint64_t moved(std::uint64_t offset) const noexcept {
    return offset - change_.old_end + change_.new_end;
  }
  LayoutEditBytes change_;
  BlockCommentBytes comment_;
  std::size_t texts_ = 0;
  bool broken_ = false;
};

struct LayoutTextRun {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// The byte after the note that starts with the "//" at `at`: a line note
// ends at the line break (carriage return or line feed, as the lexer ends
// it) or the text's end; a "//*" note at its "*/". None for a "//*" note
// that is never closed.
std::optional<std::size_t> past_note(std::string_view text, std::size_t at) noexcept {
  if (at + 2 < text.size() && text[at + 2] == '*') {
    const std::size_t stop = text.find("*/", at + 3);
    if (stop == std::string_view::npos) return std::nullopt;
    return stop + 2;
  }
  const std::size_t stop = text.find_first_of("\r\n", at + 2);
  return stop == std::string_view::npos ? text.size() : stop;
}

// The runs of `text` between blanks and notes that end at or after `from`,
// up to and including the first that starts at or after `limit`; none when
// a quoted name, string, comment or block note is left open. A line note
// ends at the first carriage return or line feed, as the lexer ends it.
std::optional<std::vector<LayoutTextRun>> layout_runs_around(std::string_view text, std::uint32_t from,
                                                             std::uint32_t limit, std::uint32_t scan_from) {
  std::vector<LayoutTextRun> runs;
  const std::size_t n = text.size();
  std::size_t i = scan_from < from ? scan_from : 0;
  std::optional<std::size_t> open;
  const auto close_run = [&](std::size_t at) {
    if (open && at >= from) runs.push_back({static_cast<std::uint32_t>(*open), static_cast<std::uint32_t>(at)});
    open.reset();
  };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      close_run(i);
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      close_run(i);
      const auto past = past_note(text, i);
      if (!past) return std::nullopt;
      i = *past;
      continue;
    }
    if (!open) {
      if (!runs.empty() && runs.back().start >= limit) return runs;
      open = i;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t stop = text.find("*/", i + 2);
      if (stop == std::string_view::npos) return std::nullopt;
      i = stop + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < n && static_cast<unsigned char>(text[j]) != c) j += text[j] == '\\' ? 2 : 1;
      if (j >= n) return std::nullopt;
      i = j + 1;
      continue;
    }
    ++i;
  }
  close_run(n);
  return runs;
}

// How the copies of the root elements after a reparsed one renumber their
// records: by `delta` when that one reads another number of qualified
// names, its records [`kept_below`, `from`) of the parse before replaced.
// `broken` is set when a copy held one of those.
struct CopyRenumbering {
  std::uint32_t kept_below = 0;
  std::uint32_t from = 0;
  std::int64_t delta = 0;
  std::atomic<bool>* broken = nullptr;
};

// One copy of `root`, the `renumbering`'s when it is given.
Node<RootElement> copy_root(const Node<RootElement>& root, const CopyRenumbering* renumbering) {
  if (renumbering == nullptr || renumbering->delta == 0) return root;
  const RenumberedCopies renumbered(renumbering->kept_below, renumbering->from, renumbering->delta);
  Node<RootElement> copy = root;
  if (renumbered.broken()) renumbering->broken->store(true, std::memory_order_relaxed);
  return copy;
}

// Copies of `roots`, each passed to `adjust` after it is copied, but for
// the one at `replaced` (when given), whose place `replacement` takes, and
// those after it renumbered by `renumbering` (when given); with a loop,
// the copies are made by its bodies (one root element each, on whatever
// threads it runs them).
template <class Adjust>
std::vector<Node<RootElement>> copied_roots(const std::vector<Node<RootElement>>& roots, const RootLoop& loop,
                                            const Adjust& adjust, std::size_t replaced = SIZE_MAX,
                                            std::optional<Node<RootElement>> replacement = std::nullopt,
                                            const CopyRenumbering* renumbering = nullptr) {
  const auto renumbering_of = [&](std::size_t r) { return r > replaced ? renumbering : nullptr; };
  std::vector<Node<RootElement>> copies;
  copies.reserve(roots.size());
  if (!loop || roots.size() < 2) {
    for (std::size_t r = 0; r < roots.size(); ++r) {
      if (r == replaced) {
        copies.push_back(std::move(*replacement));
        continue;
      }
      copies.push_back(copy_root(roots[r], renumbering_of(r)));
      adjust(r, copies.back());
    }
    return copies;
  }
  std::vector<std::optional<Node<RootElement>>> made(roots.size());
  loop(roots.size(), [&](std::size_t r) {
    if (r == replaced) return;
    made[r].emplace(copy_root(roots[r], renumbering_of(r)));
    adjust(r, *made[r]);
  });
  for (std::size_t r = 0; r < roots.size(); ++r) {
    copies.push_back(r == replaced ? std::move(*replacement) : std::move(*made[r]));
  }
  return copies;
}

// A place of a text whose line is known: the byte a line begins at and the
// 1-based number of that line.
struct KnownLine {
  std::uint32_t start = 0;
  std::uint32_t line = 1;
};

// The 1-based line and byte column of `offset` in `text`, the line feeds
// counted from `from` on (a line start at or before `offset`), not from the
// text's first byte.
void line_column_of(std::string_view text, std::uint32_t offset, std::uint32_t& line, std::uint32_t& column,
                    KnownLine from = {}) {
  const std::string_view head = text.substr(0, offset);
  std::uint32_t feeds = 0;
  std::size_t last = std::string_view::npos;
  for (const char* p = head.data() + std::min<std::size_t>(from.start, head.size());
       const void* found = std::memchr(p, '\n', static_cast<std::size_t>(head.data() + head.size() - p));) {
    const char* at = static_cast<const char*>(found);
    ++feeds;
    last = static_cast<std::size_t>(at - head.data());
    p = at + 1;
  }
  line = from.line + feeds;
  column = 1 + static_cast<std::uint32_t>(last == std::string_view::npos ? offset - from.start : offset - last - 1);
}

bool starts_name(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '\'';
}

}  // namespace

std::size_t common_prefix_length(std::string_view a, std::string_view b) noexcept {
  const std::size_t shorter = std::min(a.size(), b.size());
  constexpr std::size_t kBlock = 256;
  std::size_t prefix = 0;
  while (prefix + kBlock <= shorter && std::memcmp(a.data() + prefix, b.data() + prefix, kBlock) == 0) {
    prefix += kBlock;
  }
  while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
  return prefix;
}

std::size_t common_suffix_length(std::string_view a, std::string_view b, std::size_t prefix) noexcept {
  const std::size_t limit = std::min(a.size(), b.size()) - std::min(prefix, std::min(a.size(), b.size()));
  constexpr std::size_t kBlock = 256;
  std::size_t suffix = 0;
  while (suffix + kBlock <= limit &&
         std::memcmp(a.data() + a.size() - suffix - kBlock, b.data() + b.size() - suffix - kBlock, kBlock) == 0) {
    suffix += kBlock;
  }
  while (suffix < limit && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  return suffix;
}

namespace {

// The last qualified name written before `start` (not implied, not global)
// whose first byte begins a name: the lexer read a token there. Only the
// records are read, which a parse keeps when its tree is let go.
const QualifiedNameRecord* layout_scan_record(const ParseOutput& parse, std::uint32_t start) noexcept {
  const std::string_view text = parse.source.text();
  const std::size_t after = first_at_or_after(parse.qualified_names, start);
  for (std::size_t q = after, looked = 0; q > 0 && looked < 256; --q, ++looked) {
    const QualifiedNameRecord& record = parse.qualified_names[q - 1];
    if (record.first_segment == kImpliedSegment || record.span.len == 0 || record.span.offset >= start ||
        record.span.offset >= text.size() || !starts_name(text[record.span.offset])) {
      continue;
    }
    return &record;
  }
  return nullptr;
}

// The start and number of the line `record` begins on, from its own line
// and byte column (the first line when it has none that fits).
KnownLine line_of_record(const QualifiedNameRecord* record) noexcept {
  if (record == nullptr || record->span.column == 0 || record->span.column - 1 > record->span.offset) return {};
  return KnownLine{record->span.offset - (record->span.column - 1), record->span.line};
}

}  // namespace

std::uint32_t layout_scan_start(const ParseOutput& parse, std::uint32_t start) noexcept {
  const QualifiedNameRecord* record = layout_scan_record(parse, start);
  return record == nullptr ? 0 : static_cast<std::uint32_t>(record->span.offset);
}

std::optional<BlockCommentBytes> block_comment_around(std::string_view text, std::uint32_t from, std::uint32_t to,
                                                      std::uint32_t scan_from) {
  const std::size_t n = text.size();
  std::size_t i = scan_from < from ? scan_from : 0;
  while (i < n && i < from) {
    const char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      const auto past = past_note(text, i);
      if (!past) return std::nullopt;
      i = *past;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t stop = text.find("*/", i + 2);
      if (stop == std::string_view::npos) return std::nullopt;
      if (stop + 2 >= to) {
        if (i + 2 > from) return std::nullopt;
        return BlockCommentBytes{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(stop + 2)};
      }
      i = stop + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < n && text[j] != c) j += text[j] == '\\' ? 2 : 1;
      if (j >= n) return std::nullopt;
      i = j + 1;
      continue;
    }
    ++i;
  }
  return std::nullopt;
}

bool only_comment_body_between(std::string_view before, std::string_view after, std::uint32_t start,
                               std::uint32_t old_end, std::uint32_t new_end, std::uint32_t scan_from) {
  const auto old_comment = block_comment_around(before, start, old_end, scan_from);
  const auto new_comment = block_comment_around(after, start, new_end, scan_from);
  return old_comment && new_comment && old_comment->open == new_comment->open &&
         old_comment->close - old_end == new_comment->close - new_end;
}

bool tokens_kept_between(const ParseOutput& before, std::string_view after) {
  const std::string_view text = before.source.text();
  if (text == after) return true;
  const std::size_t prefix = common_prefix_length(text, after);
  const std::size_t suffix = common_suffix_length(text, after, prefix);
  const auto start = static_cast<std::uint32_t>(prefix);
  const auto old_end = static_cast<std::uint32_t>(text.size() - suffix);
  const auto new_end = static_cast<std::uint32_t>(after.size() - suffix);
  const std::uint32_t scan_from = layout_scan_start(before, start);
  return only_layout_between(text, after, start, old_end, new_end, scan_from) ||
         only_comment_body_between(text, after, start, old_end, new_end, scan_from);
}

bool only_layout_between(std::string_view before, std::string_view after, std::uint32_t start,
                         std::uint32_t old_end, std::uint32_t new_end, std::uint32_t scan_from) {
  const auto old_runs = layout_runs_around(before, start, old_end, scan_from);
  const auto new_runs = layout_runs_around(after, start, new_end, scan_from);
  if (!old_runs || !new_runs || old_runs->size() != new_runs->size()) return false;
  for (std::size_t i = 0; i < old_runs->size(); ++i) {
    const LayoutTextRun a = (*old_runs)[i];
    const LayoutTextRun b = (*new_runs)[i];
    if (before.substr(a.start, a.end - a.start) != after.substr(b.start, b.end - b.start)) return false;
    if (a.start >= old_end) {
      if (b.start < new_end || b.start - new_end != a.start - old_end) return false;
    } else if (a.start != b.start || a.end != b.end || a.end > start) {
      // A run before the change is the same in both and ends before it.
      return false;
    }
  }
  return true;
}

namespace {

// The one run of changed bytes between the text of a parse and `now`: the
// bytes between their common prefix and their common suffix (only its ends
// set). None when the parse had no root element or findings (unless
// `findings_taken`), either text is too long for the tree's offsets, or
// the texts are the same.
std::optional<LayoutEditBytes> changed_run(const ParseOutput& previous, std::string_view now,
                                           bool findings_taken = false) {
  if ((!findings_taken && !previous.diagnostics.empty()) || previous.roots.empty()) return std::nullopt;
  const std::string_view before = previous.source.text();
  if (now.size() >= std::uint64_t{1} << 31 || before.size() >= std::uint64_t{1} << 31) return std::nullopt;
  const std::size_t prefix = common_prefix_length(before, now);
  if (prefix == before.size() && prefix == now.size()) return std::nullopt;
  const std::size_t suffix = common_suffix_length(before, now, prefix);
  LayoutEditBytes change;
  change.start = static_cast<std::uint32_t>(prefix);
  change.old_end = static_cast<std::uint32_t>(before.size() - suffix);
  change.new_end = static_cast<std::uint32_t>(now.size() - suffix);
  return change;
}

// Whether `t` holds a carriage return from `from` to the end of the line
// that byte `to` lies on: a lone one ends a line note for the lexer, so a
// move is refused where the texts are read.
bool holds_return(std::string_view t, std::size_t from, std::size_t to) {
  const std::size_t feed = t.find('\n', std::min(to, t.size()));
  const std::size_t end = feed == std::string_view::npos ? t.size() : feed;
  return from < end && std::memchr(t.data() + from, '\r', end - from) != nullptr;
}

// The parse's qualified-name and segment records, each span moved by
// `move` (a span move: `move(Span&)` and `broken()`).
template <class Move>
void move_name_records(const ParseOutput& previous, ParseOutput& output, Move& move) {
  output.qualified_names = previous.qualified_names;
  for (QualifiedNameRecord& record : output.qualified_names) move.move(record.span);
  output.name_segments = previous.name_segments;
  for (NameSegmentRecord& segment : output.name_segments) move.move(segment.span);
}

// The bytes a layout change in a text with findings must keep clear of:
// the lines the blanks around it lie on, from the start of the line that
// `blank_from` is on to the line feed that ends the line `blank_to` is on.
struct FindingsGuard {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

// Whether a layout change may move a parse that has findings, and the
// bytes it must keep clear of. Recovery reads the text line by line and the
// findings quote their lines, so the change must add or remove no line
// break and lie on no line a finding reaches (the recovered members are
// checked as the trees are moved); it must lie inside a root element or
// between two (text the root loop skipped whole lies in none). A finding
// without a place, about blocks nested too deep (their text is blanked
// before the parse) or about text that never ends (a string, comment or
// quoted name that takes in the rest) is not moved.
std::optional<FindingsGuard> findings_guard(const ParseOutput& previous, std::string_view now,
                                            const LayoutEditBytes& change, std::uint64_t blank_from,
                                            std::uint64_t blank_to) {
  const std::string_view before = previous.source.text();
  const auto holds_line_break = [](std::string_view bytes) {
    return bytes.find_first_of("\r\n") != std::string_view::npos;
  };
  if (holds_line_break(before.substr(change.start, change.old_end - change.start)) ||
      holds_line_break(now.substr(change.start, change.new_end - change.start))) {
    return std::nullopt;
  }
  FindingsGuard guard;
  const std::size_t line_start = before.rfind('\n', blank_from == 0 ? 0 : blank_from - 1);
  guard.from = line_start == std::string_view::npos || blank_from == 0 ? 0 : line_start + 1;
  const std::size_t line_end = before.find('\n', blank_to);
  guard.to = line_end == std::string_view::npos ? before.size() : line_end;
  const auto clear_of = [&](const std::vector<ParseDiagnostic>& findings) {
    for (const ParseDiagnostic& finding : findings) {
      if (!finding.offset || finding.code == codes::nesting_too_deep ||
          std::string_view(finding.message).starts_with("unterminated")) {
        return false;
      }
      const std::uint64_t end = *finding.offset + finding.length.value_or(0);
      if (*finding.offset <= guard.to && end >= guard.from) return false;
    }
    return true;
  };
  // The findings the final ones were made from too: one that was merged
  // into another or left out is made again from the new text.
  if (!clear_of(previous.diagnostics)) return std::nullopt;
  if (const auto& kept = previous.unordered_findings;
      kept && !(clear_of(kept->root_loop) && clear_of(kept->sites) && clear_of(kept->empty_usages))) {
    return std::nullopt;
  }
  const auto& roots = previous.roots;
  const auto next = std::partition_point(roots.begin(), roots.end(),
                                         [&](const Node<RootElement>& r) { return r.span.offset <= blank_from; });
  const bool inside = next != roots.begin() && std::prev(next)->span.end() >= blank_to;
  const bool after_root = next == roots.begin() ? blank_from == 0 : std::prev(next)->span.end() == blank_from;
  const bool before_root = next == roots.end() ? blank_to == before.size() : next->span.offset == blank_to;
  if (!inside && !(after_root && before_root)) return std::nullopt;
  return guard;
}


// The numbers of the first qualified-name and segment records at or after
// `from` and at or after `to`: the records of a part parsed again.
struct RecordRange {
  std::size_t names_from = 0;
  std::size_t names_to = 0;
  std::size_t segments_from = 0;
  std::size_t segments_to = 0;
};
RecordRange records_between(const ParseOutput& previous, std::uint64_t from, std::uint64_t to) {
  return RecordRange{first_at_or_after(previous.qualified_names, from), first_at_or_after(previous.qualified_names, to),
                     first_at_or_after(previous.name_segments, from), first_at_or_after(previous.name_segments, to)};
}

// The records of `context` (those of the text up to the end of what was
// parsed again), then the records of `previous` from `names_to` and
// `segments_to` on, moved by `shift` and renumbered by the segments the
// parse gained or lost.
void take_records_after(ParseOutput& output, ParseContext& context, const ParseOutput& previous,
                        std::size_t names_to, std::size_t segments_to, const SpanShift& shift) {
  const std::int64_t segments = static_cast<std::int64_t>(context.name_segments().size()) -
                                static_cast<std::int64_t>(segments_to);
  output.qualified_names = context.take_qualified_names();
  output.name_segments = context.take_name_segments();
  output.qualified_names.reserve(previous.qualified_names.size());
  for (std::size_t q = names_to; q < previous.qualified_names.size(); ++q) {
    QualifiedNameRecord record = previous.qualified_names[q];
    shift.shift(record.span);
    if (record.first_segment != kImpliedSegment) {
      record.first_segment = static_cast<std::uint32_t>(static_cast<std::int64_t>(record.first_segment) + segments);
    }
    output.qualified_names.push_back(record);
  }
  output.name_segments.reserve(output.name_segments.size() + (previous.name_segments.size() - segments_to));
  for (std::size_t s = segments_to; s < previous.name_segments.size(); ++s) {
    NameSegmentRecord segment = previous.name_segments[s];
    shift.shift(segment.span);
    output.name_segments.push_back(segment);
  }
  output.qualified_names.shrink_to_fit();
  output.name_segments.shrink_to_fit();
}

std::int64_t line_feeds(std::string_view part) noexcept {
  return static_cast<std::int64_t>(std::count(part.begin(), part.end(), '\n'));
}

// The line feeds the change added (less those it took away).
std::int64_t line_difference(std::string_view before, std::string_view now, const LayoutEditBytes& run) noexcept {
  return line_feeds(now.substr(run.start, run.new_end - run.start)) -
         line_feeds(before.substr(run.start, run.old_end - run.start));
}

// `span`, which holds a change, made `bytes` longer.
Span longer_by(Span span, std::int64_t bytes) noexcept {
  span.len = static_cast<std::uint32_t>(static_cast<std::int64_t>(span.len) + bytes);
  return span;
}

// The body of a package, library package or namespace declaration held by
// `value` (a root element's or a package member's); null for any other
// element.
template <class Value>
const PackageBody* package_body_of(const Value& value) noexcept {
  return std::visit(
      [](const auto& element) -> const PackageBody* {
        using Element = std::remove_cvref_t<decltype(element)>;
        if constexpr (std::is_same_v<Element, Box<Node<PackageDecl>>> ||
                      std::is_same_v<Element, Box<Node<LibraryPackageDecl>>> ||
                      std::is_same_v<Element, Box<Node<NamespaceDecl>>>) {
          return &(*element).payload.body;
        } else {
          return nullptr;
        }
      },
      value);
}

// `package` with member `changed` of its body replaced by `replacement`:
// the members after it (and the body's closing brace) moved by `shift` and
// renumbered by `renumbering`, the package's span, which holds the change,
// `bytes` longer. The members are copied through `loop` when one is given.
template <class Declaration>
Node<Declaration> package_with_member(const Node<Declaration>& package, std::size_t changed,
                                      Node<PackageBodyElement> replacement, const CopyRenumbering& renumbering,
                                      const SpanShift& shift, std::int64_t bytes, const RootLoop& loop) {
  const Declaration& before = package.payload;
  Declaration declaration;
  declaration.member_prefix = before.member_prefix;
  declaration.identification = before.identification;
  declaration.prefix_metadata = before.prefix_metadata;
  if constexpr (std::is_same_v<Declaration, LibraryPackageDecl>) declaration.is_standard = before.is_standard;
  PackageBody& body = declaration.body;
  body.end = before.body.end;
  body.open_span = before.body.open_span;
  body.closing_span = before.body.closing_span;
  shift.shift(body.closing_span);
  const auto& members = before.body.members;
  std::vector<std::optional<Node<PackageBodyElement>>> made(members.size());
  const auto copy_member = [&](std::size_t m) {
    if (m == changed) return;
    if (m < changed) {
      made[m].emplace(members[m]);
      return;
    }
    if (renumbering.delta == 0) {
      made[m].emplace(members[m]);
    } else {
      const RenumberedCopies renumbered(renumbering.kept_below, renumbering.from, renumbering.delta);
      made[m].emplace(members[m]);
      if (renumbered.broken()) renumbering.broken->store(true, std::memory_order_relaxed);
    }
    SpanShift own = shift;
    own.visit_PackageBodyElement(*made[m]);
  };
  if (loop && members.size() >= 2) {
    loop(members.size(), copy_member);
  } else {
    for (std::size_t m = 0; m < members.size(); ++m) copy_member(m);
  }
  made[changed].emplace(std::move(replacement));
  body.members.reserve(members.size());
  for (auto& member : made) body.members.push_back(std::move(*member));
  return Node<Declaration>{std::move(declaration), longer_by(package.span, bytes)};
}

// `node` (a root element or a package member holding a package, library
// package or namespace declaration) with that declaration's member
// `changed` replaced, as `package_with_member` replaces it, and its own
// span `bytes` longer.
template <class Holder>
Node<Holder> holder_with_member(const Node<Holder>& node, std::size_t changed, Node<PackageBodyElement> replacement,
                                const CopyRenumbering& renumbering, const SpanShift& shift, std::int64_t bytes,
                                const RootLoop& loop) {
  return std::visit(
      [&](const auto& element) -> Node<Holder> {
        using Element = std::remove_cvref_t<decltype(element)>;
        if constexpr (std::is_same_v<Element, Box<Node<PackageDecl>>> ||
                      std::is_same_v<Element, Box<Node<LibraryPackageDecl>>> ||
                      std::is_same_v<Element, Box<Node<NamespaceDecl>>>) {
          using Declaration = std::remove_cvref_t<decltype(*element)>;
          Box<Declaration> rebuilt(
              package_with_member(*element, changed, std::move(replacement), renumbering, shift, bytes, loop));
          if constexpr (std::is_same_v<Holder, RootElement>) {
            return Node<Holder>{RootElement{std::move(rebuilt)}, longer_by(node.span, bytes)};
          } else {
            return Node<Holder>{PackageBodyElement(node.payload.kind, std::move(rebuilt)), longer_by(node.span, bytes)};
          }
        } else {
          return node;  // not reached: only packages are descended into
        }
      },
      node.payload.value);
}

// Whether the braces of the new text stand as those of the text before
// did: balanced when that one had no findings, else as many of each as
// before with the last closing brace the same one (moved when after the
// change); in both, nothing nested too deep or left open at the end. The
// root loop then reads what lies around the part parsed again as it read it
// before.
bool braces_as_before(const ParseOutput& previous, const BraceScan& now, const LayoutEditBytes& run) noexcept {
  if (!now.deep_blocks.empty() || now.unterminated) return false;
  if (!previous.unordered_findings) return now.open_count == now.close_count;
  const UnorderedFindings& old = *previous.unordered_findings;
  if (now.open_count != old.open_braces || now.close_count != old.close_braces ||
      now.last_closing_brace.has_value() != old.last_closing_brace.has_value()) {
    return false;
  }
  if (!old.last_closing_brace) return true;
  const std::uint64_t last = *old.last_closing_brace;
  if (last < run.start) return *now.last_closing_brace == last;
  return last >= run.old_end && *now.last_closing_brace == last - run.old_end + run.new_end;
}

// What a part of the text parsed again (a root element or a member of a
// package body) is placed by: its span in the text before, where what
// follows it begins there (`next`, on a later line than the change ends
// on), and the first line feed after the change in that text.
struct PartPlace {
  Span span;
  std::uint64_t next = 0;
  std::uint64_t line_feed_after_change = 0;
};

// Appends to `out` the findings of `list` (one of the lists of the parse
// before) for the new text: those before the part as they were, the part's
// own replaced by `found` (the findings of its new tree), those after it
// moved by `shift`. False when a finding cannot be placed so: one before
// the part that begins on the part's first line or reaches into it (what
// it quotes may be the part's text), one between the part and what follows
// it, one after it with no line feed between the change and it (its column
// would move), one without a place, or (with `found`) a list whose findings
// around the part are not in text order. The root loop's list takes none of
// its findings inside the part (`found` null).
bool place_findings(std::vector<ParseDiagnostic>& out, const std::vector<ParseDiagnostic>& list,
                    const PartPlace& part, const std::vector<ParseDiagnostic>* found, const SpanShift& shift) {
  out.reserve(list.size() + (found != nullptr ? found->size() : 0));
  int stage = 0;  // 0: before the part, 1: in it, 2: after it
  bool placed = found == nullptr;
  const auto place_found = [&] {
    if (!placed) out.insert(out.end(), found->begin(), found->end());
    placed = true;
  };
  for (const ParseDiagnostic& finding : list) {
    if (!finding.offset || !finding.line) return false;
    const std::uint64_t offset = *finding.offset;
    if (offset < part.span.offset) {
      if (stage != 0 && found != nullptr) return false;
      if (*finding.line >= part.span.line || offset + finding.length.value_or(0) > part.span.offset) return false;
      out.push_back(finding);
    } else if (offset < part.span.end()) {
      if (found == nullptr || stage > 1) return false;
      stage = 1;
    } else if (offset < part.next || offset <= part.line_feed_after_change) {
      return false;
    } else {
      stage = 2;
      place_found();
      ParseDiagnostic moved = finding;
      shift.shift(moved);
      out.push_back(std::move(moved));
    }
  }
  place_found();
  return true;
}

// The findings of the new text in `output`, from those of the parse before
// and `found`, the findings of the part parsed again (`place_findings`);
// the new text's brace figures kept with them. False when they cannot be
// had so.
bool merge_findings(ParseOutput& output, const ParseOutput& previous, const PartPlace& part, TreeFindings found,
                    const SpanShift& shift, const BraceScan& braces) {
  UnorderedFindings merged;
  if (previous.unordered_findings) {
    const UnorderedFindings& old = *previous.unordered_findings;
    if (!place_findings(merged.root_loop, old.root_loop, part, nullptr, shift) ||
        !place_findings(merged.sites, old.sites, part, &found.sites, shift) ||
        !place_findings(merged.empty_usages, old.empty_usages, part, &found.empty_usages, shift)) {
      return false;
    }
  } else {
    merged.sites = std::move(found.sites);
    merged.empty_usages = std::move(found.empty_usages);
  }
  if (merged.empty()) return true;
  merged.open_braces = braces.open_count;
  merged.close_braces = braces.close_count;
  merged.last_closing_brace = braces.last_closing_brace;
  output.diagnostics = ordered_findings(merged);
  output.unordered_findings = std::move(merged);
  return true;
}

// The first line feed at or after `from` (the text's size when none).
std::uint64_t line_feed_at_or_after(std::string_view text, std::size_t from) noexcept {
  const std::size_t feed = text.find('\n', from);
  return feed == std::string_view::npos ? text.size() : feed;
}

using Level = PackageMemberLevel;

// `reparse_changed_root` for a change strictly inside member `path.back()`
// of the body of root element `changed` (a package, library package or
// namespace declaration; `path` the bodies down to it, outermost first):
// that member is parsed again, as its body's loop reads it (a member
// recovered too), and the others are copied (those after it moved). Empty
// when the member parsed again does not end where it ended before (moved),
// does not begin with a declaration word before and after the change, is
// followed on the line the change ends on or by a ";", or the findings
// around it cannot be kept (`merge_findings`).
std::optional<ParseOutput> reparse_package_member_at(const ParseOutput& previous, SourceText& text,
                                                     const RootLoop& loop, std::size_t changed,
                                                     const LayoutEditBytes& run, std::span<const Level> path,
                                                     const BraceScan* braces) {
  const std::string_view before = previous.source.text();
  const std::string_view now = text.text();
  const auto& roots = previous.roots;
  const Node<RootElement>& root = roots[changed];
  const std::size_t prefix = run.start;
  const std::size_t old_end = run.old_end;
  const PackageBody& body = *path.back().body;
  const std::size_t member = path.back().member;
  const Span member_span = body.members[member].span;
  // What the body's loop reads next: the next member, or the closing brace.
  const std::uint64_t next_start =
      member + 1 < body.members.size() ? body.members[member + 1].span.offset : body.closing_span.offset;
  const std::uint64_t line_feed = line_feed_at_or_after(before, old_end);
  if (next_start < member_span.end() || line_feed >= next_start) return std::nullopt;
  if (!begins_with_declaration_word(before.substr(member_span.offset)) ||
      !begins_with_declaration_word(now.substr(member_span.offset)) ||
      !keeps_first_word(previous, member_span.offset, prefix)) {
    return std::nullopt;
  }
  // A ";" after the member is an empty usage whose finding depends on how
  // the member ends.
  if (before[next_start] == ';') return std::nullopt;
  const std::int64_t delta = static_cast<std::int64_t>(now.size()) - static_cast<std::int64_t>(before.size());

  const auto [names_from, names_to, segments_from, segments_to] =
      records_between(previous, member_span.offset, next_start);
  install_calc_body_grammar();
  ParseContext context(now, previous.dialect);
  if (!replay_records(context, previous, names_from, segments_from)) return std::nullopt;
  const std::uint64_t pieces_before = detail::reported_pieces_noted();
  const ParseInput start = context.input_at(member_span.offset);
  auto element = read_package_body_member(start);
  if (!element.ok() || element.rest().offset <= start.offset) return std::nullopt;
  const ParseInput rest = skip_whitespace_and_comments(element.rest());
  if (static_cast<std::int64_t>(rest.offset) != static_cast<std::int64_t>(next_start) + delta) return std::nullopt;
  Node<PackageBodyElement> reparsed = element.take();
  if (reparsed.span.offset != member_span.offset) return std::nullopt;
  // A text without findings whose braces were not counted: the member's own,
  // before and after the change, stand for the whole text's (the rest is the
  // same bytes, read from the same place). They must balance inside the
  // member as they did and nest no deeper than the limit below the
  // packages around it; the whole text then balances as before, with no
  // block nested too deep and nothing left open.
  if (braces == nullptr) {
    const auto was = scan_brace_region(before, member_span.offset, member_span.end());
    const auto is = scan_brace_region(now, reparsed.span.offset, reparsed.span.end());
    if (!was || !is || was->lowest < 0 || is->lowest < 0 || was->open_count != was->close_count ||
        is->open_count != is->close_count ||
        static_cast<std::uint64_t>(is->deepest) + path.size() > max_nesting_depth) {
      return std::nullopt;
    }
  }
  // What the walk of the finished tree finds in the member (nothing when it
  // holds no piece it reports and no ";" after a "}").
  const std::string_view member_text = now.substr(member_span.offset, rest.offset - member_span.offset);
  TreeFindings found;
  if (detail::reported_pieces_noted() != pieces_before || detail::semicolon_may_follow_brace(member_text)) {
    found = finished_member_findings(reparsed, now);
  }
  // Findings kept need the whole text's brace figures.
  BraceScan counted;
  if (braces == nullptr && (!found.sites.empty() || !found.empty_usages.empty())) {
    counted = scan_brace_nesting(now);
    braces = &counted;
  }
  const SpanShift shift(next_start, delta, line_difference(before, now, run));
  ParseOutput output;
  output.dialect = previous.dialect;
  if (!merge_findings(output, previous, PartPlace{member_span, next_start, line_feed}, std::move(found), shift,
                      braces != nullptr ? *braces : counted)) {
    return std::nullopt;
  }
  const std::int64_t records =
      static_cast<std::int64_t>(context.qualified_names().size()) - static_cast<std::int64_t>(names_to);
  std::atomic<bool> renumbering_broken{false};
  const CopyRenumbering renumbering{static_cast<std::uint32_t>(names_from), static_cast<std::uint32_t>(names_to),
                                    records, &renumbering_broken};
  // The packages around the member, innermost first, each with the one
  // below it in the place of its member.
  for (std::size_t level = path.size() - 1; level > 0; --level) {
    const Level& outer = path[level - 1];
    reparsed = holder_with_member(outer.body->members[outer.member], path[level].member, std::move(reparsed),
                                  renumbering, shift, delta, loop);
  }
  Node<RootElement> rebuilt = holder_with_member(root, path.front().member, std::move(reparsed), renumbering, shift,
                                                 delta, loop);
  output.roots = copied_roots(
      roots, loop,
      [&](std::size_t r, Node<RootElement>& copy) {
        if (r < changed) return;
        SpanShift own = shift;
        own.visit_RootElement(copy);
      },
      changed, std::move(rebuilt), &renumbering);
  if (renumbering_broken.load()) return std::nullopt;
  take_records_after(output, context, previous, names_to, segments_to, shift);
  output.source = std::move(text);
  return output;
}

// `reparse_changed_root` for a change strictly inside a member of the body
// of root element `changed`, a package, library package or namespace
// declaration: the innermost member around the change (descending through
// nested packages) is parsed again (`reparse_package_member_at`), else the
// member around that one, out to the root element's own members. Empty
// when none of them can be; the caller then parses the root element.
std::optional<ParseOutput> reparse_changed_package_member(const ParseOutput& previous, SourceText& text,
                                                          const RootLoop& loop, std::size_t changed,
                                                          const LayoutEditBytes& run, const BraceScan* braces) {
  const std::vector<Level> path = package_members_around(previous, changed, run.start, run.old_end);
  for (std::size_t depth = path.size(); depth > 0; --depth) {
    if (auto reparsed = reparse_package_member_at(previous, text, loop, changed, run,
                                                  std::span<const Level>(path.data(), depth), braces)) {
      return reparsed;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<PackageMemberLevel> package_members_around(const ParseOutput& parse, std::size_t root,
                                                       std::uint64_t start, std::uint64_t old_end) {
  std::vector<PackageMemberLevel> path;
  if (root >= parse.roots.size()) return path;
  for (const PackageBody* body = package_body_of(parse.roots[root].payload.value);
       body != nullptr && body->end == BodyEnd::Closed;) {
    const auto& members = body->members;
    const auto after = std::partition_point(
        members.begin(), members.end(), [&](const Node<PackageBodyElement>& m) { return m.span.offset < start; });
    if (after == members.begin()) break;
    const std::size_t member = static_cast<std::size_t>(after - members.begin()) - 1;
    const Span span = members[member].span;
    if (!(span.offset < start && old_end < span.end())) break;
    path.push_back(PackageMemberLevel{body, member});
    body = package_body_of(members[member].payload.value);
  }
  return path;
}

namespace {

// `reparse_changed_root` over the change `run` (`changed_run`). A parse with
// findings is taken when it kept them as it made them.
std::optional<ParseOutput> changed_root_over(const ParseOutput& previous, SourceText text, const RootLoop& loop,
                                             const LayoutEditBytes* run) {
  if (!previous.diagnostics.empty() && !previous.unordered_findings) return std::nullopt;
  const std::string_view before = previous.source.text();
  const std::string_view now = text.text();
  const std::size_t prefix = run->start;
  const std::size_t old_end = run->old_end;
  const std::int64_t delta = static_cast<std::int64_t>(now.size()) - static_cast<std::int64_t>(before.size());

  // The root element strictly around it: its first and last bytes unchanged.
  const auto& roots = previous.roots;
  const auto after = std::partition_point(roots.begin(), roots.end(),
                                          [&](const Node<RootElement>& r) { return r.span.offset < prefix; });
  if (after == roots.begin()) return std::nullopt;
  const std::size_t changed = static_cast<std::size_t>(after - roots.begin()) - 1;
  const Span root_span = roots[changed].span;
  if (!(root_span.offset < prefix && old_end < root_span.end())) return std::nullopt;
  // Where the next root element began: the later elements keep their
  // columns only when they begin on a later line than the change ends on.
  const std::uint64_t next_start = changed + 1 < roots.size() ? roots[changed + 1].span.offset : before.size();
  const std::uint64_t line_feed = line_feed_at_or_after(before, old_end);
  if (changed + 1 < roots.size() && line_feed >= next_start) return std::nullopt;
  // The braces of the new text stand as before. In a text without findings
  // a change inside a package member counts those of the member alone (the
  // member's parse checks them); else the whole text's are counted.
  std::optional<BraceScan> braces;
  const auto count_braces = [&] {
    braces = scan_brace_nesting(now);
    return braces_as_before(previous, *braces, *run);
  };
  if (!previous.diagnostics.empty() && !count_braces()) return std::nullopt;
  // A change inside a member of a package parses that member alone.
  if (auto reparsed =
          reparse_changed_package_member(previous, text, loop, changed, *run, braces ? &*braces : nullptr)) {
    return reparsed;
  }
  if (!braces && !count_braces()) return std::nullopt;
  if (!begins_with_declaration_word(before.substr(root_span.offset)) ||
      !keeps_first_word(previous, root_span.offset, prefix)) {
    return std::nullopt;
  }
  // An element that is most of the text costs what the whole text costs:
  // the whole parse then saves the copies.
  if (root_span.len > before.size() / 2) return std::nullopt;
  // A ";" after the element is an empty usage whose finding depends on how
  // the element ends.
  if (next_start < before.size() && before[next_start] == ';') return std::nullopt;

  const auto [names_from, names_to, segments_from, segments_to] = records_between(previous, root_span.offset, next_start);

  // The element parsed again, from its start, with the records before it.
  install_calc_body_grammar();
  ParseContext context(now, previous.dialect);
  if (!replay_records(context, previous, names_from, segments_from)) return std::nullopt;
  const std::uint64_t pieces_before = detail::reported_pieces_noted();
  const ParseInput start = context.input_at(root_span.offset);
  auto element = parse_root_element(start);
  if (!element.ok() || element.rest().offset <= start.offset) return std::nullopt;
  const ParseInput rest = skip_whitespace_and_comments(element.rest());
  if (static_cast<std::int64_t>(rest.offset) != static_cast<std::int64_t>(next_start) + delta) return std::nullopt;
  // The element may read another number of qualified names (a word typed
  // into a declaration whose body is then skipped text, a name typed or
  // taken): the records after it move by the names it gained or lost.
  const std::int64_t records =
      static_cast<std::int64_t>(context.qualified_names().size()) - static_cast<std::int64_t>(names_to);
  Node<RootElement> reparsed = element.take();
  if (reparsed.span.offset != root_span.offset) return std::nullopt;
  // What the walk of the finished tree finds in it (nothing when it holds
  // no piece it reports and no ";" after a "}"); the root loop read it as
  // one element and reports nothing of it.
  const std::string_view element_text = now.substr(root_span.offset, rest.offset - root_span.offset);
  std::vector<Node<RootElement>> alone;
  alone.push_back(std::move(reparsed));
  TreeFindings found;
  if (detail::reported_pieces_noted() != pieces_before || detail::semicolon_may_follow_brace(element_text)) {
    found = finished_tree_findings(alone, now);
  }
  reparsed = std::move(alone.front());

  const SpanShift shift(next_start, delta, line_difference(before, now, *run));
  ParseOutput output;
  output.dialect = previous.dialect;
  if (!merge_findings(output, previous, PartPlace{root_span, next_start, line_feed}, std::move(found), shift,
                      *braces)) {
    return std::nullopt;
  }
  // Those before it as they were, those after it shifted and renumbered.
  std::atomic<bool> renumbering_broken{false};
  const CopyRenumbering renumbering{static_cast<std::uint32_t>(names_from), static_cast<std::uint32_t>(names_to),
                                    records, &renumbering_broken};
  output.roots = copied_roots(
      roots, loop,
      [&](std::size_t r, Node<RootElement>& root) {
        if (r < changed) return;
        SpanShift own = shift;
        own.visit_RootElement(root);
      },
      changed, std::move(reparsed), &renumbering);
  // A tree after the element that holds one of its records cannot be told.
  if (renumbering_broken.load()) return std::nullopt;
  take_records_after(output, context, previous, names_to, segments_to, shift);
  output.source = std::move(text);
  return output;
}

}  // namespace

std::optional<ParseOutput> reparse_changed_root(const ParseOutput& previous, SourceText text,
                                                const RootLoop& loop) {
  // The change: the bytes between the common prefix and the common suffix.
  const auto run = changed_run(previous, text.text(), true);
  if (!run) return std::nullopt;
  return changed_root_over(previous, std::move(text), loop, &*run);
}
}  // namespace velmar::sysml_parser

namespace velmar::sysml_parser {
namespace {

// `reparse_layout_change` over the change `run` (`changed_run`).
std::optional<ParseOutput> layout_change_over(const ParseOutput& previous, SourceText text, const RootLoop& loop,
                                              const LayoutEditBytes& run) {
  const std::string_view before = previous.source.text();
  const std::string_view now = text.text();
  LayoutEditBytes change = run;
  // A change at the first byte would move the empty spans of parts not
  // written, which stand there too.
  if (change.start == 0) return std::nullopt;
  // The lexer read a token at the last name written before the change: the
  // texts are read from there, and lines counted from its line's start
  // (the same in both texts, before the change).
  const QualifiedNameRecord* scan_record = layout_scan_record(previous, change.start);
  const std::uint32_t scan_from = scan_record == nullptr ? 0 : static_cast<std::uint32_t>(scan_record->span.offset);

  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  std::uint64_t blank_from = change.start;
  while (blank_from > 0 && blank(before[blank_from - 1])) --blank_from;
  std::uint64_t blank_to = change.old_end;
  while (blank_to < before.size() && blank(before[blank_to])) ++blank_to;
  // A text that holds a carriage return where it is read (from the scan's
  // start to the end of the line the blanks after the change end on) is
  // parsed. Past that both texts are the same bytes read from the same
  // place.
  if (holds_return(before, scan_from, blank_to) ||
      holds_return(now, scan_from, blank_to - change.old_end + change.new_end)) {
    return std::nullopt;
  }
  // A text with findings: the change keeps clear of them (and of what
  // recovery read), which then stay as they were or move by its bytes.
  std::optional<FindingsGuard> guard;
  if (!previous.diagnostics.empty()) {
    guard = findings_guard(previous, now, change, blank_from, blank_to);
    if (!guard) return std::nullopt;
  }
  if (!only_layout_between(before, now, change.start, change.old_end, change.new_end, scan_from)) {
    return std::nullopt;
  }
  const KnownLine known = line_of_record(scan_record);
  line_column_of(before, change.old_end, change.old_end_line, change.old_end_column, known);
  line_column_of(now, change.new_end, change.new_end_line, change.new_end_column, known);

  ParseOutput output;
  output.dialect = previous.dialect;
  LayoutSpanMove move(change, blank_from, blank_to);
  move_name_records(previous, output, move);
  if (move.broken()) return std::nullopt;
  // The trees last: each root element copied, those the change reaches
  // moved (and, in a text with findings, those on its lines searched for
  // recovered members), each on its own (the caller's loop may spread them
  // over threads).
  const std::uint64_t reached_from = guard ? guard->from : change.start;
  std::atomic<bool> broken{false};
  output.roots = copied_roots(previous.roots, loop, [&](std::size_t, Node<RootElement>& root) {
    if (root.span.end() < reached_from) return;
    LayoutSpanMove own(change, blank_from, blank_to);
    if (guard) own.guard_recovered(guard->from, guard->to);
    own.visit_RootElement(root);
    if (own.broken()) broken.store(true, std::memory_order_relaxed);
  });
  if (broken.load()) return std::nullopt;
  // The findings lie on other lines than the change: those after it move
  // by its bytes (their lines and columns stay).
  output.diagnostics = previous.diagnostics;
  const std::int64_t bytes = std::int64_t{change.new_end} - std::int64_t{change.old_end};
  const auto move_findings = [&](std::vector<ParseDiagnostic>& findings) {
    for (ParseDiagnostic& finding : findings) {
      if (finding.offset && *finding.offset >= blank_to) {
        finding.offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(*finding.offset) + bytes);
      }
    }
  };
  move_findings(output.diagnostics);
  // The findings as they were made move with them, and the last closing
  // brace after the change.
  if (previous.unordered_findings) {
    UnorderedFindings& kept = output.unordered_findings.emplace(*previous.unordered_findings);
    move_findings(kept.root_loop);
    move_findings(kept.sites);
    move_findings(kept.empty_usages);
    if (kept.last_closing_brace && *kept.last_closing_brace >= blank_to) {
      kept.last_closing_brace = static_cast<std::uint64_t>(static_cast<std::int64_t>(*kept.last_closing_brace) + bytes);
    }
  }
  output.source = std::move(text);
  return output;
}

}  // namespace

std::optional<ParseOutput> reparse_layout_change(const ParseOutput& previous, SourceText text,
                                                 const RootLoop& loop) {
  const auto run = changed_run(previous, text.text(), true);
  if (!run) return std::nullopt;
  return layout_change_over(previous, std::move(text), loop, *run);
}

}  // namespace velmar::sysml_parser

namespace velmar::sysml_parser {
namespace {

// `reparse_comment_body_change` over the change `run` (`changed_run`).
std::optional<ParseOutput> comment_body_change_over(const ParseOutput& previous, SourceText text,
                                                    const RootLoop& loop, const LayoutEditBytes& run) {
  if (!previous.diagnostics.empty()) return std::nullopt;
  const std::string_view before = previous.source.text();
  const std::string_view now = text.text();
  LayoutEditBytes change = run;
  // A comment's body never starts at the first byte; nor does the empty
  // span of a part not written stand inside one.
  if (change.start == 0) return std::nullopt;
  // The comment around the change in both texts, read as the lexer reads
  // them from the last name before the change: the same "/*", the first
  // "*/" after it the same bytes of the unchanged rest, the change between
  // the two (neither touched). The lexer then reads the same tokens before
  // and after the comment, and the comment's own token ends where its
  // body now ends.
  const QualifiedNameRecord* scan_record = layout_scan_record(previous, change.start);
  const std::uint32_t scan_from = scan_record == nullptr ? 0 : static_cast<std::uint32_t>(scan_record->span.offset);
  const auto old_comment = block_comment_around(before, change.start, change.old_end, scan_from);
  if (!old_comment) return std::nullopt;
  const auto new_comment = block_comment_around(now, change.start, change.new_end, scan_from);
  if (!new_comment || new_comment->open != old_comment->open || change.start < old_comment->open + 2 ||
      std::uint64_t{change.old_end} + 2 > old_comment->close ||
      std::uint64_t{change.new_end} + 2 > new_comment->close ||
      old_comment->close - change.old_end != new_comment->close - change.new_end) {
    return std::nullopt;
  }
  // A text that holds a carriage return where it is read (from the scan's
  // start to the end of the line the comment ends on, whose later
  // positions move by columns) is parsed. Before the change both texts are
  // the same bytes.
  if (holds_return(before, scan_from, old_comment->close) || holds_return(now, change.start, new_comment->close)) {
    return std::nullopt;
  }
  const KnownLine known = line_of_record(scan_record);
  line_column_of(before, change.old_end, change.old_end_line, change.old_end_column, known);
  line_column_of(now, change.new_end, change.new_end_line, change.new_end_column, known);

  ParseOutput output;
  output.dialect = previous.dialect;
  CommentBodySpanMove move(change, *old_comment);
  move_name_records(previous, output, move);
  // No name is written inside a comment.
  if (move.broken() || move.texts() != 0) return std::nullopt;
  // The trees: those before the comment as they were, the others moved.
  // The parse must have read the comment as one comment's text.
  std::atomic<bool> broken{false};
  std::atomic<std::size_t> texts{0};
  output.roots = copied_roots(previous.roots, loop, [&](std::size_t, Node<RootElement>& root) {
    if (root.span.end() <= old_comment->open) return;
    CommentBodySpanMove own(change, *old_comment);
    own.visit_RootElement(root);
    if (own.broken()) broken.store(true, std::memory_order_relaxed);
    if (own.texts() != 0) texts.fetch_add(own.texts(), std::memory_order_relaxed);
  });
  if (broken.load() || texts.load() != 1) return std::nullopt;
  output.source = std::move(text);
  return output;
}

}  // namespace

std::optional<ParseOutput> reparse_comment_body_change(const ParseOutput& previous, SourceText text,
                                                       const RootLoop& loop) {
  const auto run = changed_run(previous, text.text());
  if (!run) return std::nullopt;
  return comment_body_change_over(previous, std::move(text), loop, *run);
}

std::optional<ParseOutput> reparse_after_change(const ParseOutput& previous, SourceText text, const RootLoop& loop,
                                                bool& tokens_kept) {
  tokens_kept = false;
  const auto run = changed_run(previous, text.text(), true);
  if (!run) return std::nullopt;
  auto output = layout_change_over(previous, text, loop, *run);
  if (!output) output = comment_body_change_over(previous, text, loop, *run);
  tokens_kept = output.has_value();
  if (!output) output = changed_root_over(previous, std::move(text), loop, &*run);
  return output;
}

}  // namespace velmar::sysml_parser
