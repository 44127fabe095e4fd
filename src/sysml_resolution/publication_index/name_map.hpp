#pragma once

// The text ids of an earlier build of the same model read as a later build
// numbers them, for the tables a build takes from the one before.

#include <cstdint>
#include <optional>
#include <vector>

#include "lower/intern.hpp"

namespace velmar::sysml_resolution::index {

// The text ids of the build before as this build numbers them: a text
// typed into a name is interned where it first occurs, so the texts after
// it take other ids in the two builds. The library's texts are the same
// ids in both; a text the build before held and this one does not maps to
// none.
class NameMap {
 public:
  static constexpr lower::TextId kNone = UINT32_MAX;
  // None when the two pools do not stand on the same library texts.
  static std::optional<NameMap> of(const lower::TextPool& now, const lower::TextPool& before) {
    if (now.base_size() != before.base_size()) return std::nullopt;
    NameMap map;
    map.base_ = before.base_size();
    const std::uint32_t count = before.size() - before.base_size();
    map.now_of_.resize(count);
    // In order while the texts agree; past the first that does not, each
    // found by its text.
    bool aligned = true;
    for (std::uint32_t k = 0; k < count; ++k) {
      const lower::TextId id = map.base_ + k;
      const auto text = before.text(id);
      if (!text) return std::nullopt;
      if (aligned && id < now.size() && now.text(id) == text) {
        map.now_of_[k] = id;
        continue;
      }
      aligned = false;
      const auto found = now.find(*text);
      map.now_of_[k] = found ? *found : kNone;
    }
    return map;
  }
  [[nodiscard]] lower::TextId operator()(lower::TextId before) const noexcept {
    if (before < base_) return before;
    const std::size_t k = before - base_;
    return k < now_of_.size() ? now_of_[k] : kNone;
  }

 private:
  lower::TextId base_ = 0;
  std::vector<lower::TextId> now_of_;
};

}  // namespace velmar::sysml_resolution::index
