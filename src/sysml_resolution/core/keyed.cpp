/*
 * Each function starts a fresh hasher from the caller's key, feeds it one key's fields in a fixed
 * order and returns the finished 64-bit value. Nothing is kept between calls, so a table must pass
 * the same key for every hash it compares.
 */
#include "core/keyed.hpp"

namespace velmar::sysml_resolution::index {

std::uint64_t hash_source_key(SipKey key, std::uint8_t language, const std::array<std::uint8_t, 32>& digest) noexcept {
  common::SipHasher13 hasher(key);
  hasher.write_u64(language).write_u64(digest.size()).write(digest.data(), digest.size());
  return hasher.finish();
}

std::uint64_t hash_element_identity_key(SipKey key, const ElementIdentityKey& value) noexcept {
  // The fields' little-endian bytes, laid out as their writes one by one
  // would stream them, hashed in one write (a key per element of a build).
  unsigned char bytes[4 + 8 + 8 + 4];
  std::size_t size = 0;
  const auto put = [&](std::uint64_t field, int width) {
    // Lowest byte first on any host: 0x0102 at width 4 becomes 02 01 00 00.
    for (int i = 0; i < width; ++i) bytes[size++] = static_cast<unsigned char>(field >> (8 * i));
  };
  put(value.document, 4);
  put(value.owner ? 1 : 0, 8);
  // An absent owner and owner 0 stay distinct: 16 bytes in all against 24.
  if (value.owner) put(*value.owner, 8);
  put(value.name, 4);
  // Without an owner the buffer's last 8 bytes are unwritten, so only `size` bytes may be hashed.
  return common::SipHasher13(key).write(bytes, size).finish();
}

std::uint64_t hash_intern_key(SipKey key, std::uint8_t tag, std::span<const std::uint32_t> ids) noexcept {
  common::SipHasher13 hasher(key);
  hasher.write_u8(tag).write_u64(ids.size());
  for (const std::uint32_t id : ids) hasher.write_u32(id);
  return hasher.finish();
}

std::uint64_t hash_id_list_key(SipKey key, std::span<const std::uint32_t> ids) noexcept {
  common::SipHasher13 hasher(key);
  hasher.write_u64(ids.size());
  for (const std::uint32_t id : ids) hasher.write_u32(id);
  return hasher.finish();
}

std::uint64_t hash_text_key(SipKey key, std::string_view text) noexcept {
  common::SipHasher13 hasher(key);
  hasher.write(text).write_u8(0xFF);
  return hasher.finish();
}

}  // namespace velmar::sysml_resolution::index
