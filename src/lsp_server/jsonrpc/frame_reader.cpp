#include "velmar/lsp_server/jsonrpc/frame_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "velmar/common/log.hpp"

namespace velmar::lsp_server::jsonrpc {
namespace {

constexpr std::string_view reader_log_target = "lsp_server::jsonrpc";
constexpr std::string_view content_length_name = "content-length";
// Bytes asked of the source per read.
constexpr std::size_t read_chunk_bytes = std::size_t{64} << 10;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

// The first place of `lower` in `text`, in any letter case.
std::size_t find_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + lower.size() <= text.size(); ++i) {
    if (equals_ascii_lower(text.substr(i, lower.size()), lower)) return i;
  }
  return std::string_view::npos;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal digits only: no sign, no blanks inside, no overflow.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A header value for a log line: short, and printable.
std::string shown_value(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 40)) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte >= 0x20 && byte < 0x7F ? c : '?');
  }
  if (text.size() > 40) out += "...";
  return out;
}

ReadEvent to_event(DecodedFrame decoded) {
  if (auto* message = std::get_if<IncomingMessage>(&decoded)) return std::move(*message);
  return std::get<ProtocolError>(std::move(decoded));
}

}  // namespace

std::size_t FdByteSource::read(std::span<char> buffer) {
  while (true) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor left non-blocking by whoever started us: wait for it.
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, -1) >= 0 || errno == EINTR) continue;
    }
    common::log_error(reader_log_target, "reading the client stream failed: {}",
                      std::error_code(errno, std::generic_category()).message());
    return 0;
  }
}

bool FrameReader::fill() {
  if (ended_) return false;
  if (head_ == tail_) head_ = tail_ = 0;
  // Room for a good read: move the unread bytes to the front, and grow only
  // when they fill most of the buffer (a long header block).
  constexpr std::size_t least_room = read_chunk_bytes / 4;
  if (buffer_.size() - tail_ < least_room && head_ > 0) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(head_), buffer_.begin() + static_cast<std::ptrdiff_t>(tail_),
              buffer_.begin());
    tail_ -= head_;
    head_ = 0;
  }
  if (buffer_.size() - tail_ < least_room) buffer_.resize(std::max(read_chunk_bytes, buffer_.size() * 2));
  const std::size_t got = source_.read(std::span<char>(buffer_.data() + tail_, buffer_.size() - tail_));
  tail_ += got;
  if (got == 0) ended_ = true;
  return got > 0;
}

ReadEvent FrameReader::next() {
  while (true) {
    if (resync_ && !resynchronise()) return EndOfInput{};
    std::uint64_t length = 0;
    switch (read_header_block(length)) {
      case HeaderOutcome::Ended:
        return EndOfInput{};
      case HeaderOutcome::Skipped:
        resync_ = true;
        continue;
      case HeaderOutcome::Length:
        return read_body(length);
    }
  }
}

FrameReader::HeaderOutcome FrameReader::read_header_block(std::uint64_t& length) {
  // `scan` counts the bytes of the block read so far, from head_.
  std::size_t scan = 0;
  std::optional<std::uint64_t> found;
  std::optional<std::string> refused;  // why the block has no usable length
  while (true) {
    const std::string_view pending(buffer_.data() + head_ + scan, buffered() - scan);
    const std::size_t line_end = pending.find('\n');
    if (line_end == std::string_view::npos) {
      if (buffered() > max_header_block_bytes) {
        skip_long_header_block();
        return HeaderOutcome::Skipped;
      }
      if (!fill()) {
        if (buffered() > 0) common::log_warn(reader_log_target, "the input ended inside a frame header");
        head_ = tail_;
        return HeaderOutcome::Ended;
      }
      continue;
    }
    std::string_view line = pending.substr(0, line_end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    scan += line_end + 1;
    if (line.empty()) {
      head_ += scan;
      if (found && !refused) {
        length = *found;
        return HeaderOutcome::Length;
      }
      common::log_warn(reader_log_target, "skipping a frame header block: {}",
                       refused ? *refused : std::string("no Content-Length header"));
      return HeaderOutcome::Skipped;
    }
    if (scan > max_header_block_bytes) {
      skip_long_header_block();
      return HeaderOutcome::Skipped;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // not a header: ignored
    if (!equals_ascii_lower(trim_blanks(line.substr(0, colon)), content_length_name)) continue;
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    const auto parsed = parse_length(value);
    if (!parsed) {
      refused = "invalid Content-Length \"" + shown_value(value) + "\"";
    } else if (found && *found != *parsed) {
      refused = "conflicting Content-Length headers";
    }
    found = parsed;
  }
}

// Only the bytes up to the limit are dropped: the next frame may start
// inside the rest (a client that lost a line end).
void FrameReader::skip_long_header_block() {
  common::log_warn(reader_log_target, "skipping a frame header block longer than {} bytes", max_header_block_bytes);
  head_ += max_header_block_bytes;
}

bool FrameReader::resynchronise() {
  while (true) {
    const std::string_view pending(buffer_.data() + head_, buffered());
    const std::size_t at = find_ascii_lower(pending, content_length_name);
    if (at != std::string_view::npos) {
      head_ += at;
      resync_ = false;
      return true;
    }
    // Keep a tail that may be the start of the name.
    if (pending.size() >= content_length_name.size()) head_ += pending.size() - (content_length_name.size() - 1);
    if (!fill()) {
      head_ = tail_;
      return false;
    }
  }
}

ReadEvent FrameReader::read_body(std::uint64_t length) {
  if (length > body_limit_) return discard_body(length);
  const auto size = static_cast<std::size_t>(length);
  std::size_t filled = std::min(size, buffered());
  std::string body(buffer_.data() + head_, filled);
  head_ += filled;
  // The rest is read straight into the body, which grows by doubling up to
  // the declared size (a client that declares more than it sends makes us
  // allocate only about what it sent).
  while (filled < size) {
    if (filled == body.size()) body.resize(std::min(size, std::max(body.size() * 2, read_chunk_bytes)));
    const std::size_t got = source_.read(std::span<char>(body.data() + filled, body.size() - filled));
    if (got == 0) {
      ended_ = true;
      common::log_warn(reader_log_target, "the input ended inside a frame body ({} of {} bytes)", filled, size);
      return EndOfInput{};
    }
    filled += got;
  }
  return to_event(decode_message(std::move(body)));
}

ReadEvent FrameReader::discard_body(std::uint64_t length) {
  common::log_warn(reader_log_target, "discarding a frame body of {} bytes (the limit is {} bytes)", length,
                   body_limit_);
  std::uint64_t remaining = length;
  const std::size_t buffered_part = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffered()));
  head_ += buffered_part;
  remaining -= buffered_part;
  std::string scratch(read_chunk_bytes, '\0');
  while (remaining > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, scratch.size()));
    const std::size_t got = source_.read(std::span<char>(scratch.data(), want));
    if (got == 0) {
      ended_ = true;
      common::log_warn(reader_log_target, "the input ended inside a discarded frame body");
      return EndOfInput{};
    }
    remaining -= got;
  }
  return ProtocolError{invalid_request_code,
                       "Invalid request: a message body of " + std::to_string(length) +
                           " bytes is larger than the limit of " + std::to_string(body_limit_) + " bytes",
                       std::nullopt};
}

}  // namespace velmar::lsp_server::jsonrpc
