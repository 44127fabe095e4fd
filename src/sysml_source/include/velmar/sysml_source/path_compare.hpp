#pragma once

// Paths compared component by component, each component as raw bytes.
// Repeated separators and "." components do not make two paths different;
// ".." is kept as a component (callers canonicalise first where it matters).

#include <filesystem>
#include <string_view>
#include <vector>

namespace velmar::sysml_source {

// The components of a path: "/" for the root of an absolute path, then every
// name (empty and "." components dropped).
std::vector<std::string_view> path_components(const std::filesystem::path& path);

// Three-way component-wise comparison: negative, zero or positive.
int compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// Strict weak order for sorting.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `base`'s components are a leading part of `path`'s (a directory
// lies inside itself).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& base);

struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const { return path_less(a, b); }
};

// Stable sort by component order: insertion sort for up to 20 entries,
// merge sort above.
void sort_paths(std::vector<std::filesystem::path>& paths);

}  // namespace velmar::sysml_source
