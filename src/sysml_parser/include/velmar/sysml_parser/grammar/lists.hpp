#pragma once

// Repeated constructs with fixed element rules: keyword runs, name lists
// and prefix annotation lists. None records a diagnostic or rolls back what
// its element rule recorded; callers that need a clean slate roll back.

#include <cstddef>
#include <vector>

#include "velmar/sysml_parser/ast/usage_prefix.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// The number of "abstract" words at the input, each directly followed by
/// one or more blanks (notes do not count); the rest after the last run of
/// blanks. Zero and the unchanged input when none. Never fails.
ParseResult<std::size_t> count_abstract_keywords(const ParseInput& input);

/// Blanks and notes, a qualified name ("::" only, reserved words accepted),
/// then any number of "," and a further name; a trailing "," is not taken.
ParseResult<std::vector<QualifiedNameRef>> parse_dependency_name_list(const ParseInput& input);

/// One or more "#" prefix annotations, each after blanks and notes.
ParseResult<std::vector<Node<PrefixMetadata>>> parse_prefix_annotations(const ParseInput& input);

}  // namespace velmar::sysml_parser
