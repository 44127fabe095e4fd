/*
 * Reads JSON text forward from a single position and reports failures with a line and column. A
 * read starts with peek, which skips whitespace and tells the kind from the first byte; a scan
 * step then checks and consumes the bytes. Opening a container pushes a flag on first_, the next_
 * methods use it to decide whether a comma is due, and the closing bracket pops it. The free
 * functions at the end drive that loop for records, maps and lists and call back at a value, which
 * the callback must consume whole. An error does not restore the position, so reading cannot
 * simply resume after one.
 */
#include "velmar/common/json_reader.hpp"

#include <algorithm>
#include <charconv>

#include "velmar/common/utf8.hpp"

namespace velmar::common {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a byte that is not a hex digit; read_hex4 turns that into "invalid escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The size of the code point picks one to four bytes: U+20AC falls in the three-byte range and
// becomes E2 82 AC. Surrogates and values above 0x10FFFF are not checked here, so the caller must
// exclude them, as scan_string_view does.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string quoted_key(std::string_view key) { return "`" + std::string(key) + "`"; }

// The classification of a number text that follows the JSON grammar.
JsonResult<JsonNumber> classify_number(std::string_view text, bool integer) {
  JsonNumber number;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // Integer text is tried as a 64-bit integer first and falls through to double when it does not
  // fit: 18446744073709551615 stays Unsigned, while 18446744073709551616 becomes a Double. As a
  // result, Signed holds only negative values.
  if (integer) {
    if (text.front() == '-') {
      std::int64_t value = 0;
      const auto [end, ec] = std::from_chars(first, last, value);
      // "-0" is the double -0.0, never a signed zero.
      if (ec == std::errc() && end == last && value != 0) {
        number.kind = JsonNumber::Kind::Signed;
        number.signed_value = value;
        return number;
      }
    } else {
      std::uint64_t value = 0;
      const auto [end, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && end == last) {
        number.kind = JsonNumber::Kind::Unsigned;
        number.unsigned_value = value;
        return number;
      }
    }
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(first, last, value);
  // A text such as 1e400 follows the grammar but exceeds a double. The error carries no place
  // because this function sees only the number's text; read_number_value adds the position.
  if (ec != std::errc() || end != last) return JsonError::unplaced("number out of range");
  number.kind = JsonNumber::Kind::Double;
  number.double_value = value;
  return number;
}

// The shortest text that reads back to the same double, with a point or an
// exponent.
std::string float_text(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // The double 5 prints as "5" and gains ".0", so a message cannot confuse it with an integer. The
  // letters in the set also leave exponents, inf and nan as they are.
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string JsonError::to_string() const {
  if (!placed()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// One name stands alone, two are joined by "or", and three or more are listed after "one of". An
// empty span would give a bare "one of ", so the two functions below handle that case before they
// call.
std::string json_expected_names(std::span<const std::string_view> names) {
  const auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted(names[i]);
  }
  return out;
}

std::string json_unknown_field(std::string_view key, std::span<const std::string_view> names) {
  std::string out = "unknown field " + quoted_key(key) + ", ";
  return out + (names.empty() ? "there are no fields" : "expected " + json_expected_names(names));
}

std::string json_unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant " + quoted_key(name) + ", ";
  return out + (names.empty() ? "there are no variants" : "expected " + json_expected_names(names));
}

std::string json_found_string(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "string \"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // The cast matters where char is signed: without it, bytes of multi-byte UTF-8 characters
        // would compare as negative and be escaped instead of copied.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (static_cast<unsigned char>(c) >= 0x10) out.push_back(hex[static_cast<unsigned char>(c) >> 4]);
          out.push_back(hex[static_cast<unsigned char>(c) & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

// Takes the magnitude and the sign separately, so 5 with negative set gives -5.
std::string json_found_integer(std::uint64_t value, bool negative) {
  return std::string("integer `") + (negative ? "-" : "") + std::to_string(value) + "`";
}

std::string json_found_number(const JsonNumber& number) {
  switch (number.kind) {
    case JsonNumber::Kind::Unsigned: return json_found_integer(number.unsigned_value, false);
    case JsonNumber::Kind::Signed: return "integer `" + std::to_string(number.signed_value) + "`";
    case JsonNumber::Kind::Double: break;
  }
  return "floating point `" + float_text(number.double_value) + "`";
}

std::string json_invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string json_invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string JsonRecordShape::kind_text() const {
  return (variant ? "struct variant " : "struct ") + std::string(name);
}

std::string JsonRecordShape::array_text() const {
  // A plain shape named P with two keys gives "struct P with 2 elements".
  return kind_text() + " with " + std::to_string(keys.size()) + (keys.size() == 1 ? " element" : " elements");
}

// Looks at the fields an array of this length leaves out and returns the first that is not
// Defaulted. With three keys, one element read, key 1 Defaulted and key 2 Required, the result is
// 2, not 1. No value means the short array is acceptable.
std::optional<std::size_t> JsonRecordShape::short_array_failure(std::size_t count) const {
  for (std::size_t field = count; field < keys.size(); ++field) {
    if (presence_of(field) != JsonFieldPresence::Defaulted) return field;
  }
  return std::nullopt;
}

JsonError JsonReader::error_at(std::size_t consumed, std::string message) const {
  // substr throws for a start past the end and the column is computed from this value, so it is
  // held within the text.
  consumed = std::min(consumed, text_.size());
  const std::string_view before = text_.substr(0, consumed);
  const auto line = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  return JsonError{std::move(message), line, static_cast<std::uint64_t>(consumed - line_start)};
}

JsonError JsonReader::error(std::string message) const { return error_at(pos_, std::move(message)); }

// The column of the byte the reader stands on (the end of the text when
// there is none).
JsonError JsonReader::error_at_next(std::string message) const {
  if (pos_ >= text_.size()) return error_at(pos_, std::move(message));
  JsonError at = error_at(pos_, std::move(message));
  ++at.column;
  return at;
}

void JsonReader::skip_whitespace() {
  while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
}

// Decides by the first byte alone and consumes only whitespace, so "txyz" counts as Boolean until
// scan_literal rejects it. On success pos_ stands exactly on the value's first byte, which the
// callers that advance or scan straight afterwards rely on.
JsonResult<JsonKind> JsonReader::peek() {
  skip_whitespace();
  if (pos_ >= text_.size()) return error("EOF while parsing a value");
  const char c = text_[pos_];
  switch (c) {
    case '{':
      return JsonKind::Object;
    case '[':
      return JsonKind::Array;
    case '"':
      return JsonKind::String;
    case 't':
    case 'f':
      return JsonKind::Boolean;
    case 'n':
      return JsonKind::Null;
    default:
      if (c == '-' || is_digit(c)) return JsonKind::Number;
      return error_at_next("expected value");
  }
}

JsonStatus JsonReader::begin_object() {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::Object) return invalid_type("a map");
  // first_ has one entry per open container, so its size is the current depth. With a limit of 2,
  // a third nested container is refused before its bracket is consumed.
  if (first_.size() >= depth_limit_) return error_at_next("recursion limit exceeded");
  ++pos_;
  // True means no item has been asked for yet, so the first next_member call must not demand a
  // comma.
  first_.push_back(true);
  return {};
}

JsonStatus JsonReader::begin_array() {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::Array) return invalid_type("a sequence");
  if (first_.size() >= depth_limit_) return error_at_next("recursion limit exceeded");
  ++pos_;
  first_.push_back(true);
  return {};
}

JsonStatus JsonReader::expect_key_separator() {
  skip_whitespace();
  if (pos_ >= text_.size()) return error("EOF while parsing an object");
  if (text_[pos_] != ':') return error_at_next("expected `:`");
  ++pos_;
  return {};
}

// Reads up to and including the next key but leaves the colon, so a caller can reject the key with
// an error placed right behind it. The caller must call read_colon before reading the value. False
// means the closing brace was consumed and the object is finished; key is then unchanged.
JsonResult<bool> JsonReader::next_member(std::string& key) {
  skip_whitespace();
  if (pos_ >= text_.size()) return error("EOF while parsing an object");
  const bool first = !first_.empty() && first_.back();
  // The flag is cleared on this first call, so from the second call on a comma is required unless
  // the object closes.
  if (!first_.empty()) first_.back() = false;
  if (text_[pos_] == '}') {
    ++pos_;
    if (!first_.empty()) first_.pop_back();
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',') return error_at_next("expected `,` or `}`");
    ++pos_;
    skip_whitespace();
    // A key must start after the comma.
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    // The closing brace was already tested above, so one found here can only follow a comma.
    if (text_[pos_] == '}') return error_at_next("trailing comma");
  }
  if (text_[pos_] != '"') return error_at_next("key must be a string");
  auto scanned = scan_string(true);
  if (!scanned) return std::move(scanned).error();
  key = std::move(*scanned);
  return true;
}

JsonStatus JsonReader::read_colon() { return expect_key_separator(); }

// Joins next_member and read_colon for callers that need no check between key and colon. On true
// the reader stands just after the colon.
JsonResult<bool> JsonReader::next_key(std::string& key) {
  auto more = next_member(key);
  if (!more || !*more) return more;
  auto separator = expect_key_separator();
  if (!separator) return std::move(separator).error();
  return true;
}

// Array counterpart of next_member. It reads no value: on true the reader stands on the first byte
// of the element, which the caller must consume before calling again. On false the closing bracket
// is consumed and the depth entry popped.
JsonResult<bool> JsonReader::next_element() {
  skip_whitespace();
  if (pos_ >= text_.size()) return error("EOF while parsing a list");
  const bool first = !first_.empty() && first_.back();
  if (!first_.empty()) first_.back() = false;
  if (text_[pos_] == ']') {
    ++pos_;
    if (!first_.empty()) first_.pop_back();
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',') return error_at_next("expected `,` or `]`");
    ++pos_;
    skip_whitespace();
    // A value must start after the comma.
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    if (text_[pos_] == ']') return error_at_next("trailing comma");
  }
  return true;
}

// Gives a place to an error that a callback raised without one; an error that already has a place
// passes through unchanged. The position may move past a bracket without popping first_, so this
// belongs only on paths that stop reading, as its callers do.
JsonError JsonReader::place_error(JsonError error, JsonKind container) {
  if (error.placed()) return error;
  skip_whitespace();
  if (pos_ < text_.size()) {
    const char c = text_[pos_];
    // The reported position includes the delimiter after the value: the closing bracket, or in an
    // array the comma and the whitespace behind it. In an object a comma is not taken.
    if (c == (container == JsonKind::Array ? ']' : '}')) {
      ++pos_;
    } else if (c == ',' && container == JsonKind::Array) {
      ++pos_;
      skip_whitespace();
    }
  }
  return this->error(std::move(error.message));
}

// Reads the string at the reader (which stands on its opening quote). With
// `keep` false nothing is built: the string is only checked.
JsonResult<std::string> JsonReader::scan_string(bool keep) {
  std::string scratch;
  auto view = scan_string_view(scratch);
  if (!view) return std::move(view).error();
  if (!keep) return std::string();
  return std::string(*view);
}

// Without escapes the result is a view straight into the input and nothing is copied; with at
// least one escape it views scratch. The caller must therefore keep scratch alive and unchanged
// while using the view. The decoded flag tells which case applied.
JsonResult<std::string_view> JsonReader::scan_string_view(std::string& scratch, bool* decoded) {
  ++pos_;  // the opening quote
  bool escaped = false;
  if (decoded != nullptr) *decoded = false;
  std::size_t run_start = pos_;
  auto flush_run = [&](std::size_t end) -> JsonStatus {
    const std::string_view run = text_.substr(run_start, end - run_start);
    // UTF-8 is checked run by run, between escapes. An escape cannot complete a multi-byte
    // character, so one cut short by a backslash is invalid. The added 1 makes the column name the
    // offending byte itself.
    if (const auto bad = common::find_utf8_error(run)) {
      return error_at(run_start + bad->index + 1, "invalid unicode code point");
    }
    if (escaped) scratch.append(run);
    return {};
  };
  while (true) {
    if (pos_ >= text_.size()) return error("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      auto flushed = flush_run(pos_);
      if (!flushed) return std::move(flushed).error();
      ++pos_;
      // pos_ is already past the closing quote, hence the 1 taken off the length.
      if (!escaped) return text_.substr(run_start, pos_ - 1 - run_start);
      if (decoded != nullptr) *decoded = true;
      return std::string_view(scratch);
    }
    if (c < 0x20) return error_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      ++pos_;
      continue;
    }
    // escaped must be set before the flush below, because flush_run copies only when it is set.
    // For ab\n the flush then puts "ab" into scratch before the newline is added.
    if (!escaped) {
      scratch.clear();
      escaped = true;
    }
    auto flushed = flush_run(pos_);
    if (!flushed) return std::move(flushed).error();
    std::string& out = scratch;
    ++pos_;
    if (pos_ >= text_.size()) return error("EOF while parsing a string");
    const char escape = text_[pos_++];
    switch (escape) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto read_hex4 = [&](std::uint32_t& value) -> JsonStatus {
          value = 0;
          for (int i = 0; i < 4; ++i) {
            if (pos_ >= text_.size()) return error("EOF while parsing a string");
            const int digit = hex_value(text_[pos_]);
            if (digit < 0) return error_at_next("invalid escape");
            value = value * 16 + static_cast<std::uint32_t>(digit);
            ++pos_;
          }
          return {};
        };
        std::uint32_t cp = 0;
        auto first = read_hex4(cp);
        if (!first) return std::move(first).error();
        // Low surrogates are valid only as the second half of a pair, which is read further down,
        // so one met here has no partner.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            if (pos_ >= text_.size() || (text_[pos_] == '\\' && pos_ + 1 >= text_.size())) {
              return error("unexpected end of hex escape");
            }
            return error("lone leading surrogate in hex escape");
          }
          pos_ += 2;
          std::uint32_t low = 0;
          auto second = read_hex4(low);
          if (!second) return std::move(second).error();
          if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
          // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600. The largest pair gives 0x10FFFF, so append_utf8 stays within range.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return error("invalid escape");
    }
    // The next raw run starts after the escape, so the escape's own characters are never copied
    // into the result.
    run_start = pos_;
  }
}

