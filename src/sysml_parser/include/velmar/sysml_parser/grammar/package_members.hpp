#pragma once

// The package member dispatch: one member of a package body (and every root
// element that is not itself a package, namespace or import). The first
// word classifies the member; the member grammars are tried in a fixed
// order, each only when its guard holds, and the first that succeeds wins.

#include <cstdint>
#include <string_view>

#include "velmar/sysml_parser/ast/packages.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// The group of a member's first word. `None` also covers the prefix words
/// ("#", "abstract", "public", "in", "ref", ...) and every word outside the
/// table: such a member may be anything. `Kerml` covers the KerML
/// declaration words that begin no SysML member ("function", "metaclass",
/// ...): only the rules tried for every member can read such a member.
enum class LeadKeyword : std::uint8_t {
  None,
  Action,
  Actor,
  Alias,
  Allocation,
  Analysis,
  Assert,
  Constraint,
  Attribute,
  Binding,
  Calc,
  Case,
  Comment,
  Concern,
  Connection,
  Dependency,
  Doc,
  Enum,
  Expose,
  Filter,
  Flow,
  Frame,
  Import,
  Interface,
  Language,
  Class,
  Item,
  Library,
  Metadata,
  Namespace,
  Occurrence,
  Package,
  Part,
  Port,
  Render,
  Rendering,
  Rep,
  Requirement,
  Satisfy,
  Use,
  Verification,
  View,
  Viewpoint,
  Connect,
  Message,
  Succession,
  Perform,
  Exhibit,
  Include,
  Feature,
  Kerml,
};

/// The group of the first word of `text` (bytes compared exactly; a word of
/// letters must end at a word boundary).
[[nodiscard]] LeadKeyword classify_lead_keyword(std::string_view text) noexcept;

/// One member of a package body: the rest and the member, or a mismatch at
/// the member start (kind Literal: the caller recovers with its own
/// fallback; kind Alternative: nothing could be read), or a hard failure
/// for "end" followed by ":".
ParseResult<Node<PackageBodyElement>> parse_package_body_element(const ParseInput& input);

/// The three groups the dispatch tries after its own alternatives; each
/// takes the member start (after blanks and notes) and its group, and gives
/// the member or a mismatch of kind Alternative.
ParseResult<Node<PackageBodyElement>> try_behavior_group_member(const ParseInput& start, LeadKeyword lead);
ParseResult<Node<PackageBodyElement>> try_requirement_group_member(const ParseInput& start, LeadKeyword lead);
ParseResult<Node<PackageBodyElement>> try_view_and_kerml_group_member(const ParseInput& start, LeadKeyword lead);

/// "binding" as a whole word, then the package binding declaration (under
/// rollback); otherwise a mismatch of kind Literal.
ParseResult<Node<PackageBindingDecl>> try_package_binding_member(const ParseInput& input);

/// A part definition when "part" follows the prefixes, else a part usage
/// (`PartDefinition` or `PartUsage`).
ParseResult<Node<PackageBodyElement>> try_part_definition(const ParseInput& input);

/// The fallback of the package body for a member the dispatch refused: for
/// a member beginning with "part", "abstract" or "variation", a part
/// definition, else (when "part" follows the prefixes) a part usage.
ParseResult<Node<PackageBodyElement>> try_part_definition_member(const ParseInput& input);

}  // namespace velmar::sysml_parser
