#include "velmar/lyrix/graph/property_map.hpp"

namespace velmar::lyrix {

PropertyMap::PropertyMap(const PropertyMap& other) : index_(other.index_) {
  entries_.reserve(other.entries_.size());
  for (const Entry& entry : other.entries_) entries_.push_back(Entry{entry.key, entry.value->clone_box()});
}

PropertyMap& PropertyMap::operator=(const PropertyMap& other) {
  if (this != &other) {
    PropertyMap copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::optional<std::size_t> PropertyMap::position(std::string_view id) const {
  if (entries_.empty()) return std::nullopt;
  const auto found = index_.find(id);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

const PropertyValue* PropertyMap::find(std::string_view id) const {
  const auto at = position(id);
  return at ? entries_[*at].value.get() : nullptr;
}

void PropertyMap::insert_boxed(std::string_view id, std::unique_ptr<PropertyValue> value) {
  if (const auto at = position(id)) {
    entries_[*at].value = std::move(value);
    return;
  }
  index_.emplace(std::string(id), static_cast<std::uint32_t>(entries_.size()));
  entries_.push_back(Entry{std::string(id), std::move(value)});
}

void PropertyMap::remove_property(std::string_view id) {
  const auto at = position(id);
  if (!at) return;
  index_.erase(index_.find(id));
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*at));
  for (std::size_t i = *at; i < entries_.size(); ++i) {
    index_.find(entries_[i].key)->second = static_cast<std::uint32_t>(i);
  }
}

bool operator==(const PropertyMap& a, const PropertyMap& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  for (const PropertyMap::Entry& entry : a.entries_) {
    const PropertyValue* other = b.find(entry.key);
    if (other == nullptr || !entry.value->eq_dyn(*other)) return false;
  }
  return true;
}

std::string PropertyMap::debug_text() const {
  std::string out = "PropertyMap { map: {";
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_text(entries_[i].key) + ": " + entries_[i].value->debug_text();
  }
  return out + "} }";
}

void copy_properties(PropertyMap& target, const PropertyMap& source) {
  if (&target == &source) return;
  for (std::size_t i = 0; i < source.size(); ++i) target.insert_boxed(source.key_at(i), source.value_at(i).clone_box());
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
