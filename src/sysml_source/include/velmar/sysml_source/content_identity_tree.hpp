#pragma once

// The content identity of a text kept with the digests of its chunks and of
// the aligned subtrees above them, so that the identity of the next text an
// editor makes (one change away) hashes again only what the change reached:
// the chunks that hold the text's length (the first) and those from the
// change on, and the subtrees over them. The value is the content identity
// (`source_content_identity`), whatever the text before was.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_source {

/// The chaining values of one text's stream (the identity's domain and
/// length, then the text): per level, lowest first, those of the aligned
/// subtrees of 2^level whole chunks, the last chunk left out (it is the
/// only one that may be short). Immutable once made; copies share it.
class ContentIdentityTree {
 public:
  using Value = std::array<std::uint8_t, 32>;

  [[nodiscard]] const ContentDigest& digest() const noexcept { return digest_; }
  /// The bytes of the text it was made for.
  [[nodiscard]] std::uint64_t text_size() const noexcept { return text_size_; }
  [[nodiscard]] const std::vector<std::vector<Value>>& levels() const noexcept { return levels_; }

 private:
  friend std::shared_ptr<const ContentIdentityTree> content_identity_tree(
      std::string_view text, const ContentIdentityTree* before, std::uint64_t prefix);

  ContentDigest digest_;
  std::uint64_t text_size_ = 0;
  std::vector<std::vector<Value>> levels_;
};

using SharedContentIdentityTree = std::shared_ptr<const ContentIdentityTree>;

/// The tree of `text`, its digest `source_content_identity(text)`. With
/// `before`, the tree of a text whose first `prefix` bytes are `text`'s,
/// the subtrees that lie wholly in those bytes (but the first chunk's) are
/// taken from it instead of hashed again.
[[nodiscard]] SharedContentIdentityTree content_identity_tree(std::string_view text,
                                                              const ContentIdentityTree* before = nullptr,
                                                              std::uint64_t prefix = 0);

}  // namespace velmar::sysml_source
