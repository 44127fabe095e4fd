#pragma once

// What the editor walkers read off a declaration node whatever its type:
// its declared names and its braced body, found by the shape of the node
// (an identification, a definition header, or separate name and short-name
// tokens; a `body` member). Only the walkers' .cpp files include this.

#include <optional>
#include <type_traits>

#include "velmar/sysml_parser/walk.hpp"

namespace velmar::sysml_resolution::syntax::traits {

struct DeclaredNames {
  const sysml_parser::NameToken* name = nullptr;
  const sysml_parser::NameToken* short_name = nullptr;
  const sysml_parser::QualifiedNameRef* qualified_name = nullptr;
};

inline DeclaredNames names_of_identification(const sysml_parser::Identification& id) {
  DeclaredNames names;
  if (id.name) names.name = &*id.name;
  if (id.short_name) names.short_name = &*id.short_name;
  if (id.qualified_name) names.qualified_name = &*id.qualified_name;
  return names;
}

template <class F>
const sysml_parser::NameToken* optional_token(const F& field) {
  if constexpr (std::is_same_v<F, std::optional<sysml_parser::NameToken>>) {
    return field ? &*field : nullptr;
  } else if constexpr (std::is_same_v<F, sysml_parser::NameToken>) {
    return &field;
  } else {
    return nullptr;
  }
}

template <class F>
DeclaredNames names_of_field(const F& field) {
  if constexpr (std::is_same_v<F, sysml_parser::Identification>) {
    return names_of_identification(field);
  } else if constexpr (std::is_same_v<F, std::optional<sysml_parser::Identification>>) {
    return field ? names_of_identification(*field) : DeclaredNames{};
  } else if constexpr (std::is_same_v<F, sysml_parser::Node<sysml_parser::Identification>>) {
    return names_of_identification(field.payload);
  } else {
    return {};
  }
}

template <class P>
DeclaredNames names_of(const P& p) {
  if constexpr (requires { p.header.identification; }) {
    return names_of_field(p.header.identification);
  } else if constexpr (requires { p.identification; }) {
    return names_of_field(p.identification);
  } else {
    DeclaredNames names;
    if constexpr (requires { p.name; }) names.name = optional_token(p.name);
    if constexpr (requires { p.short_name; }) names.short_name = optional_token(p.short_name);
    return names;
  }
}

/// The record of the first reference a declaration names as its
/// supertype or type: its specialization list, else its typing clause.
template <class F>
std::optional<std::uint32_t> first_target_of_field(const F& field) {
  if constexpr (std::is_same_v<F, std::optional<sysml_parser::Node<sysml_parser::SpecializationList>>>) {
    if (field && !field->payload.targets.empty()) return field->payload.targets.front();
  } else if constexpr (std::is_same_v<F, std::optional<sysml_parser::Node<sysml_parser::TypingClause>>>) {
    if (field && !field->payload.types.empty()) return field->payload.types.front().record;
  } else if constexpr (std::is_same_v<F, sysml_parser::FeatureSpecializationPart>) {
    return first_target_of_field(field.typing);
  }
  return std::nullopt;
}

template <class P>
std::optional<std::uint32_t> first_target_of(const P& p) {
  if constexpr (requires { p.header.specialization; }) {
    return first_target_of_field(p.header.specialization);
  } else if constexpr (requires { p.specialization; }) {
    return first_target_of_field(p.specialization);
  } else if constexpr (requires { p.typing; }) {
    return first_target_of_field(p.typing);
  }
  return std::nullopt;
}

/// The braces of a declaration's body: "{" and the closing span (the "}"
/// or the empty span at the end of the text); none for ";" or no body.
struct BracedBody {
  sysml_parser::Span open;
  sysml_parser::Span closing;
};

template <class P>
std::optional<BracedBody> braced_body_of(const P& p) {
  if constexpr (requires {
                  p.body.open_span;
                  p.body.closing_span;
                  p.body.is_braced();
                }) {
    if (p.body.is_braced()) return BracedBody{p.body.open_span, p.body.closing_span};
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::syntax::traits
