/*
 * Writes strings and geometry values as text and compares point chains. Plain texts take their
 * numbers from number_text, while the debug text of a spacing uses debug_number_text. The debug
 * text of a chain is built from kvector_text, so its numbers keep the plain style.
 */
#include "velmar/lyrix/graph/property_value.hpp"

namespace velmar::lyrix {

std::string quoted_text(const std::string& text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 on are negative and would pass the test below as
    // control characters; unsigned, they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u{";
          if (byte >= 0x10) out.push_back(hex[byte >> 4]);
          out.push_back(hex[byte & 0xF]);
          out += "}";
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

std::string kvector_text(const KVector& value) {
  return "(" + number_text(value.x) + "," + number_text(value.y) + ")";
}

// Two points give "(1.0,2.0; 3.0,4.0)", an empty chain "()".
std::string kvector_chain_text(const KVectorChain& value) {
  std::string out = "(";
  for (std::size_t i = 0; i < value.points.size(); ++i) {
    if (i > 0) out += "; ";
    out += number_text(value.points[i].x) + "," + number_text(value.points[i].y);
  }
  return out + ")";
}

std::string spacing_text(const Spacing& value) {
  // The order here is top, left, bottom, right; the debug text has bottom before left.
  return "[top=" + number_text(value.top) + ",left=" + number_text(value.left) + ",bottom=" +
         number_text(value.bottom) + ",right=" + number_text(value.right) + "]";
}

std::string ValueTraits<KVectorChain>::debug(const KVectorChain& value) {
  std::string out = "KVectorChain([";
  for (std::size_t i = 0; i < value.points.size(); ++i) {
    if (i > 0) out += ", ";
    out += kvector_text(value.points[i]);
  }
  return out + "])";
}

bool ValueTraits<KVectorChain>::equal(const KVectorChain& a, const KVectorChain& b) {
  if (a.points.size() != b.points.size()) return false;
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    if (!ValueTraits<KVector>::equal(a.points[i], b.points[i])) return false;
  }
  return true;
}

std::string ValueTraits<Spacing>::debug(const Spacing& value) {
  return "Spacing { top: " + debug_number_text(value.top) + ", bottom: " + debug_number_text(value.bottom) +
         ", left: " + debug_number_text(value.left) + ", right: " + debug_number_text(value.right) + " }";
}

}  // namespace velmar::lyrix
