#pragma once

// Small text helpers of the workspace module.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmar::workspace {

// The next code point of UTF-8 text at `pos` (advanced past it); an invalid
// byte gives U+FFFD and advances by one.
std::uint32_t next_code_point(std::string_view text, std::size_t& pos);
std::u32string decode_utf8_lossy(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);
// A path's text relative to `base` (component-wise; `path` must lie inside
// it), with "/" between components, lossy UTF-8 and "\" turned into "/".
// Nothing when a remaining component is not a plain name.
bool relative_candidate(const std::filesystem::path& path, const std::filesystem::path& base, std::string& out);

}  // namespace velmar::workspace
