#pragma once

// The words and "#" metadata written before a usage keyword ("in", "derived",
// "abstract", "ref", "individual", "snapshot", "end" ...).

#include <optional>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/ast/forward.hpp"
#include "velmar/sysml_parser/ast/box.hpp"
#include "velmar/sysml_parser/ast/clauses.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/span.hpp"

namespace velmar::sysml_parser {

/// Direction, "derived", "abstract" or "variation", "constant"; every span
/// covers only its keyword.
struct BasicUsagePrefix {
  std::optional<SpannedKeyword<FeatureDirection>> direction;
  std::optional<Span> derived;
  std::optional<SpannedKeyword<AbstractOrVariation>> abstract_or_variation;
  std::optional<Span> constant;

  [[nodiscard]] bool empty() const noexcept { return !direction && !derived && !abstract_or_variation && !constant; }
  friend constexpr bool operator==(const BasicUsagePrefix&, const BasicUsagePrefix&) = default;
};

/// "#" and a metadata name; the node spans from "#" to the end of the name.
struct PrefixMetadata {
  Span hash;
  QualifiedNameRef name;

  friend constexpr bool operator==(const PrefixMetadata&, const PrefixMetadata&) = default;
};

/// The declaration between "end" and the usage keyword ("end [1] part ..."):
/// its own prefix words and a specialization part with its identification.
struct EndCrossFeature {
  BasicUsagePrefix basic;
  std::optional<Span> reference;  // "ref"
  Node<FeatureSpecialization> declaration;

  friend bool operator==(const EndCrossFeature&, const EndCrossFeature&) = default;
};

/// The head of a prefix without "end".
struct BasicUsagePrefixHead {
  BasicUsagePrefix basic;
  std::optional<Span> reference;   // "ref"
  std::optional<Span> individual;  // "individual"
  std::optional<SpannedKeyword<PortionKind>> portion;

  friend constexpr bool operator==(const BasicUsagePrefixHead&, const BasicUsagePrefixHead&) = default;
};

/// The head of a prefix that starts with "end".
struct EndUsagePrefixHead {
  Span end_keyword;
  std::optional<Box<Node<EndCrossFeature>>> cross_feature;

  friend bool operator==(const EndUsagePrefixHead&, const EndUsagePrefixHead&);
};

/// The prefix of a usage. The empty prefix is the basic head with nothing
/// set and no metadata.
struct UsagePrefix {
  std::variant<BasicUsagePrefixHead, EndUsagePrefixHead> head;
  std::vector<Node<PrefixMetadata>> metadata;

  [[nodiscard]] bool empty() const noexcept {
    const auto* basic = std::get_if<BasicUsagePrefixHead>(&head);
    return basic != nullptr && *basic == BasicUsagePrefixHead{} && metadata.empty();
  }
  friend bool operator==(const UsagePrefix&, const UsagePrefix&);
};

/// The prefix of a control node (fork, join, merge, decide): no "ref" and
/// no "end".
struct ControlNodePrefix {
  BasicUsagePrefix basic;
  std::optional<Span> individual;
  std::optional<SpannedKeyword<PortionKind>> portion;
  std::vector<Node<PrefixMetadata>> metadata;

  friend bool operator==(const ControlNodePrefix&, const ControlNodePrefix&) = default;
};

}  // namespace velmar::sysml_parser
