#pragma once

// Answers of the file system (canonical paths, project keys), kept by a
// text key for a short while: an answer older than the memo's freshness is
// asked again, so a change on disk is seen within that time, and the table
// is emptied when it grows past its bound.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmar::lsp_server::session {

template <typename Value>
class FreshMemo {
 public:
  using Clock = std::chrono::steady_clock;

  FreshMemo(Clock::duration fresh, std::size_t most_held) : fresh_(fresh), most_held_(most_held) {}

  /// The answer kept under `key`, if it was made less than the freshness ago.
  [[nodiscard]] std::optional<Value> find(std::string_view key, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto found = held_.find(key);
    if (found == held_.end() || now - found->second.made_at >= fresh_) return std::nullopt;
    return found->second.value;
  }

  /// `find` of each of `keys`, under one lock (a walk over every document
  /// of a session asks for each).
  [[nodiscard]] std::vector<std::optional<Value>> find_all(std::span<const std::string_view> keys,
                                                           Clock::time_point now) {
    std::vector<std::optional<Value>> found(keys.size());
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto held = held_.find(keys[i]);
      if (held != held_.end() && now - held->second.made_at < fresh_) found[i] = held->second.value;
    }
    return found;
  }

  void keep(std::string key, Value value, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    if (held_.size() >= most_held_) held_.clear();
    held_.insert_or_assign(std::move(key), Held{std::move(value), now});
  }

 private:
  struct Held {
    Value value;
    Clock::time_point made_at;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  const Clock::duration fresh_;
  const std::size_t most_held_;
  std::mutex mutex_;
  std::unordered_map<std::string, Held, TextHash, std::equal_to<>> held_;
};

}  // namespace velmar::lsp_server::session
