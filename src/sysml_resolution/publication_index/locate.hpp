#pragma once

// Where a name stands in the source: the range of an element's name inside
// its declaration, and of one segment inside a written reference.

#include <optional>
#include <span>
#include <string_view>

#include "lower/model.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::model {

using ParsedSources = std::span<const lower::SharedParsedSource>;

/// The range of an element's declared name inside its declaration: the
/// first whole-word occurrence in the header (the text before the first ";"
/// or "{") that is not inside an angle-bracket short name, else the first
/// whole-word occurrence in the header, else the last whole-word occurrence
/// anywhere in the declaration. None when the document or its source is
/// missing, the span leaves the text, or there is no whole-word occurrence.
[[nodiscard]] std::optional<syntax::TextRange> declaration_name_range(const lower::FrozenLoweredModel& model,
                                                                      ParsedSources sources,
                                                                      lower::DocumentIdx document,
                                                                      const lower::Span& span, std::string_view name);

/// The range of the last whole-word occurrence of a further name (a
/// reference segment, a short name) inside the element's or reference's
/// text; none when there is none.
[[nodiscard]] std::optional<syntax::TextRange> name_occurrence_range(const lower::FrozenLoweredModel& model,
                                                                     ParsedSources sources,
                                                                     lower::DocumentIdx document,
                                                                     const lower::Span& span, std::string_view name);

}  // namespace velmar::sysml_resolution::model
