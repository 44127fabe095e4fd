#include "velmar/common/json_value.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace velmar::common {
namespace {

JsonResult<JsonValue> read_tree(JsonReader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  switch (*kind) {
    case JsonKind::Null: {
      auto read = reader.read_null();
      if (!read) return std::move(read).error();
      return JsonValue::null();
    }
    case JsonKind::Boolean: {
      auto read = reader.read_bool();
      if (!read) return std::move(read).error();
      return JsonValue::boolean(*read);
    }
    case JsonKind::String: {
      auto read = reader.read_string();
      if (!read) return std::move(read).error();
      return JsonValue::string(std::move(*read));
    }
    case JsonKind::Number: {
      auto read = reader.read_number();
      if (!read) return std::move(read).error();
      const std::string_view text = read->text;
      const char* first = text.data();
      const char* last = text.data() + text.size();
      if (read->integer) {
        if (text.front() == '-') {
          std::int64_t value = 0;
          const auto [end, ec] = std::from_chars(first, last, value);
          if (ec == std::errc() && end == last) return JsonValue::signed_number(value);
        } else {
          std::uint64_t value = 0;
          const auto [end, ec] = std::from_chars(first, last, value);
          if (ec == std::errc() && end == last) return JsonValue::unsigned_number(value);
        }
      }
      double value = 0.0;
      const auto [end, ec] = std::from_chars(first, last, value);
      if (ec != std::errc() || end != last) return reader.error("number out of range");
      return JsonValue::double_number(value);
    }
    case JsonKind::Array: {
      auto begun = reader.begin_array();
      if (!begun) return std::move(begun).error();
      JsonValue array = JsonValue::array();
      while (true) {
        auto more = reader.next_element();
        if (!more) return std::move(more).error();
        if (!*more) break;
        auto element = read_tree(reader);
        if (!element) return std::move(element).error();
        array.push_back(std::move(*element));
      }
      return array;
    }
    case JsonKind::Object: {
      auto begun = reader.begin_object();
      if (!begun) return std::move(begun).error();
      JsonValue object = JsonValue::object();
      std::string key;
      while (true) {
        auto more = reader.next_key(key);
        if (!more) return std::move(more).error();
        if (!*more) break;
        auto member = read_tree(reader);
        if (!member) return std::move(member).error();
        object.set(std::move(key), std::move(*member));
      }
      return object;
    }
  }
  return reader.error("expected value");
}


void write_value(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Null: out += "null"; return;
    case JsonValue::Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case JsonValue::Kind::Unsigned: out += std::to_string(value.as_unsigned()); return;
    case JsonValue::Kind::Signed: out += std::to_string(value.as_signed()); return;
    case JsonValue::Kind::Double:
      out += std::isfinite(value.as_double()) ? shortest_double_text(value.as_double()) : "null";
      return;
    case JsonValue::Kind::String: append_json_string(out, value.as_string()); return;
    case JsonValue::Kind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out.push_back(',');
        write_value(out, value.at(i));
      }
      out.push_back(']');
      return;
    case JsonValue::Kind::Object:
      out.push_back('{');
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json_string(out, value.key_at(i));
        out.push_back(':');
        write_value(out, value.at(i));
      }
      out.push_back('}');
      return;
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(hex[byte >> 4]);
          out.push_back(hex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

JsonValue JsonValue::boolean(bool value) {
  JsonValue out;
  out.kind_ = Kind::Bool;
  out.bool_ = value;
  return out;
}

JsonValue JsonValue::unsigned_number(std::uint64_t value) {
  JsonValue out;
  out.kind_ = Kind::Unsigned;
  out.unsigned_ = value;
  return out;
}

JsonValue JsonValue::signed_number(std::int64_t value) {
  JsonValue out;
  out.kind_ = Kind::Signed;
  out.signed_ = value;
  return out;
}

JsonValue JsonValue::double_number(double value) {
  JsonValue out;
  out.kind_ = Kind::Double;
  out.double_ = value;
  return out;
}

JsonValue JsonValue::string(std::string value) {
  JsonValue out;
  out.kind_ = Kind::String;
  out.text_ = std::move(value);
  return out;
}

JsonValue JsonValue::array() {
  JsonValue out;
  out.kind_ = Kind::Array;
  return out;
}

JsonValue JsonValue::object() {
  JsonValue out;
  out.kind_ = Kind::Object;
  return out;
}

double JsonValue::as_double() const {
  switch (kind_) {
    case Kind::Unsigned: return static_cast<double>(unsigned_);
    case Kind::Signed: return static_cast<double>(signed_);
    case Kind::Double: return double_;
    default: return 0.0;
  }
}

void JsonValue::set(std::string key, JsonValue value) {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) {
      items_[i] = std::move(value);
      return;
    }
  }
  keys_.push_back(std::move(key));
  items_.push_back(std::move(value));
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return &items_[i];
  }
  return nullptr;
}

JsonResult<JsonValue> parse_json_value(std::string_view text) {
  JsonReader reader(text, kJsonValueDepthLimit);
  auto value = read_tree(reader);
  if (!value) return std::move(value).error();
  auto finished = reader.finish();
  if (!finished) return std::move(finished).error();
  return value;
}

std::string shortest_double_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string write_json_compact(const JsonValue& value) {
  std::string out;
  write_value(out, value);
  return out;
}

}  // namespace velmar::common
