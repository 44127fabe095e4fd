/*
 * Turns an element tree into SVG markup, appended to a string the caller owns. A loop with its own
 * stack writes an opening tag with its attributes and text, goes down into the children and closes
 * the tag when they are done. Escaping copies runs of plain bytes whole and examines the rest, so
 * that ill-formed UTF-8 and characters XML 1.0 forbids come out as U+FFFD; markup written before
 * passes through unescaped. Numbers are put out without an exponent.
 */
#include "velmar/diagram/svg/svg_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace velmar::diagram {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Whether a byte is written as it is: printable ASCII other than the four
// markup characters, and tab, line feed and carriage return.
constexpr bool plain_svg_byte(unsigned char c) {
  if (c >= 0x80) return false;
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != '&' && c != '<' && c != '>' && c != '"';
}

struct PlainSvgBytes {
  bool table[256] = {};
  constexpr PlainSvgBytes() {
    for (int c = 0; c < 256; ++c) table[c] = plain_svg_byte(static_cast<unsigned char>(c));
  }
};
// Filled at compile time, so the copy loop makes one lookup per byte instead of a chain of tests.
constexpr PlainSvgBytes kPlainSvgBytes;

// The sequence starting at a byte of 0x80 or above: its length when it is
// well-formed, else the length of its maximal ill-formed part (so each
// such part becomes one U+FFFD, as `lossy_utf8` does).
struct SvgSequence {
  std::size_t length = 1;
  bool valid = false;
  char32_t code_point = 0;
};

SvgSequence svg_sequence_at(std::string_view text, std::size_t at) {
  // `at` must be inside the text. For E2 82 AC the value goes from 2 to 0x82 to 0x20AC. For E2 82
  // 41 the third byte fails, so the length is 2 and the caller reads 41 afresh as "A".
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char c = s[at];
  std::size_t width = 0;
  // Bounds for the second byte alone: E0 and F0 raise the lower one to shut out overlong forms, ED
  // lowers the upper one to shut out surrogates, and F4 lowers it to stay within U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t value = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    width = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    width = 3;
    value = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    width = 4;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false, 0};
  }
  for (std::size_t k = 1; k < width; ++k) {
    if (at + k >= text.size()) return {k, false, 0};
    const unsigned char b = s[at + k];
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return {k, false, 0};
    value = (value << 6) | (b & 0x3F);
  }
  return {width, true, value};
}

}  // namespace

// `text` must not point into `out`, whose buffer may move as it grows.
void append_escaped_svg_text(std::string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && kPlainSvgBytes.table[bytes[end]]) ++end;
    out.append(text, at, end - at);
    if (end == text.size()) return;
    at = end;
    const unsigned char c = bytes[at];
    switch (c) {
      // `continue` acts on the outer loop, so these four cases skip the checks after the switch.
      case '&': out += "&amp;"; ++at; continue;
      case '<': out += "&lt;"; ++at; continue;
      case '>': out += "&gt;"; ++at; continue;
      case '"': out += "&quot;"; ++at; continue;
      default: break;
    }
    if (c < 0x80) {
      // A control character that XML 1.0 does not allow.
      out += kReplacement;
      ++at;
      continue;
    }
    const SvgSequence sequence = svg_sequence_at(text, at);
    if (!sequence.valid || sequence.code_point == 0xFFFE || sequence.code_point == 0xFFFF) {
      out += kReplacement;
    } else {
      out.append(text, at, sequence.length);
    }
    at += sequence.length;
  }
}

std::string escape_svg_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_svg_text(out, text);
  return out;
}

void append_svg_number(std::string& out, double value) {
  char buffer[400];
  // Whole numbers below 1e15 in size go through an integer: 12.0 gives "12" and -0.0 gives "0".
  // NaN and the infinities fail the first test, so the cast is within range. Other values get the
  // shortest fixed form that reads back the same, such as "0.5"; the buffer holds even the longest
  // of these, over 300 characters.
  if (std::fabs(value) < 1e15 && value - std::trunc(value) == 0.0) {
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
    out.append(buffer, written.ptr);
    return;
  }
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, written.ptr);
}

std::string format_svg_number(double value) {
  std::string out;
  append_svg_number(out, value);
  return out;
}

namespace {

void append_svg_attribute(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out += name;
  out += "=\"";
  append_escaped_svg_text(out, value);
  out.push_back('"');
}

void append_svg_open_tag(std::string& out, const SvgElement& element) {
  // An empty tag means no tags and no attributes, but children are still written after the text.
  if (element.tag.empty()) {
    // Markup written before (`prewritten_svg_markup`).
    if (element.text) out += *element.text;
    return;
  }
  out.push_back('<');
  out += element.tag;
  for (const auto& [name, value] : element.attributes) append_svg_attribute(out, name, value);
  if (!element.styles.empty()) {
    // The style text is escaped as one value.
    std::string style;
    for (std::size_t i = 0; i < element.styles.size(); ++i) {
      // The pairs fill one attribute: fill red and stroke blue give "fill: red; stroke: blue;".
      if (i > 0) style.push_back(' ');
      style += element.styles[i].first;
      style += ": ";
      style += element.styles[i].second;
      style.push_back(';');
    }
    append_svg_attribute(out, "style", style);
  }
  for (const auto& [name, value] : element.extra_attributes) append_svg_attribute(out, name, value);
  out.push_back('>');
  if (element.text) append_escaped_svg_text(out, *element.text);
}

void append_svg_close_tag(std::string& out, const SvgElement& element) {
  if (element.tag.empty()) return;
  out += "</";
  out += element.tag;
  out.push_back('>');
}

// Writes the tree without recursing (a drawing may nest deeply). When
// `Element` is mutable, each element's children are freed once written.
template <typename Element>
void write_svg_tree(Element& element, std::string& out) {
  struct Open {
    Element* element;
    std::size_t next_child;
  };
  std::vector<Open> open;
  append_svg_open_tag(out, element);
  open.push_back({&element, 0});
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next_child == top.element->children.size()) {
      append_svg_close_tag(out, *top.element);
      // Its children are written and hold no children of their own.
      if constexpr (!std::is_const_v<Element>) std::vector<SvgElement>().swap(top.element->children);
      open.pop_back();
      continue;
    }
    // `top` may dangle once `open` grows below, so the index is advanced first. `child` stays
    // valid because the list that holds it is left alone until its parent closes.
    Element& child = top.element->children[top.next_child++];
    append_svg_open_tag(out, child);
    open.push_back({&child, 0});
  }
}

}  // namespace

// A named rvalue reference is a non-const lvalue, so this uses the mutable form: memory is
// released while writing, and the element is left with its own fields but no children.
void write_svg_element(SvgElement&& element, std::string& out) { write_svg_tree(element, out); }

void write_svg_element(const SvgElement& element, std::string& out) { write_svg_tree(element, out); }

}  // namespace velmar::diagram
