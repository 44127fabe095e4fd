#pragma once

// Comments, documentation, textual representations and the annotating
// member that chooses between them and metadata usages.

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// "/*" at the input (nothing skipped), then everything up to the first
/// "*/" (comments do not nest): the rest after "*/" and the span of the text
/// between the delimiters. A mismatch without "/*" or without "*/".
ParseResult<Span> parse_comment_text(const ParseInput& input);

/// Blanks and notes, then a double-quoted literal with backslash escapes
/// (a backslash as the last byte of the text is an ordinary byte). Without
/// a closing quote the literal runs to the end of the text. The span covers
/// both quotes; nothing is decoded.
ParseResult<Span> parse_string_literal(const ParseInput& input);

/// A plain comment "/* ... */".
ParseResult<Node<CommentDecl>> parse_comment_node(const ParseInput& input);
/// "comment" [identification] [about a, b] [locale "x"] "/* ... */".
ParseResult<Node<CommentDecl>> parse_comment_annotation(const ParseInput& input);
/// `parse_comment_annotation` under rollback when the whole word "comment"
/// comes next; otherwise a mismatch that consumes nothing.
ParseResult<Node<CommentDecl>> annotation_as_member(const ParseInput& input);
/// "locale" "x" "/* ... */" (package bodies only).
ParseResult<Node<CommentDecl>> parse_locale_comment(const ParseInput& input);
/// ["rep" [identification]] ["language" "x"] "/* ... */".
ParseResult<Node<TextualAnnotationDecl>> parse_rep_textual_representation(const ParseInput& input);
/// "doc" [identification] [locale "x"] "/* ... */".
ParseResult<Node<TextualAnnotationDecl>> parse_documentation(const ParseInput& input);

/// One annotating member, chosen by the text: "@" a metadata usage, "/*" a
/// comment, "doc" documentation, "comment" a comment member, anything else
/// a textual representation. The chosen rule's failure is the result.
ParseResult<AnnotatingMember> parse_annotating_member(const ParseInput& input);
/// `parse_annotating_member` as a body alternative.
ParseResult<AnnotatingMember> try_annotating_member(const ParseInput& input);
/// A metadata usage when the word "metadata" comes next (after blanks and
/// notes), otherwise an annotating member.
ParseResult<AnnotatingMember> annotation_or_metadata_as_member(const ParseInput& input);

}  // namespace velmar::sysml_parser
