/*
 * Turns values into a compact byte form and reads them back. Integers travel as base-128 groups
 * with the low group first, signed ones folded through zigzag, doubles as eight little-endian
 * bytes, and strings behind their byte length. TransferWriter appends to bytes_, while
 * TransferReader walks its input with position_. The reader's methods build on leb128, and a read
 * that fails leaves position_ where it stood before the call. Reads must follow the order of the
 * writes, since nothing in the bytes names a field.
 */
#include "velmar/generator_host/transfer/encoding.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "velmar/common/utf8.hpp"

namespace velmar::generator_host {

// Only InvalidVariant uses index and variants: index 7 of 4 gives "invalid variant index 7,
// expected below 4". The last return covers a code outside the enumerators.
std::string decode_error_text(const DecodeError& error) {
  switch (error.code) {
    case DecodeErrorCode::UnexpectedEnd:
      return "Hit the end of buffer, expected more data";
    case DecodeErrorCode::InvalidInteger:
      return "variable-length integer did not terminate within its width";
    case DecodeErrorCode::InvalidUtf8:
      return "Tried to parse invalid utf-8";
    case DecodeErrorCode::InvalidOptionTag:
      return "Found an Option discriminant that wasn't 0 or 1";
    case DecodeErrorCode::InvalidVariant:
      return "invalid variant index " + std::to_string(error.index) + ", expected below " +
             std::to_string(error.variants);
  }
  return "invalid transfer encoding";
}

// The right shift of a signed value yields all ones for negatives, so small magnitudes stay small
// either way: -1 becomes 1, 1 becomes 2 and -2 becomes 3.
std::uint64_t zigzag(std::int64_t value) noexcept {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) noexcept {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

void TransferWriter::unsigned_integer(std::uint64_t value) {
  while (value >= 0x80) {
    // The high bit says that more groups follow; the cast drops the bits above the low byte. 300
    // is written as 0xAC, 0x02.
    bytes_.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  bytes_.push_back(static_cast<std::uint8_t>(value));
}

void TransferWriter::signed_integer(std::int64_t value) { unsigned_integer(zigzag(value)); }

void TransferWriter::real(double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) {
    // Shifting rather than copying memory fixes the byte order whatever the host uses; 1.0 ends in
    // 0xF0, 0x3F. The bit pattern is kept, so -0.0 and NaN payloads survive.
    bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
}

void TransferWriter::text(std::string_view value) {
  // The prefix counts bytes, not characters. The text is not checked here, whereas
  // TransferReader::text rejects invalid UTF-8.
  unsigned_integer(value.size());
  bytes_.insert(bytes_.end(), value.begin(), value.end());
}

void TransferWriter::byte_string(std::span<const std::uint8_t> value) {
  unsigned_integer(value.size());
  bytes_.insert(bytes_.end(), value.begin(), value.end());
}

std::vector<std::uint8_t> encode_unsigned(std::uint64_t value) {
  TransferWriter writer;
  writer.unsigned_integer(value);
  return std::move(writer).take();
}

namespace {

common::Failure<DecodeError> decode_failure(DecodeErrorCode code) { return common::failure(DecodeError{code}); }

}  // namespace

DecodeResult<std::uint8_t> TransferReader::byte() {
  if (remaining() < 1) return decode_failure(DecodeErrorCode::UnexpectedEnd);
  return bytes_[position_++];
}

DecodeResult<bool> TransferReader::boolean() {
  // A boolean is one byte; any byte other than 0 reads as true, as the
  // guests' own decoders read it.
  auto value = byte();
  if (!value) return common::failure(value.error());
  return *value != 0;
}

DecodeResult<std::uint64_t> TransferReader::leb128(unsigned max_bytes, std::uint8_t max_last) {
  std::uint64_t value = 0;
  // Works on a local cursor and stores it in position_ only once the final group is read, which is
  // what lets callers fail without rewinding.
  std::size_t at = position_;
  for (unsigned i = 0; i < max_bytes; ++i) {
    if (at >= bytes_.size()) return decode_failure(DecodeErrorCode::UnexpectedEnd);
    const std::uint8_t b = bytes_[at++];
    // The last permitted byte may hold only the bits that still fit, and max_last also rules out a
    // continuation bit there. Shorter input may be padded: 0x80, 0x00 reads as 0.
    if (i + 1 == max_bytes && b > max_last) return decode_failure(DecodeErrorCode::InvalidInteger);
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      position_ = at;
      return value;
    }
  }
  return decode_failure(DecodeErrorCode::InvalidInteger);
}

// Nine groups carry 63 bits, so the tenth byte can add just one more.
DecodeResult<std::uint64_t> TransferReader::unsigned_64() { return leb128(10, 1); }

DecodeResult<std::uint32_t> TransferReader::unsigned_32() {
  // Four groups carry 28 bits; a fifth byte of at most 15 fills the other four, so the cast below
  // loses nothing.
  auto value = leb128(5, 15);
  if (!value) return common::failure(value.error());
  return static_cast<std::uint32_t>(*value);
}

DecodeResult<std::int64_t> TransferReader::signed_64() {
  auto value = unsigned_64();
  if (!value) return common::failure(value.error());
  return unzigzag(*value);
}

DecodeResult<double> TransferReader::real() {
  if (remaining() < 8) return decode_failure(DecodeErrorCode::UnexpectedEnd);
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    bits |= static_cast<std::uint64_t>(bytes_[position_ + static_cast<std::size_t>(i)]) << (8 * i);
  }
  position_ += 8;
  return std::bit_cast<double>(bits);
}

DecodeResult<std::size_t> TransferReader::count() {
  const std::size_t start = position_;
  auto value = unsigned_64();
  if (!value) return common::failure(value.error());
  // Holds for strings and for lists whose items take at least one byte each. It bounds what
  // callers reserve and keeps position_ plus the length within the input.
  if (*value > remaining()) {
    position_ = start;
    return decode_failure(DecodeErrorCode::UnexpectedEnd);
  }
  return static_cast<std::size_t>(*value);
}

DecodeResult<std::string> TransferReader::text() {
  const std::size_t start = position_;
  auto length = count();
  if (!length) return common::failure(length.error());
  std::string_view view(reinterpret_cast<const char*>(bytes_.data() + position_), *length);
  if (!common::is_valid_utf8(view)) {
    // Goes back before the length prefix, which count() has already consumed.
    position_ = start;
    return decode_failure(DecodeErrorCode::InvalidUtf8);
  }
  position_ += *length;
  return std::string(view);
}

// The listener gets start and end offsets in the reader's input, not in the result, after each
// stretch is copied. 10 MiB gives three calls, of 4, 4 and 2 MiB; an empty string gives none.
DecodeResult<std::vector<std::uint8_t>> TransferReader::byte_string(
    const std::function<void(std::size_t, std::size_t)>& copied) {
  constexpr std::size_t kStretch = std::size_t{4} << 20;
  auto length = count();
  if (!length) return common::failure(length.error());
  const std::size_t end = position_ + *length;
  // Without a listener the string is copied in one stretch.
  const std::size_t stretch = copied ? kStretch : *length;
  std::vector<std::uint8_t> out;
  out.reserve(*length);
  while (position_ < end) {
    const std::size_t to = std::min(end, position_ + stretch);
    out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
               bytes_.begin() + static_cast<std::ptrdiff_t>(to));
    if (copied) copied(position_, to);
    position_ = to;
  }
  return out;
}

DecodeResult<bool> TransferReader::option_tag() {
  if (remaining() < 1) return decode_failure(DecodeErrorCode::UnexpectedEnd);
  // Looks at the tag before stepping over it, so a bad tag is left unread.
  const std::uint8_t tag = bytes_[position_];
  if (tag > 1) return decode_failure(DecodeErrorCode::InvalidOptionTag);
  ++position_;
  return tag == 1;
}

DecodeResult<std::uint32_t> TransferReader::variant(std::uint32_t variants) {
  const std::size_t start = position_;
  auto index = unsigned_32();
  if (!index) return common::failure(index.error());
  if (*index >= variants) {
    position_ = start;
    // Carries the index and the limit along for decode_error_text.
    return common::failure(DecodeError{DecodeErrorCode::InvalidVariant, *index, variants});
  }
  return *index;
}

}  // namespace velmar::generator_host
