#pragma once

// The header shared by most definition forms: prefixes, the kind keyword,
// "def", the identification and the specialization targets.

#include <cstdint>
#include <optional>
#include <vector>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// The targets after ":>" or "specializes", or the single target of a ":"
/// clause. The node's span equals `span`.
struct SpecializationList {
  std::vector<RecordNumber> targets;  // qualified-name records, at least one
  Span span;
  bool is_specialization_form = true;  // false for the single-target ":" form
  bool conjugated = false;             // "~" before the target of the ":" form
  bool keyword_form = false;           // "specializes" rather than ":>"

  friend bool operator==(const SpecializationList&, const SpecializationList&) = default;
};

/// What `parse_definition_header` read. `abstract_span` is meaningful only
/// when `abstract_or_variation` is present (absent: neither word written);
/// `visibility_span` is empty at the header's position when no visibility is
/// written.
struct DefinitionHeader {
  std::vector<Node<PrefixMetadata>> prefix_metadata;
  std::optional<Node<SpecializationList>> specialization;
  Span abstract_span;
  std::optional<AbstractOrVariation> abstract_or_variation;
  Identification identification;
  Span visibility_span;
  bool individual = false;
  std::optional<Visibility> visibility;
  /// A ":" clause (not valid notation for a definition) of which some text
  /// was not read: the whole clause, from ":" to its last character.
  std::optional<Span> ignored_clause;

  friend bool operator==(const DefinitionHeader&, const DefinitionHeader&) = default;
};

}  // namespace velmar::sysml_parser
