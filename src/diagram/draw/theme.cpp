/*
 * Selects the light or dark theme by scheme name, and a port colour from the palette matching a
 * theme's scheme.
 */
#include "velmar/diagram/draw/theme.hpp"

#include <array>

#include "velmar/common/unicode_case.hpp"

namespace velmar::diagram {

namespace {

constexpr std::array<std::string_view, 12> kLightPortFamilyColours = {
    "#1d4ed8", "#b45309", "#0f766e", "#7e22ce", "#be123c", "#4d7c0f",
    "#0e7490", "#c2410c", "#a21caf", "#854d0e", "#4338ca", "#be185d"};
constexpr std::array<std::string_view, 12> kDarkPortFamilyColours = {
    "#60a5fa", "#fbbf24", "#5eead4", "#c084fc", "#fb7185", "#a3e635",
    "#67e8f9", "#fb923c", "#f0abfc", "#d6b38a", "#a5b4fc", "#f9a8d4"};

}  // namespace

// Any name other than "dark", compared without regard to ASCII case, gives the light theme.
const Theme& theme_for_scheme(std::string_view name) noexcept {
  return common::equals_ignoring_ascii_case(name, "dark") ? DARK_THEME : LIGHT_THEME;
}

std::string_view port_family_colour(const Theme& theme, std::size_t family) noexcept {
  const auto& colours = theme.scheme == "dark" ? kDarkPortFamilyColours : kLightPortFamilyColours;
  // Families beyond the palette wrap round: with twelve colours, family 14 repeats the colour of
  // family 2.
  return colours[family % colours.size()];
}

}  // namespace velmar::diagram
