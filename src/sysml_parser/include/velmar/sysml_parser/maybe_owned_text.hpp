#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace velmar::sysml_parser {

/// A text that is either a view of the document (nothing had to change) or
/// a string of its own (an escape was resolved).
class MaybeOwnedText {
 public:
  MaybeOwnedText() = default;
  explicit MaybeOwnedText(std::string_view view) : view_(view) {}
  explicit MaybeOwnedText(std::string owned) : owned_(std::move(owned)), is_owned_(true) {}

  [[nodiscard]] std::string_view view() const noexcept { return is_owned_ ? std::string_view(owned_) : view_; }
  [[nodiscard]] bool is_owned() const noexcept { return is_owned_; }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  friend bool operator==(const MaybeOwnedText& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  std::string_view view_;
  std::string owned_;
  bool is_owned_ = false;
};

}  // namespace velmar::sysml_parser
