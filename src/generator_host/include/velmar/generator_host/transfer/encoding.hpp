#pragma once

// The transfer encoding's primitives: an appending writer and a cursor
// reader over one byte slice. The format has no tags and no field names:
// unsigned integers are LEB128 (7 bits a byte, low group first), signed
// 64-bit integers zigzag-mapped first, texts and byte strings their length
// then their bytes, optional values a 0/1 byte then the value, lists their
// count then their items, variants their index then their fields.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"

namespace velmar::generator_host {

/// Why bytes did not decode. The numbers of the first four are the codes
/// generator authors see beside their texts.
enum class DecodeErrorCode : std::uint8_t {
  UnexpectedEnd = 4,
  InvalidInteger = 5,
  InvalidUtf8 = 8,
  InvalidOptionTag = 9,
  InvalidVariant = 10,
};
static_assert(static_cast<int>(DecodeErrorCode::UnexpectedEnd) == 4);
static_assert(static_cast<int>(DecodeErrorCode::InvalidInteger) == 5);
static_assert(static_cast<int>(DecodeErrorCode::InvalidUtf8) == 8);
static_assert(static_cast<int>(DecodeErrorCode::InvalidOptionTag) == 9);

struct DecodeError {
  DecodeErrorCode code = DecodeErrorCode::UnexpectedEnd;
  /// For InvalidVariant: the index read and the number of variants.
  std::uint64_t index = 0;
  std::uint64_t variants = 0;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

/// "Hit the end of buffer, expected more data", "variable-length integer
/// did not terminate within its width", "Tried to parse invalid utf-8",
/// "Found an Option discriminant that wasn't 0 or 1", "invalid variant
/// index N, expected below M".
[[nodiscard]] std::string decode_error_text(const DecodeError& error);

template <typename T>
using DecodeResult = common::Result<T, DecodeError>;

/// Appends encoded values to one growing buffer. Writing cannot fail.
class TransferWriter {
 public:
  void byte(std::uint8_t value) { bytes_.push_back(value); }
  void boolean(bool value) { bytes_.push_back(value ? 1 : 0); }
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void real(double value);
  void text(std::string_view value);
  void byte_string(std::span<const std::uint8_t> value);
  /// The tag of an optional value: 0x00 absent, 0x01 present (the value
  /// follows).
  void option_tag(bool present) { bytes_.push_back(present ? 1 : 0); }
  void count(std::size_t value) { unsigned_integer(value); }
  void variant(std::uint32_t index) { unsigned_integer(index); }

  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const& noexcept { return bytes_; }
  [[nodiscard]] std::vector<std::uint8_t> take() && noexcept { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

/// Reads encoded values from the front of a slice; every read checks the
/// bytes left first, so no read passes the slice's end. A failed read
/// leaves the cursor where the value began.
class TransferReader {
 public:
  explicit TransferReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  [[nodiscard]] DecodeResult<std::uint8_t> byte();
  [[nodiscard]] DecodeResult<bool> boolean();
  /// At most 10 bytes, the tenth 0 or 1.
  [[nodiscard]] DecodeResult<std::uint64_t> unsigned_64();
  /// At most 5 bytes, the fifth at most 15.
  [[nodiscard]] DecodeResult<std::uint32_t> unsigned_32();
  [[nodiscard]] DecodeResult<std::int64_t> signed_64();
  [[nodiscard]] DecodeResult<double> real();
  [[nodiscard]] DecodeResult<std::string> text();
  /// With `copied`, the string is copied a few MiB at a time and
  /// `copied(from, to)` told each stretch of the slice once it is copied (so
  /// a caller can give the pages of a large string back while the copy
  /// grows).
  [[nodiscard]] DecodeResult<std::vector<std::uint8_t>> byte_string(
      const std::function<void(std::size_t from, std::size_t to)>& copied = {});
  /// The tag of an optional value: false absent, true present.
  [[nodiscard]] DecodeResult<bool> option_tag();
  /// A list's count or a byte string's length, refused (unexpected end)
  /// when fewer bytes are left than items, since every item takes at least
  /// one byte: a count never makes the reader reserve more than the slice.
  [[nodiscard]] DecodeResult<std::size_t> count();
  /// A variant index (32-bit) below `variants`.
  [[nodiscard]] DecodeResult<std::uint32_t> variant(std::uint32_t variants);

  [[nodiscard]] std::size_t position() const noexcept { return position_; }
  [[nodiscard]] std::size_t remaining() const noexcept { return bytes_.size() - position_; }
  [[nodiscard]] bool at_end() const noexcept { return position_ == bytes_.size(); }

 private:
  [[nodiscard]] DecodeResult<std::uint64_t> leb128(unsigned max_bytes, std::uint8_t max_last);

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

/// The encoding of one unsigned integer, of one signed 64-bit integer
/// (zigzag) and of one text, as whole buffers (for tests and sizes).
[[nodiscard]] std::vector<std::uint8_t> encode_unsigned(std::uint64_t value);
[[nodiscard]] std::uint64_t zigzag(std::int64_t value) noexcept;
[[nodiscard]] std::int64_t unzigzag(std::uint64_t value) noexcept;

}  // namespace velmar::generator_host
