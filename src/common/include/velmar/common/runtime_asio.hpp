#pragma once

// The Asio side of the runtime: its event loop, executor and strands, for
// code that needs timers, strands or asynchronous I/O. Include this only in
// the source files that use them; runtime.hpp stays free of Asio.

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "velmar/common/runtime.hpp"

namespace velmar::common {

using Executor = asio::io_context::executor_type;
using Strand = asio::strand<Executor>;

// The event loop run by the runtime's worker threads.
asio::io_context& io_context(Runtime& runtime) noexcept;

inline Executor executor(Runtime& runtime) noexcept { return io_context(runtime).get_executor(); }

// A new strand: handlers posted through it run one at a time, in order.
inline Strand make_strand(Runtime& runtime) { return asio::make_strand(io_context(runtime)); }

} // namespace velmar::common