// Checks the number grammar and moves past it without computing a value. It stops at the first
// byte that cannot belong to the number: for "12x" it succeeds after 12, and the x is left for
// whatever is read next. Either output pointer may be null.
JsonStatus JsonReader::scan_number(std::string_view* text, bool* integer) {
  const std::size_t start = pos_;
  bool is_integer = true;
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (pos_ >= text_.size()) return error("EOF while parsing a value");
  if (text_[pos_] == '0') {
    ++pos_;
    // A leading zero must stand alone in the whole part: 0, 0.5 and 0e1 pass, 01 does not.
    if (pos_ < text_.size() && is_digit(text_[pos_])) return error_at_next("invalid number");
  } else if (is_digit(text_[pos_])) {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  } else {
    return error_at_next("invalid number");
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_integer = false;
    ++pos_;
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return error_at_next("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    // An exponent makes the number a non-integer even when its value is whole, so 1e2 is
    // classified as a Double and read_unsigned refuses it.
    is_integer = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return error_at_next("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (text != nullptr) *text = text_.substr(start, pos_ - start);
  if (integer != nullptr) *integer = is_integer;
  return {};
}

// Compares byte by byte, so the error points at the first byte that differs. What follows the word
// is not examined.
JsonStatus JsonReader::scan_literal(std::string_view word) {
  for (const char expected : word) {
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    if (text_[pos_] != expected) return error_at_next("expected ident");
    ++pos_;
  }
  return {};
}

JsonResult<std::string> JsonReader::read_string() {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::String) return invalid_type("a string");
  return scan_string(true);
}

JsonResult<bool> JsonReader::read_bool() {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::Boolean) return invalid_type("a boolean");
  // peek has only seen t or f; that byte picks the word which scan_literal then checks in full.
  const bool value = text_[pos_] == 't';
  auto scanned = scan_literal(value ? "true" : "false");
  if (!scanned) return std::move(scanned).error();
  return value;
}

JsonStatus JsonReader::read_null() {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::Null) return invalid_type("null");
  return scan_literal("null");
}

