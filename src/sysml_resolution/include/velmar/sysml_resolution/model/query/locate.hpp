#pragma once

// Where a name stands in the source: the range of an element's name inside
// its declaration, and of one segment inside a written reference.

#include <optional>
#include <span>
#include <string_view>

#include "velmar/sysml_resolution/lower/model.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::model {

using ParsedSources = std::span<const lower::SharedParsedSource>;

/// The range of `name` inside the element's text: the first whole-word
/// occurrence in the declaration header (the text before the first ";" or
/// "{") that is not inside an angle-bracket short name, else the first
/// whole-word occurrence anywhere in the text, else the first occurrence.
/// None when the document or its source is missing, the span leaves the
/// text, or the name does not occur.
[[nodiscard]] std::optional<syntax::TextRange> locate_element_name(const lower::FrozenLoweredModel& model,
                                                                   ParsedSources sources, lower::DocumentIdx document,
                                                                   const lower::Span& span, std::string_view name);

/// The range of the last whole-word occurrence of `segment` inside the
/// reference's text; none when there is none.
[[nodiscard]] std::optional<syntax::TextRange> locate_reference_segment(const lower::FrozenLoweredModel& model,
                                                                        ParsedSources sources,
                                                                        lower::DocumentIdx document,
                                                                        const lower::Span& span,
                                                                        std::string_view segment);

}  // namespace velmar::sysml_resolution::model
