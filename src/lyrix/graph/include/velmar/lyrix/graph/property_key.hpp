#pragma once

// `PropertyKey`: a property id interned as a small integer, so maps compare
// keys as integers and never hash or copy key texts. Keys are handed out in
// the order ids are first seen and never change for the rest of the run;
// they are only compared, never walked in key order, so the order in which
// threads first intern does not show anywhere.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::lyrix {

struct PropertyKey {
  std::uint32_t value = 0;

  friend constexpr auto operator<=>(PropertyKey, PropertyKey) = default;
};

// The key of the id, interning it on first sight. Thread-safe.
PropertyKey intern_property_key(std::string_view id);

// The key of the id when it was interned before; none otherwise (then no
// map holds it).
std::optional<PropertyKey> find_property_key(std::string_view id);

// The id of an interned key; the text lives for the rest of the run.
const std::string& property_key_text(PropertyKey key);

}  // namespace velmar::lyrix
