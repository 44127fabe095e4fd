#pragma once

#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser {

/// Whether a KerML feature member written with a leading "abstract" or "end"
/// starts at the input (its first character; nothing is skipped before
/// it): "abstract" followed by one of "member", "in", "out", "inout",
/// "derived", "abstract", "composite", "portion", "var", "const", "end",
/// "feature", "step", "expr", "bool", or "end" followed by one of "in",
/// "out", "inout", "derived", "abstract", "composite", "portion", "var",
/// "const" (blanks and notes between the words). Consumes nothing.
[[nodiscard]] bool starts_with_kerml_feature_prefix(const ParseInput& input) noexcept;

/// Whether a word that begins a part of a feature declaration after its
/// name stands at the input ("all", "default", "ordered", "typed",
/// "subsets", "chains", ...): a declaration without a name goes on there,
/// the word is never the name. Consumes nothing.
[[nodiscard]] bool starts_with_declaration_clause_word(const ParseInput& input) noexcept;

}  // namespace velmar::sysml_parser
