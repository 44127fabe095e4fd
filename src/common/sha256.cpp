/*
 * Hashes bytes with OpenSSL's one-shot EVP digest and renders bytes as lower-case hex; sha256_hex
 * chains the two, so its result is 64 characters long.
 */
#include "velmar/common/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace velmar::common {

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  return digest;
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // The high nibble comes first and leading zeros stay, so 0x0A gives "0a".
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) { return lower_hex(sha256_digest(bytes)); }

}  // namespace velmar::common
