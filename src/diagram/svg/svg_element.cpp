/*
 * Builds and edits SVG elements that own their children by value. The fluent setters come in
 * pairs: the lvalue form changes the element and returns it, and the rvalue form calls the lvalue
 * form and moves the result on, so a temporary can be built up in one expression. Attributes and
 * styles go through one routine that replaces by name, while extra attributes are appended as
 * given. Copying, comparing and destroying walk the tree with a list on the heap instead of
 * recursing, so deep nesting does not use up the call stack.
 */
#include "velmar/diagram/svg/svg_element.hpp"

#include <cmath>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {

// Overwrites the first entry with this name where it stands, so the order in which entries are
// written stays the same: setting x, y and then x again leaves two entries, with x still first.
void set_svg_attribute(SvgAttributeList& list, std::string_view name, std::string value) {
  for (auto& entry : list) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  // Most elements take a few entries: one allocation, not one per growth.
  if (list.empty()) list.reserve(8);
  list.emplace_back(std::string(name), std::move(value));
}

namespace {

// The element's own fields, without its children.
SvgElement copy_without_children(const SvgElement& from) {
  // Copying `children` here too would run the copy constructor for each child and bring the
  // recursion back. A new member of the element has to be added here, in the copy constructor's
  // initialiser list, in the move assignment and in `same_own_fields`; one left out is dropped or
  // ignored without a compile error.
  SvgElement to(from.tag);
  to.attributes = from.attributes;
  to.styles = from.styles;
  to.extra_attributes = from.extra_attributes;
  to.text = from.text;
  to.extent = from.extent;
  return to;
}

bool same_own_fields(const SvgElement& a, const SvgElement& b) {
  return a.tag == b.tag && a.attributes == b.attributes && a.styles == b.styles &&
         a.extra_attributes == b.extra_attributes && a.text == b.text && a.extent == b.extent &&
         a.children.size() == b.children.size();
}

// NaN equals NaN here, unlike with plain `==`; otherwise an extent with a NaN coordinate would
// differ from its own copy.
bool same_coordinate(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

SvgElement::SvgElement(const SvgElement& other)
    : tag(other.tag),
      attributes(other.attributes),
      styles(other.styles),
      extra_attributes(other.extra_attributes),
      text(other.text),
      extent(other.extent) {
  // Each copied element gets its children before they get theirs; the
  // children lists are filled once, so the pointers on the stack stay valid.
  std::vector<std::pair<const SvgElement*, SvgElement*>> pending{{&other, this}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    to->children.reserve(from->children.size());
    for (const SvgElement& child : from->children) to->children.push_back(copy_without_children(child));
    for (std::size_t i = 0; i < from->children.size(); ++i) pending.emplace_back(&from->children[i], &to->children[i]);
  }
}

SvgElement& SvgElement::operator=(const SvgElement& other) {
  // The copy is complete before this element is touched, so one of its own descendants can be
  // assigned to it, and a failed allocation leaves it as it was. The temporary then selects the
  // move assignment below.
  if (this != &other) *this = SvgElement(other);
  return *this;
}

SvgElement& SvgElement::operator=(SvgElement&& other) noexcept {
  if (this != &other) {
    // The other element may live inside this one: take it out first, then
    // let the old content go through the destructor's walk.
    SvgElement taken(std::move(other));
    // `old` is destroyed at the end of this block, after the members have received their new
    // values.
    SvgElement old(std::move(*this));
    tag = std::move(taken.tag);
    attributes = std::move(taken.attributes);
    styles = std::move(taken.styles);
    extra_attributes = std::move(taken.extra_attributes);
    children = std::move(taken.children);
    text = std::move(taken.text);
    extent = taken.extent;
  }
  return *this;
}

// An element whose children are leaves returns early and allocates no list. A deeper tree is taken
// apart: for a root holding a, which holds b, which holds c, the lists [a], [b] and [c] are moved
// out in turn, and each list dies after its elements have given up their children.
SvgElement::~SvgElement() {
  if (children.empty()) return;
  bool nested = false;
  for (const SvgElement& child : children) nested = nested || !child.children.empty();
  if (!nested) return;
  // The lists of children are taken out of their parents onto one list, so
  // no element is destroyed while it still holds children.
  std::vector<std::vector<SvgElement>> pending;
  pending.push_back(std::move(children));
  while (!pending.empty()) {
    std::vector<SvgElement> list = std::move(pending.back());
    pending.pop_back();
    for (SvgElement& child : list) {
      if (!child.children.empty()) pending.push_back(std::move(child.children));
    }
  }
}

bool operator==(const SvgExtent& a, const SvgExtent& b) {
  return same_coordinate(a.min_x, b.min_x) && same_coordinate(a.min_y, b.min_y) &&
         same_coordinate(a.max_x, b.max_x) && same_coordinate(a.max_y, b.max_y);
}

// Stops at the first pair that differs. `same_own_fields` also compares the number of children, so
// one index is valid for both lists below. The order of attributes and children counts.
bool operator==(const SvgElement& a, const SvgElement& b) {
  std::vector<std::pair<const SvgElement*, const SvgElement*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (!same_own_fields(*x, *y)) return false;
    for (std::size_t i = 0; i < x->children.size(); ++i) pending.emplace_back(&x->children[i], &y->children[i]);
  }
  return true;
}

SvgElement& SvgElement::with_svg_attribute(std::string_view name, std::string value) & {
  set_svg_attribute(attributes, name, std::move(value));
  return *this;
}
SvgElement&& SvgElement::with_svg_attribute(std::string_view name, std::string value) && {
  // `*this` is an lvalue in here, so the call picks the `&` overload and does not recurse. The
  // result still refers to this element and must not outlive it.
  return std::move(with_svg_attribute(name, std::move(value)));
}

SvgElement& SvgElement::with_svg_number_attribute(std::string_view name, double value) & {
  set_svg_attribute(attributes, name, format_svg_number(value));
  return *this;
}
SvgElement&& SvgElement::with_svg_number_attribute(std::string_view name, double value) && {
  return std::move(with_svg_number_attribute(name, value));
}

SvgElement& SvgElement::with_svg_point(double x, double y) & {
  return with_svg_number_attribute("x", x).with_svg_number_attribute("y", y);
}
SvgElement&& SvgElement::with_svg_point(double x, double y) && { return std::move(with_svg_point(x, y)); }

SvgElement& SvgElement::with_svg_box(double x, double y, double width, double height) & {
  return with_svg_point(x, y)
      .with_svg_number_attribute("width", width)
      .with_svg_number_attribute("height", height);
}
SvgElement&& SvgElement::with_svg_box(double x, double y, double width, double height) && {
  return std::move(with_svg_box(x, y, width, height));
}

SvgElement& SvgElement::with_svg_style(std::string_view property, std::string value) & {
  set_svg_attribute(styles, property, std::move(value));
  return *this;
}
SvgElement&& SvgElement::with_svg_style(std::string_view property, std::string value) && {
  return std::move(with_svg_style(property, std::move(value)));
}

SvgElement& SvgElement::with_svg_extra_attribute(std::string name, std::string value) & {
  // No search for the name, so keeping names unique is left to the caller.
  extra_attributes.emplace_back(std::move(name), std::move(value));
  return *this;
}
SvgElement&& SvgElement::with_svg_extra_attribute(std::string name, std::string value) && {
  return std::move(with_svg_extra_attribute(std::move(name), std::move(value)));
}

SvgElement& SvgElement::with_svg_text(std::string content) & {
  text = std::move(content);
  return *this;
}
SvgElement&& SvgElement::with_svg_text(std::string content) && { return std::move(with_svg_text(std::move(content))); }

SvgElement& SvgElement::with_svg_child(SvgElement child) & {
  children.push_back(std::move(child));
  return *this;
}
SvgElement&& SvgElement::with_svg_child(SvgElement child) && { return std::move(with_svg_child(std::move(child))); }

namespace {

// Whether `token` is one of the pieces of `value` split at Unicode white
// space (empty pieces are no pieces).
bool has_class_token(std::string_view value, std::string_view token) {
  std::size_t at = 0;
  std::size_t piece_start = 0;
  // The loop also runs at the end of the value, which closes the last piece. For "node main" and
  // the token "main", the piece starts at 5 and is compared at 9, the size. An empty token matches
  // nothing.
  while (at <= value.size()) {
    bool boundary = at == value.size();
    std::size_t width = 1;
    if (!boundary) {
      const auto decoded = common::decode_utf8_at(value, at);
      width = decoded.length;
      boundary = common::is_white_space_code_point(decoded.code_point) && decoded.code_point != 0xFFFD;
    }
    if (boundary) {
      if (at > piece_start && value.substr(piece_start, at - piece_start) == token) return true;
      piece_start = at + width;
    }
    at += width;
  }
  return false;
}

}  // namespace

// Looks at direct children, not deeper ones, and puts the new child before the first match, or
// last if there is none.
SvgElement& insert_child_before_class(SvgElement& element, std::string_view class_token, SvgElement child) {
  for (std::size_t i = 0; i < element.children.size(); ++i) {
    for (const auto& [name, value] : element.children[i].attributes) {
      if (name == "class" && has_class_token(value, class_token)) {
        // The insertion shifts or reallocates the list being looped over, so `name` and `value`
        // must not be used after it; hence the return at once.
        element.children.insert(element.children.begin() + static_cast<std::ptrdiff_t>(i), std::move(child));
        return element;
      }
    }
  }
  element.children.push_back(std::move(child));
  return element;
}

}  // namespace velmar::diagram
