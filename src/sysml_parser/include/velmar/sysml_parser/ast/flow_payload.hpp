#pragma once

// The "of" payload clause of flow declarations.

#include <optional>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/names.hpp"

namespace velmar::sysml_parser {

/// The payload of a flow, in one of two written forms: a typed feature
/// (`name : Type [m] [= value]`, `name` present) or a type (`[~]Type [m]`).
/// `type_reference` is the first type of the typing clause in the typed form
/// (absent when the clause names none), the type in the type form.
struct FlowPayloadFeature {
  std::optional<QualifiedNameRef> type_reference;
  bool conjugated = false;
  std::optional<NameToken> name;
  std::optional<Node<MultiplicityClause>> multiplicity;
  std::optional<Box<Node<FeatureValue>>> value;
  // Any other written form: an optional identification with specialization
  // clauses ("of ::> a", "of p :> q [1]"); its multiplicity stays here.
  std::optional<Node<FeatureSpecialization>> declaration;

  friend bool operator==(const FlowPayloadFeature&, const FlowPayloadFeature&);
};

/// `"of" payload`. The node spans from "of" to the end of the clause; the
/// feature's node from the first character after the blanks behind "of".
struct FlowPayloadClause {
  Span of_span;
  Node<FlowPayloadFeature> feature;

  friend bool operator==(const FlowPayloadClause&, const FlowPayloadClause&) = default;
};

}  // namespace velmar::sysml_parser
