#pragma once

// Parsing a document again after a change inside one of its root elements:
// only that element (or, inside a package, the member of its body around
// the change) is parsed (the parse restarts at its start, over the
// whole new text), and the other elements are taken from the parse before,
// those after the change with their positions shifted. A keystroke in a
// large document then costs the parse of the member it falls in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/parse.hpp"

namespace velmar::sysml_parser {

/// Runs `body(i)` once for every i in [0, count), in any order and on any
/// threads, and returns when every one has run: a caller's parallel loop,
/// over which a parse move spreads the copies of its root elements.
using RootLoop = std::function<void(std::size_t count, const std::function<void(std::size_t)>& body)>;

/// The parse of `text` made from `previous` (the parse of the text before
/// one change), equal to `parse_root(text, previous.dialect, ...)` in every
/// node, position, record and finding. Empty when that cannot be had this
/// way, and the caller parses the whole text: the previous parse had
/// findings it did not keep as it made them (`unordered_findings`) or its
/// tree was released, the change is not strictly inside one root element,
/// an element after it begins on the line the change ends on, the element
/// does not begin with a declaration word or is followed by a ";", the new
/// text's braces do not stand as before (balanced in a text without
/// findings, else as many of each with the same last closing brace) or it
/// nests too deep or ends inside a comment, string or quoted name, the
/// element parsed again does not end where it ended before (shifted), or a
/// finding of the previous parse outside the element cannot be kept (one
/// that begins on the element's first line before it, or after it with no
/// line break between the change and it).
/// When the element is a package, library package or namespace declaration
/// and the change lies strictly inside one member of its body, only that
/// member is parsed (as the body's loop parses it, a member it recovers
/// too), on the same terms for the member (the next member or the closing
/// brace on a later line, the member beginning with a declaration word
/// before and after the change, ending where it ended); when the innermost
/// such member cannot be, the member around it is tried, out to the
/// element's own members. In a text with findings elsewhere, the findings
/// of the members kept stay (moved after the change), those of the part
/// parsed again are its new tree's, and all are ordered as a whole parse
/// orders them.
/// The other elements are copied through `loop` when one is given.
[[nodiscard]] std::optional<ParseOutput> reparse_changed_root(const ParseOutput& previous, SourceText text,
                                                            const RootLoop& loop = {});

/// The parse of `text` made from `previous` without parsing, when the two
/// texts differ by one run of changed bytes that lies between tokens: the
/// runs of text between blanks and notes (quoted names, strings and "/* */"
/// comments whole) are the same, those after the change moved by its
/// bytes. The tree and the records are `previous`'s with every position at
/// or after the change moved by its bytes, lines and (on the line it ends
/// on) columns. A previous parse with findings is taken when the change
/// adds or removes no line break, lies inside a root element or between
/// two, and keeps off every line a finding or a recovered member reaches
/// (the findings after it then move by its bytes). Empty otherwise, or when
/// the change is at the first byte or not between tokens, a carriage return stands where
/// the texts are read (from the last name before the change to the end of
/// the line after it), or a position would fall inside removed bytes; the
/// caller then parses. Lines are counted from that name's line, not from
/// the first byte.
/// The root elements are copied through `loop` when one is given (the
/// elements before the change as they were, the others moved), else one
/// after the other.
[[nodiscard]] std::optional<ParseOutput> reparse_layout_change(const ParseOutput& previous, SourceText text,
                                                             const RootLoop& loop = {});

/// The parse of `text` made from `previous` without parsing, when the two
/// texts differ by one run of changed bytes inside the body of one "/* */"
/// comment (a comment, documentation or textual-representation body): the
/// comment opens at the same byte in both, the change lies after its "/*"
/// and before its "*/", and the text after the comment is the same bytes.
/// The tree and the records are `previous`'s with the comment's text span
/// ending where the new body ends and every position after the comment
/// moved by the change's bytes, lines and (on the line it ends on) columns.
/// Empty when the previous parse had findings, the change is at the first
/// byte, reaches the "/*" or the "*/" (or types a "*/" that would end the
/// comment before), either text holds a carriage return where it is read
/// (from the last name before the change to the end of the line the
/// comment ends on), the parse did not read the comment as a comment's
/// text, or a position of the tree would fall inside it; the caller then
/// parses. The root elements are
/// copied through `loop` when one is given.
[[nodiscard]] std::optional<ParseOutput> reparse_comment_body_change(const ParseOutput& previous, SourceText text,
                                                                   const RootLoop& loop = {});

/// The parse of `text` made from `previous` by the first of
/// `reparse_layout_change`, `reparse_comment_body_change` and
/// `reparse_changed_root` that makes one, tried in that order over one
/// comparison of the two texts; `tokens_kept` tells whether one of the
/// first two made it (the tree moved, nothing parsed). Empty when none does.
[[nodiscard]] std::optional<ParseOutput> reparse_after_change(const ParseOutput& previous, SourceText text,
                                                              const RootLoop& loop, bool& tokens_kept);

/// Whether `after` is `before` with the bytes [start, old_end) replaced by
/// the bytes [start, new_end) of `after`, and that change lies between
/// tokens: the runs of text between blanks and notes (quoted names, strings
/// and "/* */" comments whole; a line note ends at the first carriage return
/// or line feed) are the same in both, those after the change moved by its
/// bytes, and no run before it reaches into it.
/// `scan_from` is a byte before `start` where a token of `before`'s parse
/// begins (`layout_scan_start`): the texts are read from there, not from
/// their first byte (their common prefix before it holds no open string,
/// comment or note).
[[nodiscard]] bool only_layout_between(std::string_view before, std::string_view after, std::uint32_t start,
                                       std::uint32_t old_end, std::uint32_t new_end, std::uint32_t scan_from = 0);

/// One run of changed bytes between two texts: [start, old_end) of the old
/// text became [start, new_end) of the new one; the 1-based lines and byte
/// columns of the two ends.
struct LayoutEditBytes {
  std::uint32_t start = 0;
  std::uint32_t old_end = 0;
  std::uint32_t new_end = 0;
  std::uint32_t old_end_line = 1;
  std::uint32_t old_end_column = 1;
  std::uint32_t new_end_line = 1;
  std::uint32_t new_end_column = 1;
};

/// A "/* */" comment of a text: from its "/*" to just after its "*/".
struct BlockCommentBytes {
  std::uint32_t open = 0;
  std::uint32_t close = 0;
};

/// The "/* */" comment of `text` whose body holds the bytes [from, to), its
/// "/*" before `from`, as the lexer's notes, strings and quoted names
/// delimit comments; none when the bytes lie elsewhere or something before
/// them is left open. The text is read from `scan_from` (a byte before
/// `from` outside every comment, `layout_scan_start`).
[[nodiscard]] std::optional<BlockCommentBytes> block_comment_around(std::string_view text, std::uint32_t from,
                                                                    std::uint32_t to, std::uint32_t scan_from = 0);

/// Whether the change of `before` into `after` ([start, old_end) became
/// [start, new_end)) lies in the body of one "/* */" comment: it opens at
/// the same byte in both and ends at the same byte after the change.
[[nodiscard]] bool only_comment_body_between(std::string_view before, std::string_view after, std::uint32_t start,
                                             std::uint32_t old_end, std::uint32_t new_end,
                                             std::uint32_t scan_from = 0);

/// Whether `after` is the text of `before` with one run of changed bytes
/// (their common prefix and suffix around it) that lies between tokens
/// (`only_layout_between`) or in the body of one "/* */" comment
/// (`only_comment_body_between`), read from `layout_scan_start`: an edit
/// that keeps every token of the parse. True when the texts are the same.
[[nodiscard]] bool tokens_kept_between(const ParseOutput& before, std::string_view after);

/// The last byte before `start` where a qualified name written in `parse`
/// begins (0 when none does nearby): a place outside every string, comment
/// and note, from which `only_layout_between` may read the text. Reads only
/// the parse's records (kept when its tree is let go).
[[nodiscard]] std::uint32_t layout_scan_start(const ParseOutput& parse, std::uint32_t start) noexcept;

/// The length of the common prefix of two texts, and of their common
/// suffix within the bytes after `prefix` (compared a block at a time).
[[nodiscard]] std::size_t common_prefix_length(std::string_view a, std::string_view b) noexcept;
[[nodiscard]] std::size_t common_suffix_length(std::string_view a, std::string_view b, std::size_t prefix) noexcept;

/// One package body on the way from a root element down to the member
/// around a change, and that member's place in it.
struct PackageMemberLevel {
  const PackageBody* body = nullptr;
  std::size_t member = 0;
};

/// The members of package bodies that hold the bytes [start, old_end) of
/// `parse` strictly inside them, descending from root element `root` (a
/// package, library package or namespace declaration) through nested ones
/// whose bodies are closed by their brace: outermost first, empty when the
/// change lies inside no member of the root element's body.
[[nodiscard]] std::vector<PackageMemberLevel> package_members_around(const ParseOutput& parse, std::size_t root,
                                                                     std::uint64_t start, std::uint64_t old_end);

}  // namespace velmar::sysml_parser
