#pragma once

// An immutable text that its copies share: copying one costs a reference
// count, not the text, and its hash is worked out once. It compares,
// orders and converts as the text it holds, so a record field may hold one
// where it held a std::string. Records that repeat one text many times
// (a document URI on every reference into that document) make it once and
// copy it; two copies of one made text are equal without reading it.

#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace velmar::common {

class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text)  // NOLINT(google-explicit-constructor): stands where a string stood
      : block_(text.empty() ? nullptr : std::make_shared<const Block>(std::move(text))) {}
  SharedText(std::string_view text) : SharedText(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  SharedText(const char* text) : SharedText(std::string(text)) {}       // NOLINT(google-explicit-constructor)

  [[nodiscard]] const std::string& str() const noexcept { return block_ ? block_->text : empty_text(); }
  operator const std::string&() const noexcept { return str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const noexcept { return str(); }    // NOLINT(google-explicit-constructor)
  [[nodiscard]] std::string_view view() const noexcept { return str(); }

  [[nodiscard]] bool empty() const noexcept { return block_ == nullptr; }
  [[nodiscard]] std::size_t size() const noexcept { return str().size(); }
  [[nodiscard]] const char* data() const noexcept { return str().data(); }
  [[nodiscard]] const char* c_str() const noexcept { return str().c_str(); }
  [[nodiscard]] std::string::const_iterator begin() const noexcept { return str().begin(); }
  [[nodiscard]] std::string::const_iterator end() const noexcept { return str().end(); }

  /// The hash of the text (std::hash of a string view of it), kept.
  [[nodiscard]] std::size_t hash() const noexcept { return block_ ? block_->hash : std::hash<std::string_view>{}({}); }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.block_ == b.block_ || (a.block_ && b.block_ && a.block_->hash == b.block_->hash && a.str() == b.str());
  }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) noexcept { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
    if (a.block_ == b.block_) return std::strong_ordering::equal;
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept { return a.view() <=> b; }

  friend std::string operator+(const SharedText& a, std::string_view b) {
    std::string out = a.str();
    out += b;
    return out;
  }
  friend std::string operator+(std::string_view a, const SharedText& b) {
    std::string out(a);
    out += b.view();
    return out;
  }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

 private:
  struct Block {
    explicit Block(std::string t) : text(std::move(t)), hash(std::hash<std::string_view>{}(text)) {}
    std::string text;
    std::size_t hash;
  };
  static const std::string& empty_text() noexcept {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const Block> block_;
};

}  // namespace velmar::common

template <>
struct std::hash<velmar::common::SharedText> {
  std::size_t operator()(const velmar::common::SharedText& text) const noexcept { return text.hash(); }
};
