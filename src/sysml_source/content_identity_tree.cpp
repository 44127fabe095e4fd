#include "velmar/sysml_source/content_identity_tree.hpp"

#include <algorithm>
#include <array>
#include <cstring>

// The hash's compression and its many-input form, as the hash library
// exports them (its own hasher is made of these): the tree is made here so
// that the chaining values of a text's chunks and subtrees can be kept and
// taken again.
extern "C" {
void blake3_compress_in_place(std::uint32_t cv[8], const std::uint8_t block[BLAKE3_BLOCK_LEN],
                              std::uint8_t block_len, std::uint64_t counter, std::uint8_t flags);
void blake3_hash_many(const std::uint8_t* const* inputs, std::size_t num_inputs, std::size_t blocks,
                      const std::uint32_t key[8], std::uint64_t counter, bool increment_counter, std::uint8_t flags,
                      std::uint8_t flags_start, std::uint8_t flags_end, std::uint8_t* out);
}

namespace velmar::sysml_source {
namespace {

using Value = ContentIdentityTree::Value;

constexpr std::size_t kChunk = BLAKE3_CHUNK_LEN;
constexpr std::size_t kBlock = BLAKE3_BLOCK_LEN;
// The hash's domain flags and its key in the default mode (its IV).
constexpr std::uint8_t kChunkStart = 1 << 0;
constexpr std::uint8_t kChunkEnd = 1 << 1;
constexpr std::uint8_t kParent = 1 << 2;
constexpr std::uint8_t kRoot = 1 << 3;
constexpr std::uint32_t kKey[8] = {0x6A09E667UL, 0xBB67AE85UL, 0x3C6EF372UL, 0xA54FF53AUL,
                                   0x510E527FUL, 0x9B05688CUL, 0x1F83D9ABUL, 0x5BE0CD19UL};
// How many inputs are handed to the many-input hash at once.
constexpr std::size_t kBatch = 64;

// The stream's bytes before the text: the domain, length-prefixed, and the
// text's length (as `source_content_identity` feeds them).
constexpr std::size_t kHeader = 8 + kContentIdentityDomain.size() + 8;
static_assert(kHeader < kChunk);

void put_u64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

Value bytes_of(const std::uint32_t cv[8]) {
  Value out{};
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(cv[i] >> (8 * b));
  }
  return out;
}

// The chaining value of one chunk of `bytes` (1 to 1024 of them) at
// `counter`, not the root.
Value chunk_value(const std::uint8_t* bytes, std::size_t size, std::uint64_t counter) {
  std::uint32_t cv[8];
  std::copy(std::begin(kKey), std::end(kKey), cv);
  const std::size_t blocks = (size + kBlock - 1) / kBlock;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint8_t block[kBlock] = {};
    const std::size_t len = std::min(kBlock, size - b * kBlock);
    std::memcpy(block, bytes + b * kBlock, len);
    const std::uint8_t flags =
        static_cast<std::uint8_t>((b == 0 ? kChunkStart : 0) | (b + 1 == blocks ? kChunkEnd : 0));
    blake3_compress_in_place(cv, block, static_cast<std::uint8_t>(len), counter, flags);
  }
  return bytes_of(cv);
}

Value parent_value(const Value& left, const Value& right, bool root) {
  std::uint8_t block[kBlock];
  std::memcpy(block, left.data(), 32);
  std::memcpy(block + 32, right.data(), 32);
  std::uint32_t cv[8];
  std::copy(std::begin(kKey), std::end(kKey), cv);
  blake3_compress_in_place(cv, block, static_cast<std::uint8_t>(kBlock), 0,
                           static_cast<std::uint8_t>(kParent | (root ? kRoot : 0)));
  return bytes_of(cv);
}

// Whole chunks [from, to) of the text (none of them the first), hashed
// many at once into `out` from `from` on.
void hash_chunks(std::string_view text, std::size_t from, std::size_t to, std::vector<Value>& out) {
  std::array<const std::uint8_t*, kBatch> inputs{};
  for (std::size_t k = from; k < to; k += kBatch) {
    const std::size_t n = std::min(kBatch, to - k);
    for (std::size_t i = 0; i < n; ++i) {
      inputs[i] = reinterpret_cast<const std::uint8_t*>(text.data()) + (k + i) * kChunk - kHeader;
    }
    blake3_hash_many(inputs.data(), n, kChunk / kBlock, kKey, k, true, 0, kChunkStart, kChunkEnd,
                     out[k].data());
  }
}

