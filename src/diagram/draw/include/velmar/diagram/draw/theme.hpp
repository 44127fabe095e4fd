#pragma once

// The two colour schemes of a drawing. Every renderer names its colours by
// field; the light and dark records are constant data shared by every
// drawing. Port families are coloured from a list of twelve per scheme.

#include <cstddef>
#include <string_view>

namespace velmar::diagram {

struct Theme {
  std::string_view background;
  std::string_view header_fill;
  std::string_view surface;
  std::string_view stroke;
  std::string_view text;
  std::string_view muted_text;
  std::string_view badge_stroke;
  std::string_view selection_stroke;  // the border of a selected node
  std::string_view disclosure_fill;
  std::string_view disclosure_stroke;
  std::string_view disclosure_glyph;
  std::string_view hover_fill;
  std::string_view focus_stroke;
  std::string_view badge_fill;
  std::string_view badge_text;
  std::string_view edge_stroke;
  std::string_view lane_stroke;
  std::string_view scheme;  // "light" or "dark"
};

inline constexpr Theme LIGHT_THEME{"#f6f7f9", "#eef0f4", "#ffffff", "#374151", "#111827", "#6b7280",
                                   "#d1d5db", "#d97706", "#ffffff", "#6b7280", "#374151", "#e5e7eb",
                                   "#2563eb", "#e5e7eb", "#374151", "#374151", "#9ca3af", "light"};
inline constexpr Theme DARK_THEME{"#1a1a1a", "#2c2c2c", "#232323", "#d4d4d4", "#e5e5e5", "#a3a3a3",
                                  "#525252", "#fbbf24", "#232323", "#a3a3a3", "#e5e5e5", "#3f3f3f",
                                  "#60a5fa", "#3a3a3a", "#e5e5e5", "#d4d4d4", "#737373", "dark"};

// "dark" in any letter case (exactly four bytes) gives the dark theme;
// every other name, the empty one included, the light theme.
[[nodiscard]] const Theme& theme_for_scheme(std::string_view name) noexcept;

// The colour of port family `family` (0-based): entry family mod 12 of the
// scheme's list ("dark" compared byte for byte).
[[nodiscard]] std::string_view port_family_colour(const Theme& theme, std::size_t family) noexcept;

}  // namespace velmar::diagram
