#include "velmar/sysml_parser/parse_input.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/source_text.hpp"

namespace velmar::sysml_parser {

struct ParseContext::FailureMemo {
  struct Key {
    const void* tag;
    std::uint64_t offset;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      const auto a = reinterpret_cast<std::uintptr_t>(k.tag);
      return std::hash<std::uint64_t>{}(k.offset * 0x9E3779B97F4A7C15ULL ^ a);
    }
  };
  std::unordered_map<Key, Failed, KeyHash> failures;
  // One bit per offset at which some rule failed: most lookups are at
  // offsets without any, and end here without hashing.
  std::vector<std::uint64_t> failed_offsets;

  [[nodiscard]] bool any_at(std::uint64_t offset) const noexcept {
    const std::uint64_t word = offset >> 6;
    return word < failed_offsets.size() && ((failed_offsets[word] >> (offset & 63)) & 1) != 0;
  }
  void mark(std::uint64_t offset) {
    const std::uint64_t word = offset >> 6;
    if (word >= failed_offsets.size()) failed_offsets.resize(word + 1, 0);
    failed_offsets[word] |= std::uint64_t{1} << (offset & 63);
  }
};

ParseContext::ParseContext(std::string_view text, Dialect dialect)
    : text_(text), dialect_(dialect), line_starts_(build_line_starts(text)) {}

ParseContext::~ParseContext() = default;

ParseInput ParseContext::input_at(std::uint64_t offset) noexcept {
  if (offset > text_.size()) offset = text_.size();
  const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const auto line = static_cast<std::uint32_t>(it - line_starts_.begin());
  return ParseInput{text_.substr(offset), this, offset, line};
}

std::optional<std::uint32_t> ParseContext::record_qualified_name(bool global, const Span& span, const ParseInput& first,
                                                                 std::uint64_t end) {
  if (qualified_names_.size() >= record_limit_ || name_segments_.size() >= record_limit_) return std::nullopt;
  const std::size_t s0 = name_segments_.size();

  // Read the accepted name again, segment by segment, up to `end`.
  ParseInput cursor = first;
  if (cursor.offset < end) {
    auto token = scan_name_token(cursor);
    if (token.ok()) {
      name_segments_.push_back(NameSegmentRecord{token.value(), SegmentSeparator::None});
      cursor = token.rest();
      while (cursor.offset < end) {
        ParseInput p = skip_whitespace_and_comments(cursor);
        SegmentSeparator separator;
        if (p.starts_with("::")) {
          separator = SegmentSeparator::DoubleColon;
          p = p.advanced(2);
        } else if (p.starts_with('.')) {
          separator = SegmentSeparator::Dot;
          p = p.advanced(1);
        } else {
          break;
        }
        p = skip_whitespace_and_comments(p);
        auto next = scan_name_token(p);
        if (!next.ok()) break;
        name_segments_.push_back(NameSegmentRecord{next.value(), separator});
        cursor = next.rest();
      }
    }
  }

  const std::uint64_t k = name_segments_.size() - s0;
  if (k == 0) return std::nullopt;
  if (k > UINT32_MAX || s0 + k > UINT32_MAX || name_segments_.size() > record_limit_) {
    name_segments_.resize(s0);
    return std::nullopt;
  }
  const auto index = static_cast<std::uint32_t>(qualified_names_.size());
  qualified_names_.push_back(
      QualifiedNameRecord{static_cast<std::uint32_t>(s0), static_cast<std::uint32_t>(k), span, global});
  return index;
}

const Failed* ParseContext::find_failure(const void* rule_tag, std::uint64_t offset) const noexcept {
  if (!memo_ || !memo_->any_at(offset)) return nullptr;
  const auto it = memo_->failures.find(FailureMemo::Key{rule_tag, offset});
  return it == memo_->failures.end() ? nullptr : &it->second;
}

void ParseContext::remember_failure(const void* rule_tag, std::uint64_t offset, const Failed& failed) {
  if (!memo_) memo_ = std::make_unique<FailureMemo>();
  memo_->failures.insert_or_assign(FailureMemo::Key{rule_tag, offset}, failed);
  memo_->mark(offset);
}

std::optional<std::uint64_t> ParseContext::plain_recovery_tail(const void* keywords) const noexcept {
  for (const auto& [list, offset] : plain_tails_) {
    if (list == keywords) return offset;
  }
  return std::nullopt;
}

void ParseContext::remember_plain_recovery_tail(const void* keywords, std::uint64_t offset) {
  for (auto& [list, known] : plain_tails_) {
    if (list == keywords) {
      known = std::min(known, offset);
      return;
    }
  }
  plain_tails_.emplace_back(keywords, offset);
}

std::uint64_t column_of_input(const ParseInput& input) noexcept {
  const ParseContext* context = input.context;
  if (context != nullptr && input.line >= 1 && context->line_starts().size() >= input.line) {
    return input.offset - context->line_starts()[input.line - 1] + 1;
  }
  if (context == nullptr) return input.offset + 1;
  // A context without a table: count from the last line feed before offset.
  const std::string_view before = context->text().substr(0, input.offset);
  const auto nl = before.rfind('\n');
  return nl == std::string_view::npos ? input.offset + 1 : input.offset - nl;
}

}  // namespace velmar::sysml_parser
