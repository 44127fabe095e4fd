/*
 * Chooses the text shown beside a general-view connector and the size of the box it needs. The box
 * function runs the whole chain of style key, label text, cut and width, so the box is measured on
 * the text as cut. An empty text gives no box.
 */
#include "velmar/diagram/node/edge_labels.hpp"

#include <array>
#include <cmath>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

namespace {

constexpr std::array<std::string_view, 22> kGenericEdgeWords = {
    "edge",       "owns",        "bind",       "connect",    "satisfy",   "binding",        "relationship",
    "specialization", "specializes", "containment", "connection", "dependency", "defined_by", "defined by",
    "definition", "allocation",  "typing",     "verify",     "hierarchy", "ownership",      "contains",
    "allocate"};

// Compares the whole text with lower-case words, so the caller has to lower-case it first: owns is
// matched, owns wheel is not.
bool is_generic_edge_word(std::string_view lower) {
  for (std::string_view word : kGenericEdgeWords) {
    if (word == lower) return true;
  }
  return false;
}

}  // namespace

std::string general_edge_style_key(const LaidOutEdge& edge) {
  if (edge.edge_kind) return *edge.edge_kind;
  return classify_relationship_style(edge.label);
}

std::string general_edge_label_text(const LaidOutEdge& edge, std::string_view style_key) {
  const std::string_view trimmed = common::trim_unicode_white_space(edge.label);
  if (trimmed.empty()) {
    const RelationshipStyle style = relationship_style_of(style_key);
    if (style == RelationshipStyle::Allocate) return "\u00ABallocate\u00BB";
    if (style == RelationshipStyle::Bind) return "=";
    return {};
  }
  const std::string lower = common::unicode_lower(trimmed);
  if (is_generic_edge_word(lower)) return {};
  if (lower == common::unicode_lower(read_attribute_text(edge.attributes, "relationType"))) return {};
  if (lower == common::unicode_lower(style_key)) return {};
  return std::string(trimmed);
}

std::string truncate_edge_label(std::string_view text) {
  constexpr std::size_t kKept = 17;
  constexpr std::size_t kLongest = 18;
  std::size_t count = 0;
  std::size_t cut = text.size();
  for (std::size_t at = 0; at < text.size(); ++count) {
    // Notes the byte where the 18th character starts, so the cut falls between characters. A text
    // of exactly 18 characters passes here too but is returned whole; one of 25 becomes its first
    // 17 and three dots.
    if (count == kKept) cut = at;
    at += common::decode_utf8_at(text, at).length;
  }
  if (count <= kLongest) return std::string(text);
  std::string out(text.substr(0, cut));
  out += "...";
  return out;
}

std::optional<EdgeLabelEstimate> general_edge_label_box(const LaidOutEdge& edge) {
  std::string text = truncate_edge_label(general_edge_label_text(edge, general_edge_style_key(edge)));
  if (text.empty()) return std::nullopt;
  const double units = static_cast<double>(common::utf16_length(text));
  // A label of one unit, such as =, takes 1 x 6.6 + 8 = 14.6, rounded up to 15.
  const double width = std::ceil(units * kEdgeLabelCharWidth + kEdgeLabelPadding);
  return EdgeLabelEstimate{std::move(text), width, kEdgeLabelHeight};
}

}  // namespace velmar::diagram
