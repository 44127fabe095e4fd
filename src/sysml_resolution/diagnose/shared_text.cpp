/*
 * Keeps a short text inside the object's own bytes and a longer one in a heap block shared through
 * a count of holders. The constructor picks the form by length; retaining and releasing touch the
 * count only in the owned mode, and the last release frees the block.
 */
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

#include "velmar/sysml_resolution/diagnose/diagnostic.hpp"

namespace velmar::sysml_resolution::diagnose {

namespace {

// An owned text's block: its count of holders, then its bytes. The text's
// data pointer points just past the count.
using Holders = std::atomic<std::uint32_t>;
constexpr std::size_t kHeader = sizeof(Holders);
static_assert(kHeader % alignof(Holders) == 0);

Holders& holders_of(const char* data) noexcept {
  return *std::launder(reinterpret_cast<Holders*>(const_cast<char*>(data) - kHeader));
}

}  // namespace

std::uint32_t SharedText::checked_size(std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("shared text too long");
  return static_cast<std::uint32_t>(size);
}

SharedText::SharedText(std::string_view text) {
  if (text.size() <= kInPlace) {
    std::memcpy(bytes_.data(), text.data(), text.size());
    bytes_[kSizeByte] = static_cast<char>(text.size());
    bytes_[kModeByte] = static_cast<char>(kNear);
    return;
  }
  // Checked before the allocation, so a text too long throws with no block to free.
  const std::uint32_t size = checked_size(text.size());
  char* block = static_cast<char*>(::operator new(kHeader + size));
  new (block) Holders(1);
  std::memcpy(block + kHeader, text.data(), size);
  set_far(block + kHeader, size, kOwned);
}

void SharedText::retain() const noexcept {
  // Relaxed is enough: the caller already holds the text, so the count cannot reach zero
  // meanwhile.
  if (mode() == kOwned) holders_of(data()).fetch_add(1, std::memory_order_relaxed);
}

void SharedText::release() noexcept {
  if (mode() == kOwned) {
    const char* text = data();
    Holders& holders = holders_of(text);
    // `fetch_sub` gives the count before the decrement, so 1 means the last holder;
    // acquire-release orders the other holders' earlier reads before the delete.
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      holders.~Holders();
      ::operator delete(const_cast<char*>(text) - kHeader);
    }
  }
  bytes_ = {};
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace velmar::sysml_resolution::diagnose
