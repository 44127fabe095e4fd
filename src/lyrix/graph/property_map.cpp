#include "velmar/lyrix/graph/property_map.hpp"

namespace velmar::lyrix {

void PropertyMap::Entry::take(const Entry& other) {
  key = other.key;
  type = other.type;
  storage_ = other.storage_;
  if (storage_ != Storage::boxed) {
    other.local_value()->copy_into(local_);
  } else {
    boxed_ = other.boxed_->clone_box().release();
  }
}

PropertyMap::Entry::Entry(const Entry& other) { take(other); }

void PropertyMap::Entry::steal_value(Entry& other) noexcept {
  if (storage_ != Storage::boxed) {
    // The moved-from value stays behind in `other`, which destroys it.
    other.local_value()->move_into(local_);
  } else {
    boxed_ = other.boxed_;
    // The moved-from entry keeps nothing to delete: a null box.
    other.boxed_ = nullptr;
  }
}

PropertyMap::Entry::Entry(Entry&& other) noexcept : key(other.key), storage_(other.storage_), type(other.type) {
  steal_value(other);
}

PropertyMap::Entry& PropertyMap::Entry::operator=(const Entry& other) {
  if (this != &other) {
    Entry copy(other);
    *this = std::move(copy);
  }
  return *this;
}

PropertyMap::Entry& PropertyMap::Entry::operator=(Entry&& other) noexcept {
  if (this == &other) return *this;
  release();
  key = other.key;
  type = other.type;
  storage_ = other.storage_;
  steal_value(other);
  return *this;
}

PropertyMap::PropertyMap(const PropertyMap& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

PropertyMap& PropertyMap::operator=(const PropertyMap& other) {
  if (this != &other) {
    PropertyMap copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::optional<std::size_t> PropertyMap::position(PropertyKey key) const {
  const Entry* found = entry(key);
  if (found == nullptr) return std::nullopt;
  return static_cast<std::size_t>(found - entries_.data());
}

const PropertyValue* PropertyMap::find(std::string_view id) const {
  if (entries_.empty()) return nullptr;
  const auto key = find_property_key(id);
  if (!key) return nullptr;
  const Entry* found = entry(*key);
  return found == nullptr ? nullptr : &found->value();
}

void PropertyMap::store(Entry&& value) {
  if (const auto at = position(value.key)) {
    entries_[*at] = std::move(value);
    return;
  }
  // Most maps hold one entry, and most of the others two to four: a
  // second entry makes room for four at once, so such a map moves its
  // entries once instead of twice.
  if (entries_.size() == 1 && entries_.capacity() == 1) entries_.reserve(4);
  entries_.push_back(std::move(value));
  if (index_) {
    index_->emplace(entries_.back().key.value, static_cast<std::uint32_t>(entries_.size() - 1));
  } else if (entries_.size() >= indexed_from) {
    rebuild_index();
  }
}

void PropertyMap::rebuild_index() {
  index_.reset();
  if (entries_.size() < indexed_from) return;
  index_ = std::make_unique<Index>();
  index_->reserve(entries_.size() * 2);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    index_->emplace(entries_[i].key.value, static_cast<std::uint32_t>(i));
  }
}

template <typename T>
bool PropertyMap::store_in_place(PropertyKey key, const PropertyValue& value) {
  static_assert(stored_locally<T>);
  const T* typed = value.as<T>();
  if (typed == nullptr) return false;
  store(Entry(key, *typed));
  return true;
}

// Values read from texts (the JSON import's options) arrive boxed. The
// small types most options have move into their entry, as a typed write
// would put them: the map then keeps no block of its own for them, a copy
// of the map makes none, and freeing a large graph visits fewer blocks.
void PropertyMap::insert_boxed(std::string_view id, std::unique_ptr<PropertyValue> value) {
  const PropertyKey key = intern_property_key(id);
  if (store_in_place<double>(key, *value) || store_in_place<KVector>(key, *value) ||
      store_in_place<bool>(key, *value) || store_in_place<std::int32_t>(key, *value)) {
    return;
  }
  store(Entry(key, std::move(value)));
}

void PropertyMap::remove_key(PropertyKey key) {
  const auto at = position(key);
  if (!at) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
  if (index_) rebuild_index();
}

void PropertyMap::remove_property(std::string_view id) {
  if (const auto key = find_property_key(id)) remove_key(*key);
}

bool operator==(const PropertyMap& a, const PropertyMap& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  for (const PropertyMap::Entry& entry : a.entries_) {
    const PropertyMap::Entry* other = b.entry(entry.key);
    if (other == nullptr || !entry.value().eq_dyn(other->value())) return false;
  }
  return true;
}

std::string PropertyMap::debug_text() const {
  std::string out = "PropertyMap { map: {";
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_text(key_at(i)) + ": " + entries_[i].value().debug_text();
  }
  return out + "} }";
}

void copy_properties(PropertyMap& target, const PropertyMap& source) {
  if (&target == &source) return;
  for (const PropertyMap::Entry& entry : source.entries_) target.store(PropertyMap::Entry(entry));
}

std::vector<PropertyEntry> copy_property_entries(const PropertyMap& map) {
  std::vector<PropertyEntry> entries;
  entries.reserve(map.size());
  for (std::size_t i = 0; i < map.size(); ++i) entries.push_back(PropertyEntry{map.key_at(i), map.value_at(i).clone_box()});
  return entries;
}

std::vector<std::string> property_entry_texts(const PropertyMap& map) {
  std::vector<std::string> texts;
  texts.reserve(map.size());
  for (std::size_t i = 0; i < map.size(); ++i) texts.push_back(map.key_at(i) + "=" + map.value_at(i).to_text());
  return texts;
}

std::string ValueTraits<IndividualSpacings>::text(const IndividualSpacings& value) {
  std::string out = "IndividualSpacings(";
  const PropertyMap& map = value.properties;
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (i > 0) out += ", ";
    out += map.key_at(i) + "=" + map.value_at(i).to_text();
  }
  return out + ")";
}

}  // namespace velmar::lyrix