// Accepts integers from 0 to max. An integer outside that range is an invalid value, while a
// number with a point or exponent is an invalid type: with max 255, 300 and -1 give the first
// error and 5.0 the second.
JsonResult<std::uint64_t> JsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::Number) return invalid_type(expected);
  auto number = read_number_value();
  if (!number) return std::move(number).error();
  switch (number->kind) {
    case JsonNumber::Kind::Unsigned:
      // Too large an unsigned value falls through to share the error for negative ones.
      if (number->unsigned_value <= max) return number->unsigned_value;
      [[fallthrough]];
    case JsonNumber::Kind::Signed:
      return error(json_invalid_value(json_found_number(*number), expected));
    case JsonNumber::Kind::Double:
      break;
  }
  return error(json_invalid_type(json_found_number(*number), expected));
}

JsonResult<JsonNumber> JsonReader::read_number_value() {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::Number) return invalid_type("a number");
  std::string_view text;
  bool integer = true;
  auto scanned = scan_number(&text, &integer);
  if (!scanned) return std::move(scanned).error();
  auto number = classify_number(text, integer);
  // The number has been consumed by now, so the error is placed at its last byte.
  if (!number) return error(std::move(number).error().message);
  return number;
}

// Returns the number's own characters as a view into the input, without converting them, so digits
// beyond the range or precision of a double are kept.
JsonResult<JsonReader::NumberText> JsonReader::read_number() {
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::Number) return invalid_type("a number");
  NumberText number;
  auto scanned = scan_number(&number.text, &number.integer);
  if (!scanned) return std::move(scanned).error();
  return number;
}

