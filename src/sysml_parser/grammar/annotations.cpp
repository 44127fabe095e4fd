#include "velmar/sysml_parser/grammar/annotations.hpp"

#include "advance.hpp"
#include "velmar/sysml_parser/grammar/metadata.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "reported_pieces.hpp"

namespace velmar::sysml_parser {
namespace {

// An identification in which nothing was read becomes an empty optional, so callers test one thing
// instead of three fields.
std::optional<Identification> present(Identification identification) {
  if (!identification.short_name && !identification.name && !identification.qualified_name) return std::nullopt;
  return identification;
}

// "locale" one or more blanks, then a string literal; the literal's span.
ParseResult<Span> locale_group(const ParseInput& input) {
  // No blanks are skipped before the word, so the caller must already stand on it. The returned
  // span is that of the literal, quotes included.
  if (!matches_keyword(input.fragment, "locale")) return mismatch(input, ParseFailureKind::Literal);
  auto blanks = whitespace1(input.advanced(6));
  if (!blanks.ok()) return blanks.failed();
  return parse_string_literal(blanks.rest());
}

}  // namespace

ParseResult<Span> parse_comment_text(const ParseInput& input) {
  if (!input.starts_with("/*")) return mismatch(input, ParseFailureKind::Literal);
  const std::size_t close = input.fragment.find("*/", 2);
  if (close == std::string_view::npos) return mismatch(input, ParseFailureKind::Terminator);
  // "/*" and "*/" hold no line feed; the body's are counted once.
  const ParseInput text_start = detail::advanced_over(input, 2, 0);
  const ParseInput text_end =
      detail::advanced_over(text_start, close - 2, detail::count_line_feeds(text_start.fragment.substr(0, close - 2)));
  return success(detail::advanced_over(text_end, 2, 0), span_between(text_start, text_end));
}

ParseResult<Span> parse_string_literal(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (!start.starts_with('"')) return mismatch(start, ParseFailureKind::Literal);
  const std::string_view t = start.fragment;
  std::size_t i = 1;
  while (i < t.size()) {
    // A backslash takes the next byte with it, so an escaped quote does not end the literal:
    // "a\"b" is read as 6 bytes, outer quotes included. A backslash that is the last byte has no
    // partner and is stepped over alone.
    if (t[i] == '\\' && i + 1 < t.size()) {
      i += 2;
      continue;
    }
    if (t[i] == '"') {
      ++i;
      break;
    }
    ++i;
  }
  if (i > t.size()) i = t.size();
  const ParseInput rest = start.advanced(i);
  // The span covers the quotes and the escapes as written; nothing is decoded here.
  return success(rest, span_between(start, rest));
}

// A bare block comment: only text is set, and the missing keyword span sets it apart from the form
// that starts with "comment".
ParseResult<Node<CommentDecl>> parse_comment_node(const ParseInput& input) {
  auto text = parse_comment_text(input);
  if (!text.ok()) return text.failed();
  CommentDecl comment;
  comment.text = text.value();
  return success(text.rest(), with_span(input, text.rest(), std::move(comment)));
}

// Order matters here: "comment", identification, about, locale, text. Everything between the
// keyword and the text may be absent, but a locale in front of "about" does not fit.
ParseResult<Node<CommentDecl>> parse_comment_annotation(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto keyword = tag_with_span("comment", start);
  if (!keyword.ok()) return keyword.failed();
  auto blanks = whitespace1(keyword.rest());
  if (!blanks.ok()) return blanks.failed();
  CommentDecl comment;
  comment.keyword = keyword.value();
  ParseInput p = blanks.rest();
  if (!p.starts_with("/*") && !matches_keyword(p.fragment, "about") && !matches_keyword(p.fragment, "locale")) {
    auto identification = parse_identification(p);
    if (!identification.ok()) return identification.failed();
    p = identification.rest();
    comment.identification = present(identification.take());
  }
  p = skip_whitespace_and_comments(p);
  if (matches_keyword(p.fragment, "about")) {
    auto about = parse_about_clause(p);
    if (!about.ok()) return about.failed();
    p = about.rest();
    comment.about = about.take();
  }
  {
    const ParseInput group_start = skip_whitespace_and_comments(p);
    // A soft failure means that there is no locale; p is then unchanged, and the block comment
    // must stand right there.
    auto locale = locale_group(group_start);
    if (locale.is_hard()) return locale.failed();
    if (locale.ok()) {
      comment.locale = locale.value();
      p = locale.rest();
    }
  }
  auto text = parse_comment_text(skip_whitespace_and_comments(p));
  if (!text.ok()) return text.failed();
  comment.text = text.value();
  return success(text.rest(), with_span(input, text.rest(), std::move(comment)));
}

ParseResult<Node<CommentDecl>> annotation_as_member(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  // The keyword is checked first, so members of other kinds are turned down at input without a
  // full try.
  if (!matches_keyword(start.fragment, "comment")) return mismatch(input, ParseFailureKind::Literal);
  return attempt_with_rollback(parse_comment_annotation, input);
}

ParseResult<Node<CommentDecl>> parse_locale_comment(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  auto keyword = tag_with_span("locale", start);
  if (!keyword.ok()) return keyword.failed();
  auto blanks = whitespace1(keyword.rest());
  if (!blanks.ok()) return blanks.failed();
  auto literal = parse_string_literal(blanks.rest());
  if (!literal.ok()) return literal.failed();
  auto text = parse_comment_text(skip_whitespace_and_comments(literal.rest()));
  if (!text.ok()) return text.failed();
  CommentDecl comment;
  comment.locale = literal.value();
  comment.text = text.value();
  return success(text.rest(), with_span(input, text.rest(), std::move(comment)));
}

// Both "rep" with its identification and the language part may be missing; only the block comment
// is required. The form that starts with "language" therefore has no name, since a name is read
// only after "rep".
ParseResult<Node<TextualAnnotationDecl>> parse_rep_textual_representation(const ParseInput& input) {
  ParseInput p = skip_whitespace_and_comments(input);
  TextualAnnotationDecl rep;
  if (matches_keyword(p.fragment, "rep")) {
    auto blanks = whitespace1(p.advanced(3));
    if (!blanks.ok()) return blanks.failed();
    p = skip_whitespace_and_comments(blanks.rest());
    // "language" directly behind "rep" starts the language part and must not be read as the
    // representation's name.
    if (!matches_keyword(p.fragment, "language")) {
      auto identification = parse_identification(p);
      if (!identification.ok()) return identification.failed();
      p = identification.rest();
      rep.identification = present(identification.take());
    }
  }
  if (const ParseInput ahead = skip_whitespace_and_comments(p); matches_keyword(ahead.fragment, "language")) {
    auto blanks = whitespace1(ahead.advanced(8));
    if (!blanks.ok()) return blanks.failed();
    auto literal = parse_string_literal(blanks.rest());
    if (!literal.ok()) return literal.failed();
    rep.literal = literal.value();
    p = literal.rest();
  }
  auto text = parse_comment_text(skip_whitespace_and_comments(p));
  if (!text.ok()) return text.failed();
  // No step after this can fail, so the piece is noted only for a representation that was read
  // whole.
  rep.text = text.value();
  // The walk after the parse checks the language of every representation.
  detail::note_reported_piece();
  return success(text.rest(), with_span(input, text.rest(), std::move(rep)));
}

// Reads "doc", an optional short name and name, an optional locale and the text. The node's span
// begins at the keyword, not at input as in the other readers here, so leading blanks are left
// out.
ParseResult<Node<TextualAnnotationDecl>> parse_documentation(const ParseInput& input) {
  const ParseInput start = skip_whitespace_and_comments(input);
  if (!matches_keyword(start.fragment, "doc")) return mismatch(start, ParseFailureKind::Literal);
  ParseInput p = start.advanced(3);
  // "doc" is followed by blanks, or directly by the comment.
  if (!p.starts_with("/*")) {
    auto blanks = whitespace1(p);
    if (!blanks.ok()) return blanks.failed();
    p = blanks.rest();
  }
  p = skip_whitespace_and_comments(p);
  TextualAnnotationDecl doc;
  if (!p.starts_with("/*")) {
    if (!matches_keyword(p.fragment, "locale")) {
      Identification identification;
      auto short_name = parse_short_name(p);
      if (!short_name.ok()) return short_name.failed();
      identification.short_name = short_name.value();
      p = skip_whitespace_and_comments(short_name.rest());
      const bool stop = identification.short_name && (p.starts_with("/*") || matches_keyword(p.fragment, "locale"));
      if (!stop && !p.starts_with("/*")) {
        auto name = parse_name(p);
        // A soft failure means that there is no name; the text reader below then judges what
        // stands at p.
        if (name.is_hard()) return name.failed();
        if (name.ok()) {
          identification.name = name.value();
          p = skip_whitespace_and_comments(name.rest());
        }
      }
      doc.identification = present(identification);
    }
    // Reached both directly after "doc" and after an identification, so one test serves both.
    if (matches_keyword(p.fragment, "locale")) {
      auto locale = locale_group(p);
      if (!locale.ok()) return locale.failed();
      // literal holds the locale here, while parse_rep_textual_representation stores the language
      // in the same field; the member's kind tells which is meant.
      doc.literal = locale.value();
      p = skip_whitespace_and_comments(locale.rest());
    }
  }
  auto text = parse_comment_text(p);
  if (!text.ok()) return text.failed();
  doc.text = text.value();
  return success(text.rest(), with_span(start, text.rest(), std::move(doc)));
}

ParseResult<AnnotatingMember> parse_annotating_member(const ParseInput& input) {
  // An annotating element may be a member with a visibility of its own.
  const ParseInput start = skip_whitespace_and_comments(input);
  auto visibility = parse_optional_visibility(start);
  const ParseInput p = skip_whitespace_and_comments(visibility.rest());
  // Turns the result of any of the readers into a member: failures pass through unchanged, and the
  // boxed payload type follows from the reader's node type. The visibility read above is attached
  // here, so the single readers know nothing of it.
  const auto wrap = [&visibility](auto result, AnnotatingMember::Kind kind) -> ParseResult<AnnotatingMember> {
    if (!result.ok()) return result.failed();
    const ParseInput rest = result.rest();
    using Payload = std::decay_t<decltype(result.value())>;
    return success(rest, AnnotatingMember{.kind = kind, .visibility = visibility.value(), .value = Box<Payload>(result.take())});
  };
  // These tests run on the text behind the visibility. The signs "@" and "#" need no word
  // boundary, while the words must match as keywords.
  if (p.starts_with('@') || p.starts_with('#') || matches_keyword(p.fragment, "metadata")) {
    return wrap(parse_metadata_usage(p), AnnotatingMember::Kind::MetadataUsage);
  }
  if (p.starts_with("/*")) return wrap(parse_comment_node(p), AnnotatingMember::Kind::Comment);
  if (matches_keyword(p.fragment, "doc")) return wrap(parse_documentation(p), AnnotatingMember::Kind::Documentation);
  if (matches_keyword(p.fragment, "comment")) return wrap(annotation_as_member(p), AnnotatingMember::Kind::Comment);
  if (matches_keyword(p.fragment, "locale")) return wrap(parse_locale_comment(p), AnnotatingMember::Kind::Comment);
  // After a visibility only "rep" or "language" begins a representation;
  // anything else is a member of another kind with that visibility.
  if (visibility.value().visibility && !matches_keyword(p.fragment, "rep") && !matches_keyword(p.fragment, "language")) {
    return mismatch(p, ParseFailureKind::Literal);
  }
  return wrap(parse_rep_textual_representation(p), AnnotatingMember::Kind::Representation);
}

ParseResult<AnnotatingMember> try_annotating_member(const ParseInput& input) { return parse_annotating_member(input); }

ParseResult<AnnotatingMember> annotation_or_metadata_as_member(const ParseInput& input) {
  const ParseInput p = skip_whitespace_and_comments(input);
  // Text that starts with "metadata" has no visibility in front, so it is read directly and the
  // member's visibility keeps its default. With a visibility first, as in "private metadata M;",
  // the general reader takes it.
  if (!matches_keyword(p.fragment, "metadata")) return parse_annotating_member(p);
  auto usage = parse_metadata_usage(p);
  if (!usage.ok()) return usage.failed();
  const ParseInput rest = usage.rest();
  return success(rest, AnnotatingMember{.kind = AnnotatingMember::Kind::MetadataUsage,
                                        .value = Box<Node<MetadataUsageDecl>>(usage.take())});
}

}  // namespace velmar::sysml_parser