// Parents [from, to) of a level, from the level below (each pair of
// values lies side by side there: one block).
void hash_parents(const std::vector<Value>& below, std::size_t from, std::size_t to, std::vector<Value>& out) {
  std::array<const std::uint8_t*, kBatch> inputs{};
  for (std::size_t j = from; j < to; j += kBatch) {
    const std::size_t n = std::min(kBatch, to - j);
    for (std::size_t i = 0; i < n; ++i) inputs[i] = below[2 * (j + i)].data();
    blake3_hash_many(inputs.data(), n, 1, kKey, 0, false, kParent, 0, 0, out[j].data());
  }
}

}  // namespace

SharedContentIdentityTree content_identity_tree(std::string_view text, const ContentIdentityTree* before,
                                                std::uint64_t prefix) {
  auto tree = std::make_shared<ContentIdentityTree>();
  tree->text_size_ = text.size();
  const std::uint64_t stream = kHeader + text.size();
  const std::uint64_t chunks = (stream + kChunk - 1) / kChunk;
  if (chunks <= 1) {
    // One chunk is its own root: nothing below it to keep.
    tree->digest_ = source_content_identity(text);
    return tree;
  }
  // The chunks of the text but its last, whole: the first holds the
  // domain and the length.
  const std::uint64_t whole = chunks - 1;
  // The chunks that lie wholly in the bytes both texts share (the first
  // apart: its length differs), and those `before` holds.
  prefix = before != nullptr ? std::min<std::uint64_t>(prefix, std::min(text.size(), before->text_size())) : 0;
  const std::uint64_t shared = before != nullptr ? (kHeader + prefix) / kChunk : 0;
  const auto held = [&](std::size_t level) -> std::uint64_t {
    return before != nullptr && level < before->levels_.size() ? before->levels_[level].size() : 0;
  };

  std::vector<std::vector<Value>>& levels = tree->levels_;
  levels.emplace_back(whole);
  {
    std::vector<Value>& chunk_values = levels.front();
    std::uint8_t first[kChunk];
    put_u64(first, kContentIdentityDomain.size());
    std::memcpy(first + 8, kContentIdentityDomain.data(), kContentIdentityDomain.size());
    put_u64(first + 8 + kContentIdentityDomain.size(), text.size());
    std::memcpy(first + kHeader, text.data(), kChunk - kHeader);
    chunk_values[0] = chunk_value(first, kChunk, 0);
    const std::uint64_t kept = std::max<std::uint64_t>(1, std::min({whole, shared, held(0)}));
    if (kept > 1) std::copy(before->levels_[0].begin() + 1, before->levels_[0].begin() + kept, chunk_values.begin() + 1);
    hash_chunks(text, kept, whole, chunk_values);
  }
  for (std::size_t level = 1; (whole >> level) > 0; ++level) {
    const std::uint64_t size = whole >> level;
    std::vector<Value> values(size);
    const std::vector<Value>& below = levels[level - 1];
    // The first subtree holds the first chunk; a later one is kept when its
    // chunks all lie in the shared bytes.
    hash_parents(below, 0, 1, values);
    const std::uint64_t kept = std::max<std::uint64_t>(1, std::min({size, shared >> level, held(level)}));
    if (kept > 1) {
      std::copy(before->levels_[level].begin() + 1, before->levels_[level].begin() + kept, values.begin() + 1);
    }
    hash_parents(below, kept, size, values);
    levels.push_back(std::move(values));
  }

  // The root: down the tree's right edge, each left child a whole subtree
  // of 2^k chunks (the most that leave one for the right), the last chunk
  // at its end.
  const std::uint64_t last_offset = whole * kChunk - kHeader;
  Value right = chunk_value(reinterpret_cast<const std::uint8_t*>(text.data()) + last_offset,
                            static_cast<std::size_t>(text.size() - last_offset), whole);
  // The left children from the bottom up: the set bits of `whole` from the
  // lowest (the subtree at `start` of 2^level chunks).
  std::vector<std::pair<std::size_t, std::uint64_t>> lefts;
  {
    std::uint64_t start = 0;
    for (std::size_t level = 64; level-- > 0;) {
      if ((whole >> level) & 1U) {
        lefts.emplace_back(level, start >> level);
        start += std::uint64_t{1} << level;
      }
    }
  }
  for (std::size_t k = lefts.size(); k-- > 0;) {
    const auto [level, index] = lefts[k];
    right = parent_value(levels[level][index], right, k == 0);
  }
  std::copy(right.begin(), right.end(), tree->digest_.bytes.begin());
  return tree;
}

}  // namespace velmar::sysml_source