// Builds the error for a value of the wrong kind and consumes a scalar first, so the position is
// at its end. If that value is itself malformed, its syntax error is returned instead of the type
// error.
JsonError JsonReader::invalid_type(std::string_view expected) {
  const std::string tail = ", expected " + std::string(expected);
  auto kind = peek();
  if (!kind) return std::move(kind).error();
  switch (*kind) {
    // Nothing of a container is taken: the error stands before it.
    case JsonKind::Object:
      return error("invalid type: map" + tail);
    case JsonKind::Array:
      return error("invalid type: sequence" + tail);
    case JsonKind::Null: {
      auto scanned = scan_literal("null");
      if (!scanned) return std::move(scanned).error();
      return error("invalid type: null" + tail);
    }
    case JsonKind::Boolean: {
      const bool value = text_[pos_] == 't';
      auto scanned = scan_literal(value ? "true" : "false");
      if (!scanned) return std::move(scanned).error();
      return error(std::string("invalid type: boolean `") + (value ? "true" : "false") + "`" + tail);
    }
    case JsonKind::String: {
      auto scanned = scan_string(true);
      if (!scanned) return std::move(scanned).error();
      return error("invalid type: " + json_found_string(*scanned) + tail);
    }
    case JsonKind::Number: {
      auto number = read_number_value();
      if (!number) return std::move(number).error();
      return error("invalid type: " + json_found_number(*number) + tail);
    }
  }
  return error("invalid type" + tail);
}

