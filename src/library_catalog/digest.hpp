#pragma once

// SHA-256, the digest of KPAR checksums and materialisation stamps.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar::library_catalog {

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace velmar::library_catalog
