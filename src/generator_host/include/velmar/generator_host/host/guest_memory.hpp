#pragma once

// The one gate for bytes between the guest's linear memory and the host.
// Every (pointer, length) pair from the guest is checked before anything
// else happens: a refused range allocates nothing and writes nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/generator_host/host/run_state.hpp"

namespace velmar::generator_host {

/// At most this many bytes move in one transfer, either way.
inline constexpr std::uint32_t kGuestTransferLimit = 67'108'864;

/// The guest's linear memory as it is now: its bytes (the size is the
/// current size) and whether it is a shared memory.
struct GuestMemory {
  std::span<std::uint8_t> bytes;
  bool shared = false;
};

/// The calling instance, as the host functions see it: its export
/// "memory", looked up again on every call (the guest may have grown it);
/// none when the export is missing or is no memory.
class GuestCaller {
 public:
  virtual ~GuestCaller() = default;
  [[nodiscard]] virtual std::optional<GuestMemory> memory_export() = 0;
};

/// A caller over a host buffer, for tests and tools.
class BufferGuestCaller final : public GuestCaller {
 public:
  explicit BufferGuestCaller(std::vector<std::uint8_t> bytes, bool shared = false)
      : bytes_(std::move(bytes)), shared_(shared) {}
  /// A caller with no memory export.
  static BufferGuestCaller without_memory() {
    BufferGuestCaller caller({});
    caller.exported_ = false;
    return caller;
  }
  std::optional<GuestMemory> memory_export() override {
    if (!exported_) return std::nullopt;
    return GuestMemory{bytes_, shared_};
  }
  std::vector<std::uint8_t>& bytes() noexcept { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool shared_ = false;
  bool exported_ = true;
};

template <typename T>
using GuestResult = common::Result<T, AbiViolation>;

struct GuestRange {
  std::uint32_t pointer = 0;
  std::uint32_t length = 0;
  friend bool operator==(const GuestRange&, const GuestRange&) = default;
};

/// "negative guest memory pointer", "negative guest memory length", "guest
/// transfer exceeds the ABI limit", in that order.
[[nodiscard]] GuestResult<GuestRange> check_guest_range(std::int32_t pointer, std::int32_t length);
/// The plain memory of the caller; "generator does not export memory"
/// when it has none or it is shared.
[[nodiscard]] GuestResult<GuestMemory> guest_memory_export(GuestCaller& caller);
/// A copy of memory[pointer, pointer + length); "out of bounds memory
/// access" when the range leaves the memory.
[[nodiscard]] GuestResult<std::vector<std::uint8_t>> read_guest_bytes(GuestCaller& caller, std::int32_t pointer,
                                                                      std::int32_t length);
/// The same bytes as a text; "guest string is not UTF-8: " and where.
[[nodiscard]] GuestResult<std::string> read_guest_text(GuestCaller& caller, std::int32_t pointer,
                                                       std::int32_t length);
/// Writes a query response into the guest's buffer: its length when it
/// fits, minus its length (nothing written) when the capacity is smaller.
[[nodiscard]] GuestResult<std::int64_t> write_query_response(GuestCaller& caller, std::int32_t pointer,
                                                             std::int32_t capacity,
                                                             std::span<const std::uint8_t> response);

}  // namespace velmar::generator_host