// Checks and discards one whole value. Nesting is tracked in a local vector instead of by
// recursion, so deep input does not grow the call stack, and first_ is not touched. For
// [1,{"a":2}] the vector holds array, then array and object, and is empty again after the last
// bracket.
JsonStatus JsonReader::skip_value() {
  // One bit per open container: true for an object, false for an array.
  std::vector<bool> open;
  while (true) {
    // A value starts here.
    auto kind = peek();
    if (!kind) return std::move(kind).error();
    // Stays true for scalars and empty containers, which end at once. A non-empty container clears
    // it, and the outer loop goes on with its first inner value.
    bool done = true;
    switch (*kind) {
      case JsonKind::Object: {
        ++pos_;
        skip_whitespace();
        if (pos_ >= text_.size()) return error("EOF while parsing an object");
        if (text_[pos_] == '}') {
          ++pos_;
          break;
        }
        if (text_[pos_] != '"') return error_at_next("key must be a string");
        // The key is checked but not built. Key and colon are consumed here so that the outer loop
        // can treat an object's member and an array's element alike.
        auto key = scan_string(false);
        if (!key) return std::move(key).error();
        auto separator = expect_key_separator();
        if (!separator) return std::move(separator).error();
        open.push_back(true);
        done = false;
        break;
      }
      case JsonKind::Array: {
        ++pos_;
        skip_whitespace();
        if (pos_ >= text_.size()) return error("EOF while parsing a list");
        if (text_[pos_] == ']') {
          ++pos_;
          break;
        }
        open.push_back(false);
        done = false;
        break;
      }
      case JsonKind::String: {
        auto scanned = scan_string(false);
        if (!scanned) return std::move(scanned).error();
        break;
      }
      case JsonKind::Number: {
        auto scanned = scan_number(nullptr, nullptr);
        if (!scanned) return scanned;
        break;
      }
      case JsonKind::Boolean: {
        auto scanned = scan_literal(text_[pos_] == 't' ? "true" : "false");
        if (!scanned) return scanned;
        break;
      }
      case JsonKind::Null: {
        auto scanned = scan_literal("null");
        if (!scanned) return scanned;
        break;
      }
    }
    if (!done) continue;
    // A value ended: close containers until one expects another value.
    bool another = false;
    // One finished value can end several containers: in [[1]] the 1 is followed by two closing
    // brackets, and both are popped here before the loop stops.
    while (!open.empty() && !another) {
      skip_whitespace();
      const bool object = open.back();
      if (pos_ >= text_.size()) return error(object ? "EOF while parsing an object" : "EOF while parsing a list");
      const char c = text_[pos_];
      if (c == (object ? '}' : ']')) {
        ++pos_;
        open.pop_back();
        continue;
      }
      if (c != ',') return error_at_next(object ? "expected `,` or `}`" : "expected `,` or `]`");
      ++pos_;
      skip_whitespace();
      if (pos_ >= text_.size()) return error(object ? "EOF while parsing an object" : "EOF while parsing a list");
      if (text_[pos_] == (object ? '}' : ']')) return error_at_next("trailing comma");
      // After a comma an object needs its next key and colon read before a value can start; an
      // array is already standing on its next element.
      if (object) {
        if (text_[pos_] != '"') return error_at_next("key must be a string");
        auto key = scan_string(false);
        if (!key) return std::move(key).error();
        auto separator = expect_key_separator();
        if (!separator) return std::move(separator).error();
      }
      another = true;
    }
    if (open.empty() && !another) return {};
  }
}

