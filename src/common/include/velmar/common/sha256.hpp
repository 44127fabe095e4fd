#pragma once

// SHA-256 of a byte string, and its digest as 64 lower-case hexadecimal
// digits: KPAR checksums, materialisation stamps and generator handles.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmar::common {

[[nodiscard]] std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes);
/// The digest of `bytes` as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);
/// Each byte as two lower-case hexadecimal digits, zero-padded.
[[nodiscard]] std::string lower_hex(std::span<const std::uint8_t> bytes);

}  // namespace velmar::common
