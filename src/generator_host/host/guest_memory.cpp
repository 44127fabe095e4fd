/*
 * Moves bytes and text between the host and the memory exported by a guest. Each transfer checks
 * the signs and the transfer limit of the range, fetches the memory, tests the range against its
 * size and only then copies. The reading functions return copies that they own, so their results
 * do not depend on the guest memory afterwards. Failures are reported as an AbiViolation.
 */
#include "velmar/generator_host/host/guest_memory.hpp"

#include <algorithm>
#include <cstring>

#include "velmar/common/utf8.hpp"

namespace velmar::generator_host {

namespace {

common::Failure<AbiViolation> abi_violation(std::string message) {
  return common::failure(AbiViolation{std::move(message)});
}

// True when [pointer, pointer + length) lies inside a memory of `size`
// bytes; a length of 0 at pointer == size is inside.
bool range_inside(std::size_t size, std::uint32_t pointer, std::uint32_t length) noexcept {
  // Subtracting avoids the overflow that pointer + length could have, and the first test keeps the
  // subtraction from wrapping. With size 100 and pointer 90, a length of 10 passes and 11 fails;
  // pointer 101 fails at once.
  return pointer <= size && length <= size - pointer;
}

}  // namespace

// Negative values are refused before the casts, since -1 would become 4294967295. The memory is
// not consulted, so a range that passes may still lie outside it and needs range_inside as well.
GuestResult<GuestRange> check_guest_range(std::int32_t pointer, std::int32_t length) {
  if (pointer < 0) return abi_violation("negative guest memory pointer");
  if (length < 0) return abi_violation("negative guest memory length");
  if (static_cast<std::uint32_t>(length) > kGuestTransferLimit) {
    return abi_violation("guest transfer exceeds the ABI limit");
  }
  return GuestRange{static_cast<std::uint32_t>(pointer), static_cast<std::uint32_t>(length)};
}

GuestResult<GuestMemory> guest_memory_export(GuestCaller& caller) {
  auto memory = caller.memory_export();
  // A shared memory is refused with the same message as a missing one.
  if (!memory || memory->shared) return abi_violation("generator does not export memory");
  return *memory;
}

GuestResult<std::vector<std::uint8_t>> read_guest_bytes(GuestCaller& caller, std::int32_t pointer,
                                                        std::int32_t length) {
  auto range = check_guest_range(pointer, length);
  if (!range) return common::failure(range.error());
  auto memory = guest_memory_export(caller);
  if (!memory) return common::failure(memory.error());
  // The bounds are tested before the buffer is made, so a range outside
  // the memory costs no allocation.
  if (!range_inside(memory->bytes.size(), range->pointer, range->length)) {
    return abi_violation("out of bounds memory access");
  }
  const auto first = memory->bytes.begin() + static_cast<std::ptrdiff_t>(range->pointer);
  return std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(range->length));
}

GuestResult<std::string> read_guest_text(GuestCaller& caller, std::int32_t pointer, std::int32_t length) {
  auto range = check_guest_range(pointer, length);
  if (!range) return common::failure(range.error());
  auto memory = guest_memory_export(caller);
  if (!memory) return common::failure(memory.error());
  if (!range_inside(memory->bytes.size(), range->pointer, range->length)) {
    return abi_violation("out of bounds memory access");
  }
  // The view looks straight into guest memory, so the text is validated in place and copied only
  // once it is known to be UTF-8.
  std::string_view view(reinterpret_cast<const char*>(memory->bytes.data()) + range->pointer, range->length);
  if (auto error = common::find_utf8_error(view)) {
    return abi_violation("guest string is not UTF-8: " + common::describe_utf8_error(*error));
  }
  return std::string(view);
}

// Returns the number of bytes written, or the needed size as a negative number when the capacity
// is too small. A response of 300 bytes with a capacity of 256 gives -300 and writes nothing; with
// a capacity of 300 it is written and gives 300.
GuestResult<std::int64_t> write_query_response(GuestCaller& caller, std::int32_t pointer, std::int32_t capacity,
                                               std::span<const std::uint8_t> response) {
  auto range = check_guest_range(pointer, capacity);
  if (!range) return common::failure(range.error());
  // Capacities are held to the same limit, so a larger response could not be delivered at any
  // capacity. It is an error here because a negative length would ask for a buffer that
  // check_guest_range refuses.
  if (response.size() > kGuestTransferLimit) return abi_violation("host response exceeds the ABI limit");
  const auto length = static_cast<std::int64_t>(response.size());
  if (range->length < response.size()) return -length;
  auto memory = guest_memory_export(caller);
  if (!memory) return common::failure(memory.error());
  // Only the bytes to be written must lie inside the memory, not the whole capacity. The cast
  // loses nothing, as the size is at most the 32-bit capacity by now.
  if (!range_inside(memory->bytes.size(), range->pointer, static_cast<std::uint32_t>(response.size()))) {
    return abi_violation("out of bounds memory access");
  }
  std::copy(response.begin(), response.end(), memory->bytes.begin() + static_cast<std::ptrdiff_t>(range->pointer));
  return length;
}

}  // namespace velmar::generator_host