// Reading a value does not look at what follows it, so a caller that expects exactly one value in
// the text calls this last.
JsonStatus JsonReader::finish() {
  skip_whitespace();
  if (pos_ < text_.size()) return error_at_next("trailing characters");
  return {};
}

// Accepts a record as an object, matched by key in any order, or as an array, matched by position
// in shape.keys. In both forms read_field receives the index into shape.keys and must consume
// exactly one value.
JsonStatus read_json_record(JsonReader& reader, const JsonRecordShape& shape,
                            FunctionRef<JsonStatus(std::size_t)> read_field) {
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind == JsonKind::Object) {
    auto begun = reader.begin_object();
    if (!begun) return begun;
    FieldMarks seen(shape.keys.size());
    std::string key;
    while (true) {
      // next_member is used instead of next_key so that unknown and duplicate keys are reported
      // right after the key, before the colon is read.
      auto more = reader.next_member(key);
      if (!more) return std::move(more).error();
      if (!*more) break;
      const auto found = std::find(shape.keys.begin(), shape.keys.end(), key);
      if (found == shape.keys.end()) {
        if (shape.unknown == JsonUnknownMembers::Refuse) return reader.error(json_unknown_field(key, shape.keys));
        auto colon = reader.read_colon();
        if (!colon) return colon;
        // The unknown member's value must still be consumed, or next_member would meet it where it
        // expects a comma or brace. Repeats of an unknown key are not noticed, since only known
        // keys are marked.
        auto skipped = reader.skip_value();
        if (!skipped) return skipped;
        continue;
      }
      const auto index = static_cast<std::size_t>(found - shape.keys.begin());
      if (seen.test(index)) return reader.error("duplicate field " + quoted_key(key));
      seen.set(index);
      auto colon = reader.read_colon();
      if (!colon) return colon;
      auto read = read_field(index);
      if (!read) return reader.place_error(std::move(read).error(), JsonKind::Object);
    }
    // Runs only after the closing brace, because keys may come in any order. The first missing
    // Required key in shape order is reported; other missing fields do not fail here, and
    // read_field is never called for them.
    for (std::size_t i = 0; i < shape.keys.size(); ++i) {
      if (!seen.test(i) && shape.presence_of(i) == JsonFieldPresence::Required) {
        return reader.error("missing field " + quoted_key(shape.keys[i]));
      }
    }
    return {};
  }
  if (*kind == JsonKind::Array) {
    auto begun = reader.begin_array();
    if (!begun) return begun;
    std::size_t count = 0;
    while (true) {
      auto more = reader.next_element();
      if (!more) return std::move(more).error();
      if (!*more) break;
      // The extra element is detected before it is read, so the error points at its first byte.
      if (count >= shape.keys.size()) return reader.error_at_next("trailing characters");
      auto read = read_field(count);
      if (!read) return reader.place_error(std::move(read).error(), JsonKind::Array);
      ++count;
    }
    // Stricter than the object form: a left-out field passes only when it is Defaulted. The length
    // in the message is the index of the failing field, which can be larger than the number of
    // elements read.
    if (const auto failure = shape.short_array_failure(count)) {
      return reader.error("invalid length " + std::to_string(*failure) + ", expected " + shape.array_text());
    }
    return {};
  }
  return reader.invalid_type(shape.kind_text());
}

