#include "velmar/sysml_source/path_compare.hpp"

#include <algorithm>

namespace velmar::sysml_source {
namespace {

int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Walks the components of a native path text without allocating.
class ComponentCursor {
 public:
  explicit ComponentCursor(std::string_view text) : text_(text) {}

  // Next component, or false at the end.
  bool next(std::string_view& out) {
    if (pos_ == 0 && !text_.empty() && text_[0] == '/') {
      while (pos_ < text_.size() && text_[pos_] == '/') ++pos_;
      out = "/";
      return true;
    }
    while (pos_ < text_.size()) {
      while (pos_ < text_.size() && text_[pos_] == '/') ++pos_;
      const std::size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] != '/') ++pos_;
      std::string_view part = text_.substr(start, pos_ - start);
      if (part.empty() || part == ".") continue;
      out = part;
      return true;
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The component order of two texts from the byte where they first differ:
// both share every byte before it, so both split that prefix alike up to
// its last separator, and only what follows it needs walking. A text that
// starts with a separator keeps its root component; past a shared
// separator, further separators are skipped as the cursor skips them.
int compare_path_texts(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t same = 0;
  while (same < n && a[same] == b[same]) ++same;
  if (same == a.size() && same == b.size()) return 0;
  std::size_t cut = same;
  while (cut > 0 && a[cut - 1] != '/') --cut;
  if (cut > 0) {
    a.remove_prefix(cut);
    b.remove_prefix(cut);
    while (!a.empty() && a.front() == '/') a.remove_prefix(1);
    while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  }
  ComponentCursor ca(a);
  ComponentCursor cb(b);
  std::string_view pa;
  std::string_view pb;
  while (true) {
    const bool ha = ca.next(pa);
    const bool hb = cb.next(pb);
    if (!ha || !hb) {
      if (ha == hb) return 0;
      return ha ? 1 : -1;
    }
    if (const int c = compare_bytes(pa, pb); c != 0) return c;
  }
}

}  // namespace

std::vector<std::string_view> path_components(const std::filesystem::path& path) {
  std::vector<std::string_view> parts;
  ComponentCursor cursor(path.native());
  std::string_view part;
  while (cursor.next(part)) parts.push_back(part);
  return parts;
}

int compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare_path_texts(a.native(), b.native());
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) { return compare_paths(a, b) == 0; }

bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) { return compare_paths(a, b) < 0; }

bool path_within(const std::filesystem::path& path, const std::filesystem::path& base) {
  ComponentCursor cp(path.native());
  ComponentCursor cb(base.native());
  std::string_view pp;
  std::string_view pb;
  while (cb.next(pb)) {
    if (!cp.next(pp) || pp != pb) return false;
  }
  return true;
}

void sort_paths(std::vector<std::filesystem::path>& paths) {
  if (paths.size() <= 20) {
    for (std::size_t i = 1; i < paths.size(); ++i) {
      std::size_t j = i;
      while (j > 0 && path_less(paths[i], paths[j - 1])) --j;
      if (j != i) std::rotate(paths.begin() + static_cast<std::ptrdiff_t>(j), paths.begin() + static_cast<std::ptrdiff_t>(i),
                              paths.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    return;
  }
  std::stable_sort(paths.begin(), paths.end(), PathLess{});
}

}  // namespace velmar::sysml_source
