/*
 * Holds source text behind a shared pointer and maps byte offsets to lines and columns. A leading
 * UTF-8 byte order mark is dropped on construction, so every offset counts from the first byte
 * after it. Copies share the text but get their own line index, which is built on the first
 * position lookup and then reused.
 */
#include "velmar/sysml_parser/source_text.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace velmar::sysml_parser {

// The once_flag lets one thread build the list while others wait. It cannot be asked whether it
// has run, so built records that separately. A once_flag can be neither copied nor reset, so a
// SourceText that takes on other text by copy needs a new LineIndex.
struct SourceText::LineIndex {
  std::once_flag once;
  std::atomic<bool> built{false};
  std::vector<std::uint64_t> starts;
};

// Entry i is the offset where line i + 1 begins. "ab\ncd\n" gives 0, 3, 6: a final newline opens
// one more, empty line. Only '\n' ends a line. The leading 0 is present even for empty text, and
// offset_to_line_column relies on it.
std::vector<std::uint64_t> build_line_starts(std::string_view text) {
  std::vector<std::uint64_t> starts;
  starts.reserve(text.size() / 32 + 1);
  starts.push_back(0);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    const char* nl = static_cast<const char*>(hit);
    starts.push_back(static_cast<std::uint64_t>(nl - begin) + 1);
    p = nl + 1;
  }
  return starts;
}

// Bytes 0x80 to 0xBF continue a UTF-8 character, so an offset pointing at one is inside it. For
// the two bytes C3 A9, offsets 0 and 2 are boundaries and 1 is not.
bool is_char_boundary(std::string_view text, std::uint64_t offset) noexcept {
  if (offset > text.size()) return false;
  if (offset == 0 || offset == text.size()) return true;
  const auto b = static_cast<unsigned char>(text[offset]);
  return b < 0x80 || b > 0xBF;
}

namespace {

bool starts_with_byte_order_mark(std::string_view text) {
  return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
         static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

std::string drop_byte_order_mark(std::string text) {
  if (starts_with_byte_order_mark(text)) text.erase(0, 3);
  return text;
}

// Without a mark the caller's string is shared as it is; with one, a new string is made, because
// the shared one is const. A null pointer passes through.
SourceText::Shared share_without_byte_order_mark(SourceText::Shared text) {
  if (text && starts_with_byte_order_mark(*text)) {
    return std::make_shared<const std::string>(std::string_view(*text).substr(3));
  }
  return text;
}

}  // namespace

SourceText::SourceText() : index_(std::make_unique<LineIndex>()) {}
SourceText::SourceText(std::string text)
    : text_(std::make_shared<const std::string>(drop_byte_order_mark(std::move(text)))),
      index_(std::make_unique<LineIndex>()) {}
SourceText::SourceText(Shared text)
    : text_(share_without_byte_order_mark(std::move(text))), index_(std::make_unique<LineIndex>()) {}
SourceText::SourceText(const SourceText& other) : text_(other.text_), index_(std::make_unique<LineIndex>()) {}
SourceText::SourceText(SourceText&& other) noexcept = default;
SourceText& SourceText::operator=(const SourceText& other) {
  // Self-assignment must keep the index, or references handed out by line_starts would dangle.
  if (this != &other) {
    text_ = other.text_;
    index_ = std::make_unique<LineIndex>();
  }
  return *this;
}
SourceText& SourceText::operator=(SourceText&& other) noexcept = default;
SourceText::~SourceText() = default;

const std::string& SourceText::empty_text() noexcept {
  static const std::string empty;
  return empty;
}

const std::vector<std::uint64_t>& SourceText::line_starts() const {
  if (!index_) index_ = std::make_unique<LineIndex>();  // a moved-from text
  LineIndex& index = *index_;
  // The acquire load pairs with the release store below, so a thread that sees built as true also
  // sees the finished list and skips call_once.
  if (!index.built.load(std::memory_order_acquire)) {
    std::call_once(index.once, [&] {
      index.starts = build_line_starts(text());
      index.built.store(true, std::memory_order_release);
    });
  }
  return index.starts;
}

bool SourceText::line_starts_built() const noexcept { return index_ && index_->built.load(std::memory_order_acquire); }

std::optional<SourcePosition> SourceText::offset_to_line_column(std::uint64_t offset) const {
  if (!is_char_boundary(text(), offset)) return std::nullopt;
  const std::vector<std::uint64_t>& starts = line_starts();
  // Finds the first line that starts after the offset; the number of starts before it is the
  // 1-based line. With starts 0, 3, 6, offset 4 gives k = 2 and column 4 - 3 + 1 = 2. Columns
  // count bytes, not characters. As starts[0] is 0, k is at least 1 and k - 1 is a valid index.
  const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  const auto k = static_cast<std::uint64_t>(it - starts.begin());
  if (k > UINT32_MAX) return std::nullopt;
  return SourcePosition{offset, static_cast<std::uint32_t>(k), offset - starts[k - 1] + 1};
}

std::optional<std::pair<SourcePosition, SourcePosition>> SourceText::offset_range_to_line_columns(
    const Span& span) const {
  const std::uint64_t end = span.end();
  if (end > size()) return std::nullopt;
  auto start_pos = offset_to_line_column(span.offset);
  auto end_pos = offset_to_line_column(end);
  if (!start_pos || !end_pos) return std::nullopt;
  return std::pair{*start_pos, *end_pos};
}

SourceText new_source_text(std::string text) { return SourceText(std::move(text)); }

}  // namespace velmar::sysml_parser
