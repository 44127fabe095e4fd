#pragma once

#include <cstdint>
#include <vector>

#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// How a declaration body ended.
enum class BodyEnd : std::uint8_t {
  Closed = 0,     // "{" members "}"
  CutOff = 1,     // "{" members, then the end of the text (closing brace missing)
  Semicolon = 2,  // ";" instead of a body
};

/// The body of a declaration over the member enumeration `M` of its kind.
/// `open_span` is the "{" (braced forms); `closing_span` is the "}", an empty
/// span at the end of the text (CutOff), or the ";".
template <class M>
struct DeclarationBody {
  BodyEnd end = BodyEnd::Semicolon;
  Span open_span;
  Span closing_span;
  std::vector<Node<M>> members;

  [[nodiscard]] bool is_braced() const noexcept { return end != BodyEnd::Semicolon; }
  // Written out rather than defaulted: the members' type may be incomplete
  // where a body is declared, and this definition is only instantiated
  // where two bodies are compared.
  friend bool operator==(const DeclarationBody& a, const DeclarationBody& b) {
    return a.end == b.end && a.open_span == b.open_span && a.closing_span == b.closing_span && a.members == b.members;
  }
};

/// The walk's name for a declaration body.
template <class M>
using MemberBody = DeclarationBody<M>;

}  // namespace velmar::sysml_parser
