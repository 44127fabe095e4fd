#pragma once

// Metadata in model text: "#" references, "#" members, "@" and "metadata"
// usages with their about clauses, metadata members and metadata
// definitions.

#include <cstdint>
#include <vector>

#include "velmar/sysml_parser/ast/annotations.hpp"
#include "velmar/sysml_parser/ast/metadata.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// Blanks and notes, "#", then a qualified name ("::" only; a reserved word
/// is refused, so "#part" is a mismatch). The rest is right after the name.
ParseResult<MetadataTypeReference> parse_metadata_type_reference(const ParseInput& input);

/// "#" Name with a second metadata body or ";" (under rollback).
ParseResult<Node<PrefixMetadataMemberDecl>> parse_hash_metadata_member(const ParseInput& input);
/// "#" Name in front of a declaration, which is left for the next member:
/// the node ends right after the name (under rollback).
ParseResult<Node<PrefixMetadataMemberDecl>> parse_hash_prefix_keyword(const ParseInput& input);

/// `[#prefix...] (@ | metadata) [name (: | typed by)] Type [about ...]
/// (body | ;)` (under rollback).
ParseResult<Node<MetadataUsageDecl>> parse_metadata_usage(const ParseInput& input);

/// Blanks and notes, then "about", blanks and one or more comma-separated
/// qualified names: their records. An empty list without "about".
ParseResult<std::vector<RecordNumber>> parse_about_clause(const ParseInput& input);

/// Consumes nothing: whether "@", the word "metadata" or (after the prefix
/// words) a "#" comes next.
[[nodiscard]] bool peek_metadata_keyword(const ParseInput& input) noexcept;

/// `[visibility] metadata [head] Type [about ...] (body | ;)`, not
/// "metadata def" (under rollback).
ParseResult<Node<MetadataMemberDecl>> parse_metadata_annotation_member(const ParseInput& input);
/// `parse_metadata_annotation_member` as a body alternative.
ParseResult<Node<MetadataMemberDecl>> parse_metadata_annotation_member_step(const ParseInput& input);

/// `[visibility] [abstract] metadata def <identification> [:> targets]
/// (definition body | ;)`. Leaves records behind when it fails: callers roll back.
ParseResult<Node<MetadataDefinitionDecl>> parse_metadata_definition(const ParseInput& input);

}  // namespace velmar::sysml_parser
