/*
 * Turns the host part of a URL into its serialised form, and percent-encodes and decodes URL text.
 * parse_host picks the route: bracketed input goes to the IPv6 parser, an opaque host is checked
 * and escaped, and anything else is percent-decoded, mapped to ASCII, checked for forbidden bytes
 * and, if its last label is a number, parsed as IPv4. The order matters, because decoding and
 * mapping can produce characters that the later steps must see. Parse failures travel as an empty
 * optional, with a message once they reach HostParse.
 */
#include "url_host.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace velmar::sysml_source::url_detail {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Callers check with is_ascii_hex first: any other character falls through to the upper-case
// formula, so 'G' would give 16 and not an error.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----------------------------------------------------------------

// Parses one IPv4 number; nothing on failure. Values above 2^32 saturate.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  // A lone "0" is too short for a prefix and stays decimal. "0x10" gives 16, "010" gives 8, and
  // "08" fails because 8 is not an octal digit.
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_ascii_digit(c)) return std::nullopt;
      digit = c - '0';
      if (digit >= radix) return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The cap keeps the multiplication from wrapping on long input, and it lies above 2^32, the
    // largest limit that parse_ipv4 compares with.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;  // saturate; already invalid
  }
  return value;
}

// Empty parts are kept, so "1." gives "1" and an empty part. Even empty input gives one part,
// which lets callers use back() unchecked. The parts are views into the input's buffer and must
// not outlive it.
std::vector<std::string_view> split_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      break;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// One trailing dot is ignored. A last label of plain digits is enough even if it is no valid
// number: "a.09" answers true, so parse_ipv4 rejects the host and it cannot pass as a name.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

HostParse parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return {std::nullopt, "invalid IPv4 address"};
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return {std::nullopt, "invalid IPv4 address"};
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return {std::nullopt, "invalid IPv4 address"};
  }
  // The last number fills all the bytes the others leave: 2^32 is the limit for one number and 256
  // for four. In "1.2.3" the limit is 2^16, and 3 + (1 << 24) + (2 << 16) gives 1.2.0.3.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return {std::nullopt, "invalid IPv4 address"};
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i != 0) out += '.';
  }
  return {out, {}};
}

// ---- IPv6 ----------------------------------------------------------------

