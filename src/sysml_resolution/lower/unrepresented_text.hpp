#pragma once

// The text of a document that its model does not represent: the members
// the parser recovered over, those the lowering skipped, and the lines that
// hold the parse's error findings. A query that edits every occurrence of a
// name (a rename) reads these to learn whether the name also stands where
// the model cannot see it.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "lower/model.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::lower {

/// Byte ranges [begin, end) of `parse`'s text, ascending and disjoint; empty
/// for a document the model represents whole.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> unrepresented_text_ranges(
    const LoweredTables& tables, DocumentIdx document, const syntax::ParsedSource& parse);

/// The byte offset of the first whole-word occurrence of `name` inside
/// those ranges; none when it occurs in none.
[[nodiscard]] std::optional<std::size_t> name_in_unrepresented_text(const LoweredTables& tables, DocumentIdx document,
                                                                    const syntax::ParsedSource& parse,
                                                                    std::string_view name);

}  // namespace velmar::sysml_resolution::lower
