#pragma once

// Attribute definitions and usages, the keyword-less feature members and
// the members of attribute bodies. `parse_attribute_declaration`,
// `attribute_usage_as_member`, `feature_direction_as_member` and
// `parse_attribute_body_element` are declared with the requirements rules
// (grammar/requirements.hpp).

#include <optional>
#include <string_view>

#include "velmar/sysml_parser/ast/attributes.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// `[visibility] [end | prefix flags ["ref"]] "attribute" ...`, the usage
/// read by `attribute_usage_as_member`.
ParseResult<Node<AttributeUsageDecl>> parse_attribute_usage(const ParseInput& input);
/// A direction ("in", "out", "inout" and blanks), then an attribute usage
/// that takes that direction.
ParseResult<Node<AttributeUsageDecl>> parse_directed_attribute_usage(const ParseInput& input);
/// "value" and blanks, then a feature member.
ParseResult<Node<AttributeUsageDecl>> parse_value_feature_member(const ParseInput& input);
/// A typed feature member when the member starts with the word "in", "out"
/// or "inout", otherwise a terminated feature.
ParseResult<Node<TypedFeatureDecl>> parse_feature_member_b(const ParseInput& input);
/// An optional visibility, then a feature member that starts with ":>",
/// ":>>" or "redefines" (the visibility is kept and the span widened).
ParseResult<Node<AttributeUsageDecl>> parse_visible_feature_member(const ParseInput& input);

/// Looks past prefix words for a typed feature member and reads it with
/// `parse_attribute_feature_member` (under rollback); a mismatch when the
/// member starts with a kind word or a reserved word.
ParseResult<Node<TypedFeatureDecl>> try_typed_feature_member(const ParseInput& input);
/// The words that never name a keyword-less feature member ("part",
/// "attribute", "ref", "state", ...).
[[nodiscard]] bool is_feature_kind_word(std::string_view word) noexcept;
/// `[visibility] [prefix] <identification> <specialization part> [value]
/// (attribute body | ;)`; a kind word or reserved word as the name is a
/// mismatch.
ParseResult<Node<TypedFeatureDecl>> parse_attribute_feature_member(const ParseInput& input);
/// A typed feature member kept only when it has a value or starts with ";"
/// or a ":" operator (not "::" or ":=").
ParseResult<Node<TypedFeatureDecl>> parse_terminated_feature(const ParseInput& input);
/// [":>>" | "redefines" | ":>" | "subsets"] name [further targets] [: types]
/// [multiplicity] [value] (attribute body | ;).
ParseResult<Node<AttributeUsageDecl>> parse_feature_member(const ParseInput& input);
/// An optional multiplicity (only when `part` holds none yet; blanks and
/// notes before it are consumed) and the ordering and uniqueness words,
/// added to `part`. Never fails.
ParseResult<MultiplicityPart> parse_multiplicity_part(MultiplicityPart part, const ParseInput& input);

/// Whether the member starts with the word "end" followed (after blanks and
/// notes) by ":". Consumes nothing.
[[nodiscard]] bool starts_with_end_colon(const ParseInput& input) noexcept;
/// The recovered member of an attribute body for a member that failed at
/// `start` (recovery resumed at `end`).
Node<AttributeBodyElement> recover_attribute_body_element(const ParseInput& start, const ParseInput& end);

}  // namespace velmar::sysml_parser