HostParse parse_ipv6(std::string_view input) {
  const HostParse failure{std::nullopt, "invalid IPv6 address"};
  // Pieces start at zero, so the gap of a "::" needs no filling. compress is the piece index just
  // after the gap, or -1 while there is none.
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return failure;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return failure;
    // The colon that ends a piece is consumed further down, so a colon here is the second half of
    // a "::". Two gaps would have no definite lengths, so a second one fails.
    if (at(pointer) == ':') {
      if (compress != -1) return failure;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    int value = 0;
    int length = 0;
    while (length < 4 && at(pointer) != -1 && is_ascii_hex(static_cast<char>(at(pointer)))) {
      value = value * 0x10 + hex_value(static_cast<char>(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return failure;
      // The dot shows that these digits start an embedded IPv4 address, so they are read again as
      // decimal. The address fills two pieces, hence the limit of 6 on the index.
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return failure;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return failure;
          }
        }
        if (at(pointer) == -1 || !is_ascii_digit(static_cast<char>(at(pointer)))) return failure;
        while (at(pointer) != -1 && is_ascii_digit(static_cast<char>(at(pointer)))) {
          const int number = at(pointer) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A leading zero is refused, so "01" fails here although parse_ipv4_number reads it as
            // octal.
            return failure;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return failure;
          ++pointer;
        }
        address[static_cast<std::size_t>(piece_index)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return failure;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == -1) return failure;
    } else if (at(pointer) != -1) {
      return failure;
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces after the gap to the end. "1::2" leaves its pieces at 0 and 2 with compress 2
  // and piece_index 3, so a single swap takes the 2 from index 2 to index 7. Without a gap all
  // eight pieces must be present.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)], address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return failure;
  }
  // Serialise: compress the first longest run of two or more zero pieces.
  int best_start = -1;
  // Starting at 1 keeps a lone zero piece from being compressed, and the strict comparison keeps
  // the first of equally long runs.
  int best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // An earlier piece has already written its colon, so one more completes the "::"; at index 0
      // both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    static constexpr char kLower[] = "0123456789abcdef";
    const std::uint16_t piece = address[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (piece >> shift) & 0xF;
      if (nibble != 0 || started || shift == 0) {
        out += kLower[nibble];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return {out, {}};
}

// ---- Domain to ASCII -----------------------------------------------------

// Punycode (RFC 3492) encoding of one label given as code points.
std::optional<std::string> punycode_encode(const std::vector<std::uint32_t>& input) {
  constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
  auto adapt = [&](std::uint32_t delta, std::uint32_t numpoints, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / numpoints;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
      delta /= base - tmin;
      k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
  };
  auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  std::string out;
  for (std::uint32_t cp : input) {
    if (cp < 0x80) out += static_cast<char>(cp);
  }
  const std::uint32_t basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out += '-';
  std::uint32_t n = 0x80, delta = 0, bias = 72;
  // Each round inserts the smallest code point not yet written, with delta counting the steps
  // passed since the last insertion. For "bücher" five ASCII characters are already out, so delta
  // is (0xFC - 0x80) * 6 = 744, the b before the ü makes it 745, and its digits are "kva", giving
  // "bcher-kva".
  while (handled < input.size()) {
    std::uint32_t m = 0xFFFFFFFF;
    for (std::uint32_t cp : input) {
      if (cp >= n && cp < m) m = cp;
    }
    // Tested before the multiplication, so delta cannot wrap; a label that would overflow fails
    // the whole domain.
    if ((m - n) > (0xFFFFFFFFu - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (std::uint32_t cp : input) {
      if (cp < n && ++delta == 0) return std::nullopt;
      if (cp == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = base;; k += base) {
          const std::uint32_t t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
          if (q < t) break;
          out += digit(t + (q - t) % (base - t));
          q = (q - t) / (base - t);
        }
        out += digit(q);
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

// Domain to ASCII: ASCII domains are lower-cased; others are mapped with
// NFKC case folding (close to the UTS #46 mapping) and every label that is
// not ASCII is Punycode-encoded with the "xn--" prefix.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string mapped;
  if (ascii) {
    mapped.assign(domain);
    for (char& c : mapped) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  } else {
    utf8proc_uint8_t* folded = nullptr;
    const auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT |
                                                        UTF8PROC_CASEFOLD | UTF8PROC_IGNORE);
    const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(domain.data()),
                                            static_cast<utf8proc_ssize_t>(domain.size()), &folded, options);
    // utf8proc hands over a malloc'ed buffer, so it is copied and then released with free. On a
    // negative length there is nothing to release.
    if (n < 0) return std::nullopt;
    std::string text(reinterpret_cast<char*>(folded), static_cast<std::size_t>(n));
    std::free(folded);
    // Split into labels at full stops (U+002E, U+3002 and its variants).
    std::vector<std::vector<std::uint32_t>> labels(1);
    utf8proc_ssize_t pos = 0;
    while (pos < static_cast<utf8proc_ssize_t>(text.size())) {
      utf8proc_int32_t cp = 0;
      const utf8proc_ssize_t len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + pos,
                                                    static_cast<utf8proc_ssize_t>(text.size()) - pos, &cp);
      if (len <= 0) return std::nullopt;
      pos += len;
      if (cp == '.' || cp == 0x3002 || cp == 0xFF0E || cp == 0xFF61) {
        labels.emplace_back();
      } else {
        labels.back().push_back(static_cast<std::uint32_t>(cp));
      }
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i != 0) mapped += '.';
      bool label_ascii = true;
      for (auto cp : labels[i]) label_ascii = label_ascii && cp < 0x80;
      if (label_ascii) {
        for (auto cp : labels[i]) mapped += static_cast<char>(cp);
      } else {
        auto encoded = punycode_encode(labels[i]);
        if (!encoded) return std::nullopt;
        mapped += "xn--" + *encoded;
      }
    }
  }
  // Covers empty input and input whose characters the mapping all dropped, such as a lone soft
  // hyphen.
  if (mapped.empty()) return std::nullopt;
  return mapped;
}

bool valid_utf8(std::string_view text) {
  utf8proc_ssize_t pos = 0;
  while (pos < static_cast<utf8proc_ssize_t>(text.size())) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + pos,
                                                  static_cast<utf8proc_ssize_t>(text.size()) - pos, &cp);
    if (len <= 0 || cp < 0) return false;
    pos += len;
  }
  return true;
}

}  // namespace

