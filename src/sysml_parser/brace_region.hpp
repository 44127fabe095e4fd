#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmar::sysml_parser {

/// The braces of the bytes [`from`, `to`) of a text read on their own,
/// from outside quoted text and comments, as `scan_brace_nesting` reads
/// them: how many open and close, and the deepest and the lowest nesting
/// they reach (counted from `from`, where it is 0).
struct BraceRegion {
  std::uint64_t open_count = 0;
  std::uint64_t close_count = 0;
  std::int64_t deepest = 0;
  std::int64_t lowest = 0;

  friend constexpr bool operator==(const BraceRegion&, const BraceRegion&) = default;
};

/// `BraceRegion` of [`from`, `to`) of `text`; none when a quote or block
/// comment opened there is not closed before `to`.
[[nodiscard]] std::optional<BraceRegion> scan_brace_region(std::string_view text, std::size_t from,
                                                           std::size_t to) noexcept;

}  // namespace velmar::sysml_parser
