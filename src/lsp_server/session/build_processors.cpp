#include "velmar/lsp_server/session/build_processors.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmar::lsp_server::session {
namespace {

// Reads whitespace-separated unsigned numbers off `text`, at most `out.size()`;
// how many it read.
std::size_t read_numbers(std::string_view text, std::span<std::uint64_t> out) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < out.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at >= text.size() || text[at] == '\n') break;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc()) break;
    out[count++] = value;
    at = static_cast<std::size_t>(end - text.data());
  }
  return count;
}

// The first `limit` bytes of a file of /proc (what these counts need of it:
// /proc/stat holds a line per processor before the ready count).
std::optional<std::string> read_small_file(const char* path, std::size_t limit) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(limit, '\0');
  std::size_t held = 0;
  while (held < text.size()) {
    const ssize_t got = ::read(fd, text.data() + held, text.size() - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(held);
  return text;
}

// This process's threads that are ready to run now.
std::uint64_t own_running_threads() {
  std::uint64_t running = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const auto text = read_small_file((task.path() / "stat").c_str(), 1024);
    if (text && task_state_from_stat(*text) == 'R') ++running;
  }
  return running;
}

std::optional<ProcessorSample> sample_now() {
  const auto machine = read_small_file("/proc/stat", 1 << 16);
  const auto own = read_small_file("/proc/self/stat", 1024);
  if (!machine || !own) return std::nullopt;
  auto sample = machine_ticks_from_stat(*machine);
  const auto ticks = process_ticks_from_stat(*own);
  if (!sample || !ticks) return std::nullopt;
  sample->own = *ticks;
  // At least the caller.
  sample->own_running = std::max<std::uint64_t>(own_running_threads(), 1);
  return sample;
}

}  // namespace

std::optional<ProcessorSample> machine_ticks_from_stat(std::string_view text) {
  constexpr std::string_view kPrefix = "cpu ";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  // user nice system idle iowait irq softirq steal (guest time is inside
  // user and nice already).
  std::array<std::uint64_t, 8> fields{};
  const std::size_t read = read_numbers(text.substr(kPrefix.size()), fields);
  if (read < 4) return std::nullopt;
  ProcessorSample sample;
  for (std::size_t i = 0; i < read; ++i) {
    sample.total += fields[i];
    if (i != 3 && i != 4) sample.busy += fields[i];
  }
  constexpr std::string_view kRunning = "\nprocs_running ";
  if (const std::size_t at = text.find(kRunning); at != std::string_view::npos) {
    std::array<std::uint64_t, 1> running{};
    if (read_numbers(text.substr(at + kRunning.size()), running) == 1) sample.running = running[0];
  }
  return sample;
}

std::optional<char> task_state_from_stat(std::string_view text) {
  // "pid (comm) state ppid ...": the command ends at the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos || close + 2 >= text.size() || text[close + 1] != ' ') return std::nullopt;
  const char state = text[close + 2];
  if (!std::isalpha(static_cast<unsigned char>(state))) return std::nullopt;
  return state;
}

std::optional<std::uint64_t> process_ticks_from_stat(std::string_view text) {
  if (!task_state_from_stat(text)) return std::nullopt;
  // Fields 4 (ppid) to 15 (stime) follow the state.
  std::string_view rest = text.substr(text.rfind(')') + 3);
  // ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
  std::array<std::uint64_t, 12> fields{};
  // tty_nr and tpgid may be negative: read them as text and skip them.
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < fields.size()) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    if (at >= rest.size()) return std::nullopt;
    std::size_t end = at;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\n') ++end;
    const std::string_view word = rest.substr(at, end - at);
    if (!word.starts_with('-')) {
      const auto [last, error] = std::from_chars(word.data(), word.data() + word.size(), fields[count]);
      if (error != std::errc() || last != word.data() + word.size()) return std::nullopt;
    }
    ++count;
    at = end;
  }
  return fields[10] + fields[11];
}

unsigned idle_processors(const ProcessorSample& before, const ProcessorSample& after, unsigned processors) {
  processors = std::max(processors, 1u);
  double others = after.running > after.own_running ? static_cast<double>(after.running - after.own_running) : 0.0;
  if (after.total > before.total && after.busy >= before.busy && after.own >= before.own) {
    // The span in ticks of one processor.
    const double span = static_cast<double>(after.total - before.total) / processors;
    const double busy = static_cast<double>(after.busy - before.busy);
    const double own = static_cast<double>(after.own - before.own);
    others = std::max(others, std::ceil(std::max(0.0, busy - own) / span));
  }
  const double idle = static_cast<double>(processors) - others;
  return static_cast<unsigned>(std::clamp(idle, 1.0, static_cast<double>(processors)));
}

unsigned processors_for_editor_build(unsigned processors) {
  static std::mutex mutex;
  static std::optional<ProcessorSample> last_sample;
  static std::chrono::steady_clock::time_point last_time;
  static unsigned last_answer = 0;
  constexpr auto kShortest = std::chrono::seconds(1);
  constexpr auto kLongest = std::chrono::seconds(5);

  const std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  if (last_sample && last_answer != 0 && now - last_time < kShortest) return std::min(last_answer, processors);
  const auto sample = sample_now();
  unsigned answer = processors;
  if (sample) {
    // After a pause the working time since the last build says little of
    // now: the ready threads alone count.
    const bool recent = last_sample && now - last_time <= kLongest;
    answer = idle_processors(recent ? *last_sample : *sample, *sample, processors);
  }
  last_sample = sample;
  last_time = now;
  last_answer = answer;
  return answer;
}

}  // namespace velmar::lsp_server::session
