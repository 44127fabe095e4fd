#pragma once

// The one writer of SVG text, and the two text functions every renderer's
// output passes through.
//
// `write_svg_element` appends an element and its subtree in one pass: "<"
// and the tag; each attribute as a blank, the name, "=\"", the escaped
// value and "\""; when there are styles, one `style` attribute holding
// each entry as "property: value;", joined by blanks; the extra attributes
// like the attributes; ">"; the escaped text; the children; "</tag>".
// Never a self-closing tag, no white space or line break of its own, no
// XML declaration. Tag and attribute names are written as they are; an
// element without a tag is markup written before, appended as it is.
//
// `escape_svg_text` replaces "&", "<", ">" and the double quote by their
// entities ("&amp;" first, so an entity already in the text is escaped
// again). So that every document parses, it also writes every character
// that XML 1.0 forbids (U+0000 to U+0008, U+000B, U+000C, U+000E to
// U+001F, U+FFFE, U+FFFF) and every ill-formed UTF-8 sequence as U+FFFD;
// everything else, apostrophes and line breaks included, stays.
//
// `format_svg_number`: a value whose magnitude is below 1e15 and that has
// no fractional part is written as a whole number (3.0 gives "3", negative
// zero "0"); any other value in the shortest plain decimal form that reads
// back to the same double, never with an exponent or a trailing ".0"
// (2.5, 0.0000001, 1000000000000000); "NaN", "inf" and "-inf" otherwise.

#include <string>
#include <string_view>

#include "velmar/diagram/svg/svg_element.hpp"

namespace velmar::diagram {

void write_svg_element(const SvgElement& element, std::string& out);
// The same, letting each element's children go once they are written: a
// large drawing's tree shrinks while its text grows. The element is left
// without children.
void write_svg_element(SvgElement&& element, std::string& out);

[[nodiscard]] std::string escape_svg_text(std::string_view text);
void append_escaped_svg_text(std::string& out, std::string_view text);

[[nodiscard]] std::string format_svg_number(double value);
void append_svg_number(std::string& out, double value);

}  // namespace velmar::diagram
