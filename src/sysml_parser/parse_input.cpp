/*
 * Turns offsets in a parsed text back into inputs with line numbers, and keeps what the grammar
 * rules record during one parse: qualified names, failures already met, and recovery tail offsets.
 * Failures go through a bit map and a hash table that are filled together, so a lookup tests one
 * bit before it hashes. The memo is created at the first remembered failure, and its entries stay
 * until the context is destroyed.
 */
#include "velmar/sysml_parser/parse_input.hpp"

#include <algorithm>
#include <vector>

#include "velmar/sysml_parser/lex.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/source_text.hpp"

namespace velmar::sysml_parser {

// The table size is a power of two, so that a mask can replace the modulo, and at least half the
// slots stay empty, so that a probe for an absent key ends. Keys need a non-null tag, since null
// marks a free slot.
struct ParseContext::FailureMemo {
  // Open addressing with linear probing: one allocation per growth instead
  // of one per remembered failure.
  struct Slot {
    const void* tag = nullptr;  // null: empty
    std::uint64_t offset = 0;
    Failed failed;
  };
  std::vector<Slot> slots;
  std::size_t used = 0;

  static std::size_t hash(const void* tag, std::uint64_t offset) noexcept {
    const auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tag));
    std::uint64_t h = (offset * 0x9E3779B97F4A7C15ULL) ^ (a * 0xC2B2AE3D27D4EB4FULL);
    // Callers keep only the low bits of the hash, so the shift mixes higher bits into them.
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  [[nodiscard]] const Failed* find(const void* tag, std::uint64_t offset) const noexcept {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash(tag, offset) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (slot.tag == nullptr) return nullptr;
      if (slot.tag == tag && slot.offset == offset) return &slot.failed;
    }
  }

  void insert_or_assign(const void* tag, std::uint64_t offset, const Failed& failed) {
    // With 64 slots, 32 entries fit (32 * 2 is not above 64) and the next call doubles the table.
    // An empty table grows here too, before the mask is computed.
    if ((used + 1) * 2 > slots.size()) grow();
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash(tag, offset) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.tag == nullptr) {
        slot = Slot{tag, offset, failed};
        ++used;
        return;
      }
      if (slot.tag == tag && slot.offset == offset) {
        slot.failed = failed;
        return;
      }
    }
  }

  // The first table, sized from the length of the text, which bounds how
  // many failures a parse remembers in practice (a few per member).
  void reserve_for_text(std::size_t text_size) {
    // A text of 1,000,000 bytes gives 15,625 as the target, so doubling stops at 16,384 slots.
    std::size_t size = 64;
    while (size < text_size / 64 && size < (std::size_t{1} << 16)) size *= 2;
    slots.assign(size, Slot{});
  }

  void grow() {
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    // Slot positions depend on the mask, so each entry is inserted again, and that counts it
    // again.
    used = 0;
    for (const Slot& slot : old) {
      if (slot.tag != nullptr) insert_or_assign(slot.tag, slot.offset, slot.failed);
    }
  }

  // One bit per offset at which some rule failed: most lookups are at
  // offsets without any, and end here without hashing.
  std::vector<std::uint64_t> failed_offsets;

  [[nodiscard]] bool any_at(std::uint64_t offset) const noexcept {
    // Offset 130 is bit 2 of word 2.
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

// Defined here because destroying the memo needs the complete `FailureMemo` type.
ParseContext::~ParseContext() = default;

ParseInput ParseContext::input_at(std::uint64_t offset) noexcept {
  // `substr` throws past the end, which would terminate in a noexcept function.
  if (offset > text_.size()) offset = text_.size();
  const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const auto line = static_cast<std::uint32_t>(it - line_starts_.begin());
  return ParseInput{text_.substr(offset), this, offset, line};
}

// Makes one record of the segments added since `first_segment` and returns its index, or nothing
// if there are none.
std::optional<std::uint32_t> ParseContext::close_qualified_name(const std::optional<std::size_t>& first_segment,
                                                                bool global, const Span& span) {
  if (!first_segment) return std::nullopt;
  const std::size_t s0 = *first_segment;
  const std::uint64_t k = name_segments_.size() - s0;
  if (k == 0) return std::nullopt;
  if (k > UINT32_MAX || s0 + k > UINT32_MAX || name_segments_.size() > record_limit_) {
    // A refused name takes its segments with it, so none stay behind without a record.
    name_segments_.resize(s0);
    return std::nullopt;
  }
  const auto index = static_cast<std::uint32_t>(qualified_names_.size());
  auto first = static_cast<std::uint32_t>(s0);
  if (k == 1 && !global && name_segments_.back().separator == SegmentSeparator::None &&
      name_segments_.back().span == span) {
    // A name of one segment written alone: its segment is the record's own
    // span, so it is not kept twice (`kImpliedSegment`).
    name_segments_.pop_back();
    first = kImpliedSegment;
  }
  qualified_names_.push_back(QualifiedNameRecord{first, static_cast<std::uint32_t>(k), span, global});
  return index;
}

// The pointer goes into the slot table, so a later `remember_failure` that grows the table
// invalidates it.
const Failed* ParseContext::find_failure(const void* rule_tag, std::uint64_t offset) const noexcept {
  if (!memo_ || !memo_->any_at(offset)) return nullptr;
  return memo_->find(rule_tag, offset);
}

void ParseContext::remember_failure(const void* rule_tag, std::uint64_t offset, const Failed& failed) {
  if (!memo_) {
    memo_ = std::make_unique<FailureMemo>();
    memo_->reserve_for_text(text_.size());
  }
  memo_->insert_or_assign(rule_tag, offset, failed);
  // Without this bit `find_failure` would never reach the entry.
  memo_->mark(offset);
}

// Lists are told apart by address, not by content.
std::optional<std::uint64_t> ParseContext::plain_recovery_tail(const void* keywords) const noexcept {
  for (const auto& [list, offset] : plain_tails_) {
    if (list == keywords) return offset;
  }
  return std::nullopt;
}

void ParseContext::remember_plain_recovery_tail(const void* keywords, std::uint64_t offset) {
  for (auto& [list, known] : plain_tails_) {
    if (list == keywords) {
      // The smallest offset reported for a list wins.
      known = std::min(known, offset);
      return;
    }
  }
  plain_tails_.emplace_back(keywords, offset);
}

std::uint64_t parse_input_detail::column_without_table(const ParseInput& input) noexcept {
  const ParseContext* context = input.context;
  if (context == nullptr) return input.offset + 1;
  // A context without a table: count from the last line feed before offset.
  const std::string_view before = context->text().substr(0, input.offset);
  const auto nl = before.rfind('\n');
  // In "ab\ncd", offset 4 has its line feed at 2, so the column is 2.
  return nl == std::string_view::npos ? input.offset + 1 : input.offset - nl;
}

}  // namespace velmar::sysml_parser
