#pragma once

// The keys of the model's hash tables and the fields each feeds to the
// table's keyed hash (SipHash-1-3 under the table's own random key). The
// same fields decide equality. Tables only find records through these
// hashes; no output of the model depends on the order of a table.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "velmar/common/siphash.hpp"

namespace velmar::sysml_resolution::index {

using common::SipKey;

/// Source key (the lowering store): the language byte widened to 64 bits,
/// the length 32 as a 64-bit value, the 32 digest bytes.
[[nodiscard]] std::uint64_t hash_source_key(SipKey key, std::uint8_t language,
                                            const std::array<std::uint8_t, 32>& digest) noexcept;

/// Element identity key: the document (4 bytes); 1 and the owner identity
/// (8 bytes) when an owner identity is present, else 0 alone (as 8 bytes);
/// the name id (4 bytes).
struct ElementIdentityKey {
  std::uint32_t document = 0;
  std::optional<std::uint64_t> owner;
  std::uint32_t name = 0;
  friend constexpr bool operator==(const ElementIdentityKey&, const ElementIdentityKey&) = default;
};
[[nodiscard]] std::uint64_t hash_element_identity_key(SipKey key, const ElementIdentityKey& value) noexcept;

/// Intern key: the tag byte, the list length as a 64-bit value, each id.
[[nodiscard]] std::uint64_t hash_intern_key(SipKey key, std::uint8_t tag, std::span<const std::uint32_t> ids) noexcept;

/// Id list key: the list length as a 64-bit value, each id.
[[nodiscard]] std::uint64_t hash_id_list_key(SipKey key, std::span<const std::uint32_t> ids) noexcept;

/// Text key: the text's bytes, then the byte 0xFF (which no UTF-8 text
/// holds, so a text never collides with a prefix of itself plus more).
[[nodiscard]] std::uint64_t hash_text_key(SipKey key, std::string_view text) noexcept;

/// The hasher functor of a standard map keyed by `ElementIdentityKey`.
struct ElementIdentityKeyHash {
  SipKey key = common::random_sip_key();
  std::size_t operator()(const ElementIdentityKey& value) const noexcept {
    return hash_element_identity_key(key, value);
  }
};

}  // namespace velmar::sysml_resolution::index
