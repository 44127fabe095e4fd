/*
 * Implements the editor queries over a parsed source: outline, folding, token positions, short
 * names, imports, and the unit or name at a cursor. Most queries collect ranges in byte columns
 * from the parse output and convert them to editor positions at the end, dropping what does not
 * convert. The two cursor queries go the other way: they turn the position into a byte offset,
 * reject it when it lies in a comment or double-quoted string, and then hand it to the cursor
 * helpers.
 */
#include "velmar/sysml_resolution/syntax/editor_queries.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "syntax/byte_range.hpp"
#include "velmar/sysml_parser/walk.hpp"
#include "syntax/cursor.hpp"
#include "syntax/folding.hpp"
#include "syntax/outline.hpp"
#include "syntax/token_ranges.hpp"
#include "velmar/sysml_parser/source_access.hpp"

namespace velmar::sysml_resolution::syntax {

namespace editor_queries_detail {

// Indexed by the numeric value of OutlineKind, so the order must follow the enumerators, and a new
// kind needs its label at the same place.
constexpr std::array<std::string_view, outline_kind_count> kOutlineLabels = {
    "package", "library package", "namespace", "part def", "part", "item def", "item", "port def", "port",
    "interface", "attribute def", "attribute", "feature decl", "classifier decl", "action def", "action",
    "requirement def", "requirement", "analysis def", "analysis", "verification def", "verification", "view def",
    "viewpoint def", "rendering def", "view", "viewpoint", "rendering", "enum def", "state def", "state", "calc def",
    "calc", "constraint def", "constraint", "ref"};

// The incoming TextRange holds byte columns in its character fields. Convert each range only once,
// because a second pass would read editor characters as bytes.
std::optional<TextRange> convert(const LineIndex& index, const TextRange& bytes) {
  return to_text_range(index, ByteRange{bytes.start_line, bytes.start_character, bytes.end_line, bytes.end_character});
}

// Converts a node and its children in place; false drops the node.
bool convert_node(const LineIndex& index, SyntaxOutlineNode& node) {
  const auto range = convert(index, node.range);
  const auto selection = convert(index, node.selection_range);
  const auto header = convert(index, node.header_range);
  // Dropping a node here also drops its whole subtree, as the children are not looked at.
  if (!range || !selection || !header) return false;
  node.range = *range;
  // Keeps the selection inside the full range; one that falls outside is replaced by the full
  // range.
  node.selection_range = range_contains(*range, *selection) ? *selection : *range;
  node.header_range = *header;
  // A body range that does not convert is cleared, and the node itself stays.
  if (node.body_range) node.body_range = convert(index, *node.body_range);
  std::erase_if(node.children, [&](SyntaxOutlineNode& child) { return !convert_node(index, child); });
  return true;
}

// Where the code-position scan for `offset` may start: the start of the
// last root element that starts at or before it (a root element starts at
// a token, outside every comment and string), else the text's start.
std::size_t scan_start(const ParsedSource& source, std::size_t offset) {
  std::size_t start = 0;
  for (const auto& root : source.output().roots) {
    // Takes the largest start that qualifies, so the roots need not be in order.
    if (root.span.offset <= offset && root.span.offset > start) start = root.span.offset;
  }
  return start;
}

std::optional<std::uint32_t> code_offset(const ParsedSource& source, std::uint32_t line, std::uint32_t character) {
  const auto offset = offset_of_position(source.line_index(), line, character);
  if (!offset) return std::nullopt;
  const std::string_view text = source.text();
  const std::size_t from = std::min(scan_start(source, *offset), text.size());
  // Text and offset are both rebased to the scan start: offset 120 with a root element at 100
  // scans 20 bytes. This keeps the cost to the distance from that element rather than from the
  // start of the file.
  if (!is_code_position(text.substr(from), *offset - from)) return std::nullopt;
  return offset;
}

// Token ranges in editor positions; those that do not convert are dropped.
std::vector<TokenPosition> positions_of(const LineIndex& index, const std::vector<SyntaxTokenRange>& tokens) {
  std::vector<TokenPosition> out;
  for (const SyntaxTokenRange& token : tokens) {
    if (const auto range = to_text_range(index, token.range)) {
      // The kind is stored as a plain byte; word_under_cursor casts it back to SyntaxTokenKind.
      out.push_back({range->start(), range->end(), static_cast<std::uint8_t>(token.kind)});
    }
  }
  return out;
}

// The token positions that touch one line.
std::vector<TokenPosition> line_token_positions(const ParsedSource& source, std::uint32_t line) {
  const LineIndex& index = source.line_index();
  if (line >= index.line_starts.size()) return {};
  const std::uint64_t from = index.line_starts[line];
  const std::uint64_t to = line + 1 < index.line_starts.size() ? index.line_starts[line + 1] - 1 : index.text_len;
  return positions_of(index, collect_syntax_token_ranges(source.output(), index, ByteWindow{from, to}));
}

}  // namespace editor_queries_detail

std::string_view outline_kind_label(OutlineKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  // A value beyond the table gives an empty label instead of reading past the array.
  return i < outline_kind_count ? editor_queries_detail::kOutlineLabels[i] : std::string_view();
}

std::string_view folding_kind_name(FoldingKind kind) noexcept {
  switch (kind) {
    case FoldingKind::Region: return "region";
    case FoldingKind::Comment: return "comment";
    case FoldingKind::Imports: return "imports";
  }
  return "region";
}

std::vector<SyntaxOutlineNode> outline(const ParsedSource& source) {
  std::vector<SyntaxOutlineNode> nodes = build_syntax_outline(source.output(), source.line_index());
  // The predicate does the work as well as the test: it converts each node in place and reports
  // those to remove.
  std::erase_if(nodes, [&](SyntaxOutlineNode& node) {
    return !editor_queries_detail::convert_node(source.line_index(), node);
  });
  return nodes;
}

// Folding ranges carry only lines, so no column conversion is needed.
std::vector<SyntaxFoldingRange> folding_ranges(const ParsedSource& source) {
  return collect_folding_ranges(source.output(), source.line_index());
}

// Builds the full outline, then descends one level at a time, outermost node first. Only lines are
// compared, so among siblings sharing the line the first one wins.
std::vector<SyntaxOutlineNode> outline_path_at_line(const ParsedSource& source, std::uint32_t line) {
  std::vector<SyntaxOutlineNode> path;
  std::vector<SyntaxOutlineNode> level = outline(source);
  for (;;) {
    auto it = std::find_if(level.begin(), level.end(), [&](const SyntaxOutlineNode& node) {
      return node.range.start_line <= line && line <= node.range.end_line;
    });
    if (it == level.end()) break;
    // The children are taken out before the node moves into the path. The path nodes thus carry no
    // children, and the next level survives the replacement of the vector that held its parent.
    std::vector<SyntaxOutlineNode> children = std::move(it->children);
    it->children.clear();
    path.push_back(std::move(*it));
    level = std::move(children);
  }
  return path;
}

std::vector<TokenPosition> token_positions(const ParsedSource& source) {
  return editor_queries_detail::positions_of(source.line_index(),
                                             collect_syntax_token_ranges(source.output(), source.line_index()));
}

std::uint8_t semantic_legend_index(SyntaxTokenKind kind) noexcept {
  // Indexed by the numeric token kind: kind 0 gives 7 and kind 3 gives 10. A value past the table
  // falls back to 6, the same entry as kind 2.
  constexpr std::array<std::uint8_t, 6> legend = {7, 8, 6, 10, 9, 11};
  const auto i = static_cast<std::size_t>(kind);
  return i < legend.size() ? legend[i] : 6;
}

std::vector<TokenPosition> semantic_syntax_ranges(const ParsedSource& source) {
  std::vector<TokenPosition> out = token_positions(source);
  // From here on the kind field holds a legend index, so these positions must not go to
  // word_under_cursor, which expects a SyntaxTokenKind there.
  for (TokenPosition& token : out) token.kind = semantic_legend_index(static_cast<SyntaxTokenKind>(token.kind));
  return out;
}

std::vector<ShortNameOccurrence> short_names(const ParsedSource& source) {
  // One pass in the code-position modes; a candidate "<name>" counts when
  // its "<" stands in code and the whole candidate lies on one line.
  const std::string_view text = source.text();
  std::vector<ShortNameOccurrence> out;
  // Holds views into the source text, and lets only the first occurrence of a name through.
  std::set<std::string_view> seen;
  enum class Mode { Code, Line, Block, String };
  Mode mode = Mode::Code;
  char quote = 0;
  const auto name_start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  // Digits, quotes and hyphens are allowed after the first character only: "<a-1>" passes, "<1a>"
  // does not.
  const auto name_char = [&](char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '\'' || c == '-'; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (mode == Mode::Line) {
      if (c == '\n') mode = Mode::Code;
    } else if (mode == Mode::Block) {
      if (c == '*' && next == '/') mode = Mode::Code, ++i;
    } else if (mode == Mode::String) {
      if (c == '\\') ++i;
      else if (c == quote) mode = Mode::Code;
    } else if (c == '"' || c == '\'') {
      mode = Mode::String, quote = c;
    } else if (c == '/' && (next == '/' || next == '*')) {
      mode = next == '/' ? Mode::Line : Mode::Block, ++i;
    } else if (c == '<') {
      const std::size_t close = text.find_first_of(">\n", i + 1);
      // A newline before any ">" means a comparison or an unfinished name. Only the "<" is
      // consumed on rejection, so in "<<a>" the first candidate "<a" fails and the second "<"
      // still yields "a".
      if (close == std::string_view::npos || text[close] != '>') continue;
      const std::string_view name = text.substr(i + 1, close - i - 1);
      if (name.empty() || !name_start(name.front()) || !std::all_of(name.begin(), name.end(), name_char)) continue;
      if (!seen.insert(name).second) continue;
      // The range covers the name without its angle brackets: "<ab>" at byte 10 gives two bytes
      // from 11.
      if (const auto range = range_of_bytes(source.line_index(), i + 1, name.size())) out.push_back({name, *range});
      // Resumes at the ">", so a quote inside the accepted name does not open a string.
      i = close;
    }
  }
  return out;
}

namespace editor_queries_detail {

class ImportVisitor final : public sysml_parser::SyntaxVisitor {
 public:
  explicit ImportVisitor(const ParsedSource& source) : source_(source) {}
  void visit_ImportDecl(const sysml_parser::Node<sysml_parser::ImportDecl>& node) override {
    const auto& output = source_.output();
    if (const auto ref = sysml_parser::qualified_reference_at(output, node.payload.target)) {
      const auto range = to_text_range(source_.line_index(), span_byte_range(source_.line_index(), output.source.text(), node.span));
      const auto target = to_text_range(source_.line_index(), span_byte_range(source_.line_index(), output.source.text(), ref->reference->span));
      // An import is reported only if both the whole declaration and its target convert.
      if (range && target) out.push_back({std::string(ref->reference_text), *range, *target});
    }
    // Continues into the node's children, which overriding the visit would otherwise cut off.
    sysml_parser::walk_ImportDecl(*this, node);
  }
  std::vector<ImportSite> out;

