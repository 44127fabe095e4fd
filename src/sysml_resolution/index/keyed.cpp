/*
 * Hashes composite keys with keyed SipHash-1-3, so a table can be searched only with the key it
 * was filled with.
 */
#include "velmar/sysml_resolution/index/keyed.hpp"

namespace velmar::sysml_resolution::index {

std::uint64_t hash_source_key(SipKey key, std::uint8_t language, const std::array<std::uint8_t, 32>& digest) noexcept {
  common::SipHasher13 hasher(key);
  hasher.write_u64(language).write_u64(digest.size()).write(digest.data(), digest.size());
  return hasher.finish();
}

std::uint64_t hash_element_identity_key(SipKey key, const ElementIdentityKey& value) noexcept {
  common::SipHasher13 hasher(key);
  hasher.write_u32(value.document);
  // The leading 1 or 0 keeps an absent owner distinct from owner 0.
  if (value.owner) {
    hasher.write_u64(1).write_u64(*value.owner);
  } else {
    hasher.write_u64(0);
  }
  hasher.write_u32(value.name);
  return hasher.finish();
}

std::uint64_t hash_intern_key(SipKey key, std::uint8_t tag, std::span<const std::uint32_t> ids) noexcept {
  common::SipHasher13 hasher(key);
  // The tag separates equal id lists of different sorts, and the count marks where the list ends.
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
  // The byte 0xFF never occurs in valid UTF-8, so it marks the end of the text without a length.
  hasher.write(text).write_u8(0xFF);
  return hasher.finish();
}

}  // namespace velmar::sysml_resolution::index
