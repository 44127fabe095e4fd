/*
 * Translates between the texts that name kinds and the enums the diagram code works with, and
 * sorts free-form kind texts into classes. Several enum lookups scan a table in which a text's
 * position is its enumerator's code, so table order and enum order must change together.
 * Relationship kinds take two steps: an ordered rule table turns the raw text into a style key,
 * and a second table turns that key into an enumerator. The tests for package, element and
 * connection kinds normalize their text first, while the table lookups compare it exactly.
 */
#include "velmar/diagram/view/kind_names.hpp"

#include <utility>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"

namespace velmar::diagram {
namespace {

// The position of a text is the numeric value of its DiagramViewKind, and it is read in both
// directions. A text put in the wrong place changes what existing codes mean without any compile
// error.
constexpr std::array<std::string_view, generator_api::kDiagramViewKindCount> kViewKindTexts = {
    "general-view", "interconnection-view", "action-flow-view", "state-transition-view",
    "sequence-view", "browser-view",         "grid-view",        "geometry-view"};
constexpr std::array<std::string_view, 6> kNotationRoleTexts = {"definition", "usage",      "reference-usage",
                                                                "namespace",  "annotation", "unsupported"};

enum class KindTest : std::uint8_t { Contains, Equals };

struct KindRule {
  KindTest test;
  std::string_view text;
};

// A row applies as soon as one of its rules holds, and the first such row decides. Order therefore
// matters: "binding-connector" also contains "connector" and "interface-connection" also contains
// "connection", so the bind and interface rows have to stand above the connection row.
struct StyleRow {
  std::initializer_list<KindRule> rules;
  std::string_view style;
};

constexpr auto contains = KindTest::Contains;
constexpr auto equals = KindTest::Equals;

// The rows of the style classification, tried from top to bottom.
const StyleRow kRelationshipStyleRows[] = {
    {{{contains, "item_flow"}, {contains, "item flow"}, {equals, "flow"}, {contains, "flow"}}, "flow"},
    {{{contains, "interface-connection"}, {contains, "interface connection"}, {contains, "interface"}}, "interface"},
    {{{contains, "binding-connection"},
      {contains, "binding connection"},
      {contains, "binding-connector"},
      {contains, "binding connector"}},
     "bind"},
    {{{contains, "connection"}, {equals, "connect"}, {contains, "connector"}}, "connection"},
    {{{contains, "reference"}, {equals, "ref"}}, "reference"},
    {{{contains, "satisfy"}}, "satisfy"},
    {{{contains, "verify"}}, "verify"},
    {{{contains, "derivation"}, {contains, "derive"}}, "derivation"},
    {{{equals, "defined_by"}, {equals, "defined by"}, {equals, "definition"}, {equals, "typing"}}, "typing"},
    {{{equals, "dependency"}, {contains, "depend"}, {contains, "binary-dependency"}}, "dependency"},
    {{{equals, "usage-relationship"}, {equals, "usage"}}, "usage"},
    {{{contains, "redefin"}}, "redefinition"},
    {{{equals, "bind"}, {equals, "binding"}}, "bind"},
    {{{equals, "owns"}, {equals, "contains"}, {equals, "hierarchy"}, {equals, "ownership"}, {equals, "containment"}},
     "hierarchy"},
    {{{equals, "allocate"}, {equals, "allocation"}}, "allocate"},
    {{{equals, "transition"}}, "transition"},
    {{{equals, "specializes"}, {equals, "specialization"}}, "specializes"},
    {{{equals, "composition"}}, "composition"},
};

bool is_ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Trims Unicode white space but lowers A to Z alone, so " Library Package " becomes "library
// package" while accented letters keep their case.
std::string trimmed_ascii_lower(std::string_view kind) { return lower_ascii_letters(common::trim_unicode_white_space(kind)); }

}  // namespace

std::string lower_ascii_letters(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

ConnectorKind connector_kind_of(std::string_view text) {
  // The comparison is exact, case included. "bind" and "binding" share one kind, which is why this
  // table carries pairs instead of relying on position.
  static constexpr std::pair<std::string_view, ConnectorKind> kinds[] = {
      {"connection", ConnectorKind::Connection}, {"flow", ConnectorKind::Flow},
      {"interface", ConnectorKind::Interface},   {"bind", ConnectorKind::Binding},
      {"binding", ConnectorKind::Binding},       {"reference", ConnectorKind::Reference},
      {"relationship", ConnectorKind::Relationship}, {"hierarchy", ConnectorKind::Hierarchy},
  };
  for (const auto& [name, kind] : kinds) {
    if (text == name) return kind;
  }
  return ConnectorKind::Other;
}

EdgeKind edge_kind_of(std::string_view text) {
  static constexpr std::string_view kTexts[] = {
      "containment", "noncomposite-membership", "composite-member", "noncomposite-member", "hierarchy",
      "redefinition", "reference-subsetting", "flow", "succession", "succession flow", "first", "bind", "binding",
      "perform", "connector", "connection", "specializes", "specialization",
  };
  // Catches a text or an enumerator added on one side alone, as Other must directly follow the
  // last listed code. It can't notice two entries that swapped places.
  static_assert(std::size(kTexts) == static_cast<std::size_t>(EdgeKind::Other));
  for (std::size_t code = 0; code < std::size(kTexts); ++code) {
    if (kTexts[code] == text) return static_cast<EdgeKind>(code);
  }
  return EdgeKind::Other;
}

RelationshipStyle relationship_style_of(std::string_view key) {
  static constexpr std::string_view kKeys[] = {
      "relationship", "reference-subsetting", "noncomposite-membership", "flow", "interface", "bind", "connection",
      "reference", "satisfy", "verify", "derivation", "typing", "dependency", "usage", "redefinition", "hierarchy",
      "allocate", "transition", "specializes", "composition",
  };
  // Ties the number of keys to the enum; their order still has to be kept by hand.
  static_assert(std::size(kKeys) == static_cast<std::size_t>(RelationshipStyle::Other));
  for (std::size_t code = 0; code < std::size(kKeys); ++code) {
    if (kKeys[code] == key) return static_cast<RelationshipStyle>(code);
  }
  return RelationshipStyle::Other;
}

// "Interface Connection" is first classified as "interface", which stands at position 4 of kKeys,
// and 4 becomes the enumerator. Keys the table lacks end as Other.
RelationshipStyle relationship_style_of_kind(std::string_view kind) {
  return relationship_style_of(classify_relationship_style(kind));
}

std::string classify_relationship_style(std::string_view kind) {
  const std::string key = common::unicode_lower(common::trim_unicode_white_space(kind));
  if (key.empty()) return "relationship";
  // These two must be answered before the rows are tried: "reference-subsetting" contains
  // "reference" and would otherwise come out as plain "reference".
  if (key == "reference-subsetting" || key == "noncomposite-membership") return key;
  for (const StyleRow& row : kRelationshipStyleRows) {
    for (const KindRule& rule : row.rules) {
      const bool holds = rule.test == KindTest::Equals ? key == rule.text : key.find(rule.text) != std::string::npos;
      if (holds) return std::string(row.style);
    }
  }
  // The key itself, each run of characters other than ASCII letters,
  // digits, "-" and "_" as one "_".
  std::string style;
  // True while the last character written stands for a run, so that the run adds no second "_".
  // "custom: link" matches no row and becomes "custom_link", the colon and the space sharing one
  // "_".
  bool in_run = false;
  for (const char c : key) {
    if (is_ascii_alphanumeric(c) || c == '-' || c == '_') {
      style.push_back(c);
      in_run = false;
    } else if (!in_run) {
      style.push_back('_');
      in_run = true;
    }
  }
  return style;
}

bool is_package_kind(std::string_view kind) {
  const std::string key = trimmed_ascii_lower(kind);
  // An empty or blank kind counts as a package, and so is_element_node_kind rejects it.
  return key.empty() || key == "package" || key == "library package" || key.ends_with("_package") ||
         key.find("package_def") != std::string::npos;
}

bool is_element_node_kind(std::string_view kind) {
  if (is_package_kind(kind)) return false;
  const std::string key = trimmed_ascii_lower(kind);
  return key != "import" && key != "comment" && key != "diagnostic" && key != "documentation" &&
         key.find("diagnostic") == std::string::npos;
}

bool is_connection_usage_kind(std::string_view kind) {
  // Dropping spaces and punctuation lets "Connection Usage", "connection-usage" and
  // "connectionUsage" all compare as "connectionusage".
  const std::string key = keep_ascii_alphanumerics(trimmed_ascii_lower(kind));
  return key == "connectionusage" || key == "flowconnectionusage" || key == "bindingconnectorusage";
}

std::string keep_ascii_alphanumerics(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (is_ascii_alphanumeric(c)) out.push_back(c);
  }
  return out;
}

std::span<const std::string_view> diagram_view_kind_texts() { return kViewKindTexts; }

std::string_view diagram_view_kind_text(DiagramViewKind kind) {
  const auto code = static_cast<std::size_t>(kind);
  // A code beyond the table gives an empty text instead of reading past the end.
  return code < kViewKindTexts.size() ? kViewKindTexts[code] : std::string_view{};
}

std::span<const std::string_view> notation_role_texts() { return kNotationRoleTexts; }

std::optional<NotationRole> notation_role_of(std::string_view text) {
  for (std::size_t code = 0; code < kNotationRoleTexts.size(); ++code) {
    if (kNotationRoleTexts[code] == text) return static_cast<NotationRole>(code);
  }
  return std::nullopt;
}

std::optional<DiagramViewKind> diagram_view_kind_of(std::string_view text) {
  for (std::size_t code = 0; code < kViewKindTexts.size(); ++code) {
    if (kViewKindTexts[code] == text) return static_cast<DiagramViewKind>(code);
  }
  return std::nullopt;
}

}  // namespace velmar::diagram