 private:
  const ParsedSource& source_;
};

}  // namespace editor_queries_detail

std::vector<ImportSite> imports(const ParsedSource& source) {
  editor_queries_detail::ImportVisitor visitor(source);
  for (const auto& root : source.output().roots) visitor.visit_RootElement(root);
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return.
  return std::move(visitor.out);
}

std::optional<UnitBracket> unit_bracket_at(const ParsedSource& source, std::uint32_t line, std::uint32_t character) {
  const auto offset = editor_queries_detail::code_offset(source, line, character);
  if (!offset) return std::nullopt;
  // The bracket search works in bytes, so the column is recomputed from the offset rather than
  // taken from the character. Indexing by line relies on code_offset having accepted that line.
  const std::uint32_t column = *offset - source.line_index().line_starts[line];
  return unit_bracket_on_line(source.text(), source.line_index(), line, column);
}

std::optional<CursorWord> qualified_name_at(const ParsedSource& source, std::uint32_t line, std::uint32_t character) {
  const auto offset = editor_queries_detail::code_offset(source, line, character);
  if (!offset) return std::nullopt;
  // Collecting tokens for this line alone is enough, as word_under_cursor ignores tokens that
  // start or end on another line.
  const std::vector<TokenPosition> tokens = editor_queries_detail::line_token_positions(source, line);
  return word_under_cursor(source.text(), source.line_index(), tokens, EditorPosition{line, character}, *offset);
}

}  // namespace velmar::sysml_resolution::syntax
