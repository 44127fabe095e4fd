// The language server's JSON-RPC transport: decoding a 10,000-line
// textDocument/didOpen frame (MB/s), and the round trip of a small frame
// through a pipe (queued, written by the writer thread, read and decoded),
// with its p50 and p95 in microseconds; then the same for a request the
// whole server answers at once (read, guarded, started from the lane, run
// on a worker, answered).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "velmar/lsp_server/jsonrpc/frame_reader.hpp"
#include "velmar/lsp_server/jsonrpc/message.hpp"
#include "velmar/lsp_server/jsonrpc/outgoing_queue.hpp"
#include "velmar/lsp_server/lsp_runtime/lsp_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace jsonrpc = velmar::lsp_server::jsonrpc;

// Both loops of example_text test this bound, so a long file is cut in mid-file and a short
// release is repeated until the bound is reached.
constexpr std::size_t document_lines = 10000;

// The release's example models, one after the other, cut at 10,000 lines.
std::string example_text() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml" / "src")) {
    if (entry.is_regular_file() && entry.path().extension() == ".sysml") files.push_back(entry.path());
  }
  // Directory iteration has no fixed order. Sorting gives the same text, and so the same frame, on
  // every run over the same release.
  std::sort(files.begin(), files.end());
  std::string text;
  std::size_t lines = 0;
  // Each round appends all the files again while lines are still wanted. With no files found the
  // loop ends at once and the text stays empty, where testing the count alone would never finish.
  for (std::size_t round = 0; lines < document_lines && !files.empty(); ++round) {
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (std::size_t at = 0; at < content.size() && lines < document_lines;) {
        std::size_t end = content.find('\n', at);
        // `end` is one past the newline, or the end of the file for an unfinished last line.
        // "ab\ncd" gives "ab\n" (0 to 3), then "cd" (3 to 5).
        end = end == std::string::npos ? content.size() : end + 1;
        text.append(content, at, end - at);
        // Without this, a file whose last line has no newline would run into the first line of the
        // next file, and `lines` would count one line more than the text holds.
        if (text.back() != '\n') text.push_back('\n');
        ++lines;
        at = end;
      }
      if (lines >= document_lines) break;
    }
  }
  return text;
}

std::string did_open_frame() {
  std::string body =
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///workspace/model.sysml","languageId":"sysml","version":1,"text":)";
  jsonrpc::append_json_string(body, example_text());
  // Closes textDocument, params and the message, in that order; the opening literal stops right
  // after the "text" key.
  body += "}}}";
  return jsonrpc::encode_frame(body);
}

// Bytes from memory, handed out in the sizes a pipe gives.
class MemorySource final : public jsonrpc::ByteSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  // Returns the smallest of the caller's room, what is left and 64 KiB, so 0 means the end of the
  // data. With 150,000 bytes left and a larger buffer, the calls give 65,536, 65,536 and 18,928
  // bytes.
  std::size_t read(std::span<char> buffer) override {
    const std::size_t n = std::min({buffer.size(), data_.size(), std::size_t{65536}});
    std::memcpy(buffer.data(), data_.data(), n);
    data_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view data_;
};

void BM_DecodeDidOpenFrame(benchmark::State& state) {
  const std::string frame = did_open_frame();
  for (auto _ : state) {
    // Reading uses the source up, so each iteration takes a new source and reader. The source only
    // views `frame`, which must outlive it.
    MemorySource source(frame);
    jsonrpc::FrameReader reader(source);
    auto event = reader.next();
    if (!std::holds_alternative<jsonrpc::IncomingMessage>(event)) {
      state.SkipWithError("the didOpen frame did not decode");
      break;
    }
    benchmark::DoNotOptimize(event);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frame.size()));
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_DecodeDidOpenFrame)->Unit(benchmark::kMillisecond);

void BM_PipeRoundTrip(benchmark::State& state) {
  int ends[2];
  if (::pipe(ends) != 0) {
    state.SkipWithError("pipe failed");
    return;
  }
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///workspace/model.sysml"},"position":{"line":10,"character":4}}})";
  std::vector<double> micros;
  {
    // This thread is both ends of the pipe: the queue writes to ends[1] and the reader takes the
    // frame back from ends[0]. The block destroys the queue and the reader before their
    // descriptors are closed below.
    jsonrpc::OutgoingQueue queue(ends[1]);
    jsonrpc::FdByteSource source(ends[0]);
    jsonrpc::FrameReader reader(source);
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      queue.send(body);
      // Blocks until the frame has come back, so one frame at a time is under way and no sample
      // includes waiting behind another.
      auto event = reader.next();
      const auto stop = std::chrono::steady_clock::now();
      if (!std::holds_alternative<jsonrpc::IncomingMessage>(event)) {
        state.SkipWithError("the frame did not come back");
        break;
      }
      micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
  }
  ::close(ends[0]);
  ::close(ends[1]);
  // A run that failed on its first frame has no samples, and the index size() - 1 below would wrap
  // around.
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  // Nearest sample by rank, without interpolation: 200 samples give index 190, 10 samples give
  // index 9.
  state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
}
// Wall clock, because time spent blocked on the pipe or in the writer thread is missing from this
// thread's CPU time.
BENCHMARK(BM_PipeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ServerRoundTrip(benchmark::State& state) {
  int to_server[2];
  int from_server[2];
  if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) {
    state.SkipWithError("pipe failed");
    return;
  }
  const auto write_frame = [&](std::string_view body) {
    const std::string frame = jsonrpc::encode_frame(body);
    std::string_view rest = frame;
    while (!rest.empty()) {
      // A pipe may take only part of the bytes, so the loop goes on from where the last write
      // stopped.
      const ssize_t n = ::write(to_server[1], rest.data(), rest.size());
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  std::vector<double> micros;
  {
    velmar::common::Runtime runtime;
    auto host = std::make_shared<velmar::lsp_server::lsp_runtime::ServerHost>();
    host->server_version = "bench";
    velmar::lsp_server::lsp_runtime::LspServer server(host, runtime);
    // `serve` occupies its thread until the session ends, so it gets one of its own while this
    // thread plays the client.
    std::thread serving([&] {
      jsonrpc::FdByteSource input(to_server[0]);
      server.serve(input, from_server[1]);
    });
    jsonrpc::FdByteSource source(from_server[0]);
    jsonrpc::FrameReader reader(source);
    write_frame(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{}}})");
    // Takes the initialize answer off the pipe. Left there, the first timed read would return it,
    // and every later sample would be paired with the answer before its own.
    reader.next();
    // Registered, and answered at once by its body.
    const std::string body =
        R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///workspace/model.sysml"},"position":{"line":10,"character":4}}})";
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      write_frame(body);
      auto event = reader.next();
      const auto stop = std::chrono::steady_clock::now();
      if (!std::holds_alternative<jsonrpc::IncomingMessage>(event)) {
        state.SkipWithError("no answer came back");
        break;
      }
      micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    write_frame(R"({"jsonrpc":"2.0","method":"exit"})");
    // The join must come before the block ends: the thread uses `server`, and destroying a thread
    // that is still joinable terminates the program.
    serving.join();
  }
  for (int fd : {to_server[0], to_server[1], from_server[0], from_server[1]}) ::close(fd);
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
}
BENCHMARK(BM_ServerRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
