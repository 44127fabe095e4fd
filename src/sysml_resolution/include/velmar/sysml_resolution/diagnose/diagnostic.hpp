#pragma once

// One finding of a build as a publication keeps it: self-contained (it
// names its document by URI and refers to no table), with an editor range
// (0-based lines, UTF-16 characters), its code, severity, message and
// related locations. Parse findings and model findings share the record;
// `semantic` tells them apart. A finding's URI and message are shared
// texts: a document's findings hold one copy of its URI, and a catalogue
// message is held by reference, not copied into every finding. A document
// can hold a finding for every level of an expression nested a hundred
// thousand deep, so the record is kept small: its authored target and its
// related locations, which most findings lack, take one word or two.

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/sysml_resolution/diagnose/catalog.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::diagnose {

using syntax::TextRange;

/// An immutable text, cheap to copy: a short text held in place, a text of
/// static storage held by reference (a catalogue message), or a text of
/// its own in one block that every copy shares. It reads as a
/// `std::string_view`; a text held in place moves with its holder, as a
/// short `std::string` does.
class SharedText {
 public:
  /// The longest text held in place.
  static constexpr std::size_t kInPlace = 14;

  SharedText() noexcept = default;
  /// `text`, held in place when short, else copied into a block of its own.
  SharedText(std::string_view text);  // NOLINT(google-explicit-constructor)
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}  // NOLINT
  SharedText(const char* text) : SharedText(std::string_view(text)) {}  // NOLINT
  /// `text`, of static storage, held by reference: nothing is copied.
  [[nodiscard]] static SharedText of_static(std::string_view text) {
    SharedText out;
    out.set_far(text.data(), checked_size(text.size()), kStatic);
    return out;
  }
  SharedText(const SharedText& other) noexcept : bytes_(other.bytes_) { retain(); }
  SharedText(SharedText&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = {}; }
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText copy(other);
    swap(copy);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    SharedText taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~SharedText() { release(); }

  [[nodiscard]] const char* data() const noexcept {
    if (mode() == kNear) return bytes_.data();
    const char* far = nullptr;
    std::memcpy(&far, bytes_.data(), sizeof far);
    return far;
  }
  [[nodiscard]] std::size_t size() const noexcept {
    if (mode() == kNear) return static_cast<unsigned char>(bytes_[kSizeByte]);
    std::uint32_t size = 0;
    std::memcpy(&size, bytes_.data() + sizeof(const char*), sizeof size);
    return size;
  }
  [[nodiscard]] std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  void swap(SharedText& other) noexcept { std::swap(bytes_, other.bytes_); }
  /// Whether this is the "no text" marker `OptionalText` holds for none.
  [[nodiscard]] bool is_absent() const noexcept { return mode() == kAbsent; }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) noexcept { return a.view() == std::string_view(b); }
  friend auto operator<=>(const SharedText& a, const SharedText& b) noexcept { return a.view() <=> b.view(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

 private:
  // The last byte tells how the text is held. Held elsewhere, the first
  // bytes are its address and its size follows; held in place, the first
  // bytes are the text and its size is the byte before the last.
  static constexpr unsigned char kStatic = 0;
  static constexpr unsigned char kOwned = 1;
  static constexpr unsigned char kNear = 2;
  /// No text at all (an `OptionalText` without one): reads as empty, holds
  /// nothing.
  static constexpr unsigned char kAbsent = 3;
  friend class OptionalText;
  [[nodiscard]] static SharedText absent() noexcept {
    SharedText out;
    out.bytes_[kModeByte] = static_cast<char>(kAbsent);
    return out;
  }
  static constexpr std::size_t kSizeByte = 14;
  static constexpr std::size_t kModeByte = 15;

  [[nodiscard]] unsigned char mode() const noexcept { return static_cast<unsigned char>(bytes_[kModeByte]); }
  void set_far(const char* data, std::uint32_t size, unsigned char mode) noexcept {
    std::memcpy(bytes_.data(), &data, sizeof data);
    std::memcpy(bytes_.data() + sizeof data, &size, sizeof size);
    bytes_[kModeByte] = static_cast<char>(mode);
  }
  /// `size` as the stored width; `std::length_error` past it.
  static std::uint32_t checked_size(std::size_t size);
  void retain() const noexcept;
  void release() noexcept;

  alignas(sizeof(const char*)) std::array<char, 16> bytes_{};
};
static_assert(sizeof(SharedText) == 16);

/// The code of a finding: one of the fixed tags 1 to 178, or the free-text
/// variant (tag 0) that carries its own code text and category byte (parse
/// findings: their parser code, or "parse_error").
class DiagnosticCode {
 public:
  DiagnosticCode() = default;
  DiagnosticCode(DiagnosticTag tag) noexcept : tag_(tag), category_(diagnostic_tag_category(tag)) {}  // NOLINT
  /// The free-text variant.
  DiagnosticCode(SharedText text, std::uint8_t category) : category_(category), text_(std::move(text)) {}
  [[nodiscard]] DiagnosticTag tag() const noexcept { return tag_; }
  [[nodiscard]] bool is_free_text() const noexcept { return tag_ == DiagnosticTag::FreeText; }
  /// The code text: the fixed code's, or the free text.
  [[nodiscard]] std::string_view text() const noexcept {
    return is_free_text() ? text_.view() : diagnostic_tag_text(tag_);
  }
  [[nodiscard]] std::uint8_t category() const noexcept { return category_; }
  friend bool operator==(const DiagnosticCode&, const DiagnosticCode&) = default;

 private:
  DiagnosticTag tag_ = DiagnosticTag::FreeText;
  std::uint8_t category_ = 0;
  SharedText text_;
};

/// The text clients show for a code.
[[nodiscard]] inline std::string_view diagnostic_code_str(const DiagnosticCode& code) noexcept { return code.text(); }
/// The category byte of a code.
[[nodiscard]] inline std::uint8_t diagnostic_code_category(const DiagnosticCode& code) noexcept {
  return code.category();
}
/// The default message of a code's tag ("The parser reported an error
/// here." for the free-text variant).
[[nodiscard]] inline std::string_view diagnostic_code_default_message(const DiagnosticCode& code) noexcept {
  return diagnostic_tag_default_message(code.tag());
}

/// A `SharedText` or none, in the room of one: none is a mark in the
/// text's own mode byte, not a flag beside it. Reads as
/// `std::optional<SharedText>` does.
class OptionalText {
 public:
  OptionalText() noexcept : text_(SharedText::absent()) {}
  OptionalText(std::nullopt_t) noexcept : OptionalText() {}  // NOLINT(google-explicit-constructor)
  OptionalText(SharedText text) noexcept : text_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  OptionalText(std::string_view text) : text_(text) {}  // NOLINT(google-explicit-constructor)
  OptionalText(const std::string& text) : text_(text) {}  // NOLINT(google-explicit-constructor)
  OptionalText(const char* text) : text_(text) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool has_value() const noexcept { return !text_.is_absent(); }
  explicit operator bool() const noexcept { return has_value(); }
  [[nodiscard]] const SharedText& operator*() const noexcept { return text_; }
  [[nodiscard]] const SharedText* operator->() const noexcept { return &text_; }
  [[nodiscard]] const SharedText& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return text_;
  }
  void reset() noexcept { text_ = SharedText::absent(); }

  friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
    return a.has_value() == b.has_value() && (!a.has_value() || a.text_ == b.text_);
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a.has_value(); }

 private:
  SharedText text_;
};
static_assert(sizeof(OptionalText) == sizeof(SharedText));