// The table below is filled from this function, so a change to a set belongs here, and whatever is
// added to Path also reaches Userinfo and FilePathComponent. '%' is only in FilePathComponent:
// there "%20" becomes "%2520", while the other sets leave it as it is.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c <= 0x1F || c >= 0x7F) return true;  // C0 controls, DEL and non-ASCII
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
    case EncodeSet::FilePathComponent:
      return in_encode_set(c, EncodeSet::Path) || c == '/' || c == '%' || c == '\\' || c == '|';
  }
  return false;
}

void percent_encode_byte(unsigned char byte, std::string& out) {
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

namespace {

// Relies on FilePathComponent being the last enumerator: a set added after it would index past the
// table.
constexpr std::size_t kEncodeSets = static_cast<std::size_t>(EncodeSet::FilePathComponent) + 1;

// Per set, whether each byte is encoded: the sets above as one lookup.
struct EncodeTable {
  std::array<std::array<bool, 256>, kEncodeSets> encoded{};
  EncodeTable() {
    for (std::size_t set = 0; set < kEncodeSets; ++set) {
      for (std::size_t byte = 0; byte < 256; ++byte) {
        encoded[set][byte] = in_encode_set(static_cast<unsigned char>(byte), static_cast<EncodeSet>(set));
      }
    }
  }
};

const EncodeTable& encode_table() {
  // Built on the first call, once even if several threads arrive together, and only read
  // afterwards.
  static const EncodeTable table;
  return table;
}

}  // namespace

// Appends to out. For "a b" with the Path set, the "a" goes out as a run, the space becomes "%20"
// and kept moves to 2, so the final append adds the "b".
void percent_encode_into(std::string_view input, EncodeSet set, std::string& out) {
  const std::array<bool, 256>& encoded = encode_table().encoded[static_cast<std::size_t>(set)];
  // Runs of bytes kept as they are are appended at once.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (!encoded[c]) continue;
    out.append(input.data() + kept, i - kept);
    percent_encode_byte(c, out);
    kept = i + 1;
  }
  out.append(input.data() + kept, input.size() - kept);
}

// A '%' without two hexadecimal digits after it is copied as it stands, so decoding has no
// failure: "%41%4" gives "A%4". The result may be any bytes, which is why parse_host then tests
// for UTF-8.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex(input[i + 1]) && is_ascii_hex(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

HostParse parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return {std::nullopt, "invalid IPv6 address"};
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (opaque) {
    // '%' is allowed here and the C0 control set does not encode it, so escapes in an opaque host
    // pass through unchanged. An empty input gives an empty host, whereas the domain route refuses
    // one.
    for (char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return {std::nullopt, "invalid domain character"};
    }
    std::string out;
    percent_encode_into(input, EncodeSet::C0Control, out);
    return {out, {}};
  }
  const std::string domain = percent_decode(input);
  if (!valid_utf8(domain)) return {std::nullopt, "invalid international domain name"};
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return {std::nullopt, "invalid international domain name"};
  // Decoding can bring in a delimiter: "a%2Fb" has become "a/b" by now and fails here.
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return {std::nullopt, "invalid domain character"};
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return {*ascii, {}};
}

}  // namespace velmar::sysml_source::url_detail
