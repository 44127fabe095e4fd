#include "velmar/lyrix/graph/property_key.hpp"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace velmar::lyrix {

namespace {

// Ids are few (the registered options and the internal keys, plus what a
// caller names ad hoc), so one table for the whole run is enough.
class KeyTable {
 public:
  std::optional<PropertyKey> find(std::string_view id) const {
    std::shared_lock lock(mutex_);
    const auto found = by_text_.find(id);
    if (found == by_text_.end()) return std::nullopt;
    return PropertyKey{found->second};
  }

  PropertyKey intern(std::string_view id) {
    if (const auto known = find(id)) return *known;
    std::unique_lock lock(mutex_);
    const auto found = by_text_.find(id);
    if (found != by_text_.end()) return PropertyKey{found->second};
    const auto key = static_cast<std::uint32_t>(texts_.size());
    // A deque never moves its elements, so the views in the index and the
    // references handed out stay valid.
    const std::string& text = texts_.emplace_back(id);
    by_text_.emplace(std::string_view(text), key);
    return PropertyKey{key};
  }

  const std::string& text(PropertyKey key) const {
    std::shared_lock lock(mutex_);
    return texts_[key.value];
  }

 private:
  mutable std::shared_mutex mutex_;
  std::deque<std::string> texts_;
  // Only looked up, never walked.
  std::unordered_map<std::string_view, std::uint32_t> by_text_;
};

KeyTable& key_table() {
  static KeyTable table;
  return table;
}

}  // namespace

PropertyKey intern_property_key(std::string_view id) { return key_table().intern(id); }

std::optional<PropertyKey> find_property_key(std::string_view id) { return key_table().find(id); }

const std::string& property_key_text(PropertyKey key) { return key_table().text(key); }

}  // namespace velmar::lyrix