enum class DiagnosticSeverity : std::uint8_t { Error = 0, Warning = 1, Information = 2 };

struct RelatedLocation {
  std::string document_uri;
  TextRange range;
  std::string message;
  friend bool operator==(const RelatedLocation&, const RelatedLocation&) = default;
};

/// The related locations of a finding, read as a vector of them: one
/// pointer, null while the list is empty (most findings name none).
class RelatedLocations {
 public:
  using value_type = RelatedLocation;
  using iterator = RelatedLocation*;
  using const_iterator = const RelatedLocation*;

  RelatedLocations() noexcept = default;
  RelatedLocations(std::initializer_list<RelatedLocation> locations) {
    if (locations.size() != 0) list_ = std::make_unique<std::vector<RelatedLocation>>(locations);
  }
  RelatedLocations(const RelatedLocations& other)
      : list_(other.empty() ? nullptr : std::make_unique<std::vector<RelatedLocation>>(*other.list_)) {}
  RelatedLocations(RelatedLocations&&) noexcept = default;
  RelatedLocations& operator=(const RelatedLocations& other) {
    if (this != &other) RelatedLocations(other).swap(*this);
    return *this;
  }
  RelatedLocations& operator=(RelatedLocations&&) noexcept = default;
  ~RelatedLocations() = default;

  [[nodiscard]] bool empty() const noexcept { return !list_ || list_->empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return list_ ? list_->size() : 0; }
  [[nodiscard]] iterator begin() noexcept { return list_ ? list_->data() : nullptr; }
  [[nodiscard]] iterator end() noexcept { return list_ ? list_->data() + list_->size() : nullptr; }
  [[nodiscard]] const_iterator begin() const noexcept { return list_ ? list_->data() : nullptr; }
  [[nodiscard]] const_iterator end() const noexcept { return list_ ? list_->data() + list_->size() : nullptr; }
  [[nodiscard]] RelatedLocation& operator[](std::size_t i) noexcept { return (*list_)[i]; }
  [[nodiscard]] const RelatedLocation& operator[](std::size_t i) const noexcept { return (*list_)[i]; }
  [[nodiscard]] const RelatedLocation& front() const noexcept { return list_->front(); }
  [[nodiscard]] const RelatedLocation& back() const noexcept { return list_->back(); }
  void push_back(RelatedLocation location) { held().push_back(std::move(location)); }
  void clear() noexcept { list_.reset(); }
  void swap(RelatedLocations& other) noexcept { list_.swap(other.list_); }

  friend bool operator==(const RelatedLocations& a, const RelatedLocations& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::vector<RelatedLocation>& held() {
    if (!list_) list_ = std::make_unique<std::vector<RelatedLocation>>();
    return *list_;
  }

  std::unique_ptr<std::vector<RelatedLocation>> list_;
};
static_assert(sizeof(RelatedLocations) == sizeof(void*));

struct SemanticDiagnostic {
  SharedText document_uri;
  TextRange range;
  /// The reference as its author wrote it (unresolved references only).
  OptionalText authored_target;
  SharedText message;
  RelatedLocations related;
  DiagnosticCode code;
  /// The ordinal of the element the finding is about; 0 for none.
  std::uint32_t element = 0;
  std::uint8_t severity = 0;  ///< 0 error, 1 warning, 2 information
  bool semantic = false;      ///< true for model findings, false for parse findings
  friend bool operator==(const SemanticDiagnostic&, const SemanticDiagnostic&) = default;
};

}  // namespace velmar::sysml_resolution::diagnose