// Hands over keys in input order, repeats included, so a rule about duplicates is up to
// read_entry. Errors from read_entry are returned unchanged, without the placing that
// read_json_list does.
JsonStatus read_json_map(JsonReader& reader, FunctionRef<JsonStatus(std::string)> read_entry) {
  auto begun = reader.begin_object();
  if (!begun) return begun;
  std::string key;
  while (true) {
    auto more = reader.next_key(key);
    if (!more) return std::move(more).error();
    if (!*more) return {};
    // Moving the key out is fine because next_key assigns a new one before it next returns true.
    auto read = read_entry(std::move(key));
    if (!read) return read;
  }
}

// read_element gets no index and must consume exactly one value; otherwise the next call to
// next_element fails on the comma check.
JsonStatus read_json_list(JsonReader& reader, FunctionRef<JsonStatus()> read_element) {
  auto begun = reader.begin_array();
  if (!begun) return begun;
  while (true) {
    auto more = reader.next_element();
    if (!more) return std::move(more).error();
    if (!*more) return {};
    auto read = read_element();
    if (!read) return reader.place_error(std::move(read).error(), JsonKind::Array);
  }
}

// out is assigned only on success and keeps its old content after an error.
JsonStatus read_json_string(JsonReader& reader, std::string& out) {
  auto value = reader.read_string();
  if (!value) return std::move(value).error();
  out = std::move(*value);
  return {};
}

// JSON null clears out, even if it held a value, while a failed string read leaves it as it was. A
// value of another kind is reported as "expected a string", with no mention of null.
JsonStatus read_json_optional_string(JsonReader& reader, std::optional<std::string>& out) {
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind == JsonKind::Null) {
    out.reset();
    return reader.read_null();
  }
  auto value = reader.read_string();
  if (!value) return std::move(value).error();
  out = std::move(*value);
  return {};
}

// Follows the same rules as the optional string above: null clears, false is stored as a present
// value, and an error leaves out unchanged.
JsonStatus read_json_optional_bool(JsonReader& reader, std::optional<bool>& out) {
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind == JsonKind::Null) {
    out.reset();
    return reader.read_null();
  }
  auto value = reader.read_bool();
  if (!value) return std::move(value).error();
  out = *value;
  return {};
}

JsonStatus read_json_string_list(JsonReader& reader, std::vector<std::string>& out) {
  // Old content is dropped before the array is even opened, so after an error out holds only the
  // strings read up to that point.
  out.clear();
  return read_json_list(reader, [&]() -> JsonStatus {
    auto value = reader.read_string();
    if (!value) return std::move(value).error();
    out.push_back(std::move(*value));
    return {};
  });
}

}  // namespace velmar::common
