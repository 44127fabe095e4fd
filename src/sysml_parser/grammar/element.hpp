#pragma once

// Helpers of the member dispatchers whose enumerations hold a kind and a
// value (calc, constraint, connection definition and action bodies).

#include <utility>

#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// A member rule's node boxed into the enumeration `M` as `kind`, spanning
/// `start` to the rule's rest; a failure is passed on.
template <class M, class T>
ParseResult<Node<M>> as_kind_member(const ParseInput& start, ParseResult<Node<T>> result, typename M::Kind kind) {
  if (!result.ok()) return result.failed();
  const ParseInput rest = result.rest();
  return success(rest, with_span(start, rest, M(kind, typename M::Value(Box<Node<T>>(result.take())))));
}

/// A value (not a node) of the enumeration `M` as `kind`.
template <class M, class V>
ParseResult<Node<M>> as_member_value(const ParseInput& start, const ParseInput& rest, typename M::Kind kind, V value) {
  return success(rest, with_span(start, rest, M(kind, typename M::Value(std::move(value)))));
}

/// The ";" that may close a member: the rest after it when it follows
/// (blanks and notes before it skipped), otherwise `rest` unchanged.
[[nodiscard]] inline ParseInput optional_member_semicolon(const ParseInput& rest) noexcept {
  const ParseInput p = skip_whitespace_and_comments(rest);
  return p.starts_with(';') ? p.advanced(1) : rest;
}

/// The member with its optional closing ";" (the node's span grows to it).
/// A ";" after a member that ends with a braced body is kept in the member
/// where it has room, for the redundant-semicolon check.
template <class M>
ParseResult<Node<M>> with_optional_semicolon(ParseResult<Node<M>> member) {
  if (!member.ok()) return member;
  const ParseInput semicolon = skip_whitespace_and_comments(member.rest());
  if (!semicolon.starts_with(';')) return member;
  const ParseInput rest = semicolon.advanced(1);
  Node<M> node = member.take();
  if constexpr (requires { node.payload.trailing_semicolon; }) {
    const std::string_view text = rest.context != nullptr ? rest.context->text() : std::string_view{};
    const std::uint64_t end = node.span.end();
    if (node.span.len > 0 && end <= text.size() && text[end - 1] == '}') {
      node.payload.trailing_semicolon = span_between(semicolon, rest);
    }
  }
  node.span.len = rest.offset - node.span.offset;
  return success(rest, std::move(node));
}

}  // namespace velmar::sysml_parser
