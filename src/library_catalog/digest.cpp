/*
 * Computes SHA-256 through OpenSSL's one-shot EVP_Digest, as raw bytes or as hexadecimal text.
 */
#include "digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "velmar/library_catalog/meta.hpp"

namespace velmar::library_catalog {

std::array<std::uint8_t, 32> sha256_digest(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  // A failure throws, so that the zero-filled array is never returned as a digest.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  return digest;
}

std::string sha256_hex(std::string_view bytes) { return to_lower_hex(sha256_digest(bytes)); }

}  // namespace velmar::library_catalog
