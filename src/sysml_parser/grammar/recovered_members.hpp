#pragma once

// Whether a body read by a rule holds a member the rule could only recover:
// the member dispatchers then let the general definition and usage grammar
// read the same text, whose bodies admit what the notation admits there.

#include <optional>
#include <variant>

#include "velmar/sysml_parser/ast/body.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/recovered.hpp"

namespace velmar::sysml_parser {

template <class M>
bool holds_recovered(const DeclarationBody<M>& body) {
  for (const auto& m : body.members) {
    if constexpr (requires { std::get_if<Box<RecoveredMember>>(&m.payload.value); }) {
      if (std::get_if<Box<RecoveredMember>>(&m.payload.value) != nullptr) return true;
    }
  }
  return false;
}
template <class... B>
bool holds_recovered(const std::variant<B...>& body) {
  return std::visit([](const auto& b) { return holds_recovered(b); }, body);
}
template <class B>
bool holds_recovered(const std::optional<B>& body) {
  return body && holds_recovered(*body);
}
/// Whether `declaration.body` holds a recovered member.
template <class D>
bool body_holds_recovered_member(const D& declaration) {
  return holds_recovered(declaration.body);
}

}  // namespace velmar::sysml_parser
