/*
 * Exercises the host side of a generator run over byte buffers used as guest memory: range checks,
 * reads and writes, cancellation and deadline, query serving with its cached response, and
 * diagnostics with their limits. The tests share one query context unless they ask for another,
 * while counters, cache, diagnostics and cancel flag live in a GeneratorStoreState. Requests go in
 * as encoded bytes, and answers come back as a result tag and a payload. The last test repeats a
 * walk over the whole element tree, in sequence and on eight threads, and compares the bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "query_fixture.hpp"
#include "velmar/generator_host/host/guest_memory.hpp"
#include "velmar/generator_host/host/host_functions.hpp"
#include "velmar/generator_host/host/run_state.hpp"
#include "velmar/generator_host/transfer/records.hpp"

namespace {

using namespace velmar::generator_host;
namespace api = velmar::generator_api;
using Bytes = std::vector<std::uint8_t>;
using api::testing::fixture_context;

// A function-local static is initialized once even when several threads call together, so the
// threads of the last test can build their states from it.
const api::SharedGeneratorQueryContext& shared_context() {
  static const api::SharedGeneratorQueryContext context = fixture_context();
  return context;
}

// The new cancel flag keeps one state's cancellation from stopping another. A null context is
// enough where no query runs, as at the start of EntryTest.
GeneratorStoreState fresh_state(api::SharedGeneratorQueryContext context = shared_context()) {
  return new_generator_store_state(std::move(context), new_cancel_flag());
}

template <typename T>
std::string stop_text(const HostResult<T>& result) {
  return result ? std::string("(no stop)") : host_stop_text(result.error());
}
template <typename T>
std::string violation_text(const GuestResult<T>& result) {
  return result ? std::string("(no violation)") : result.error().message;
}

// A guest memory of `size` bytes, each its index modulo 251.
BufferGuestCaller patterned_memory(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return BufferGuestCaller(std::move(bytes));
}

Bytes handle_request(std::string_view handle) {
  TransferWriter out;
  out.text(handle);
  return std::move(out).take();
}

// Reads a response's result tag and, for an error, its text.
struct Response {
  bool ok = false;
  std::string error;
};
// Only an error response is read to its end; a success payload depends on the operation and is
// left to the caller.
Response read_response(const Bytes& bytes) {
  TransferReader in(bytes);
  auto tag = in.variant(2);
  EXPECT_TRUE(tag);
  if (!tag || *tag == 0) return {true, {}};
  auto text = in.text();
  EXPECT_TRUE(text);
  EXPECT_TRUE(in.at_end());
  return {false, text ? *text : std::string()};
}

TEST(GuestMemory, RangeChecksComeFirst) {
  struct Case {
    std::int32_t pointer;
    std::int32_t length;
    const char* error;
  };
  // The pointer is tested before the length, so -1 for both names the pointer. The length limit,
  // 64 MiB, is inclusive. INT32_MAX with length 0 passes because this check does not know the
  // memory's size.
  const std::vector<Case> cases = {
      {-1, 0, "negative guest memory pointer"},
      {0, -1, "negative guest memory length"},
      {-1, -1, "negative guest memory pointer"},
      {0, 67'108'864, nullptr},
      {0, 67'108'865, "guest transfer exceeds the ABI limit"},
      {INT32_MAX, 0, nullptr},
  };
  for (const Case& c : cases) {
    auto range = check_guest_range(c.pointer, c.length);
    if (c.error == nullptr) {
      ASSERT_TRUE(range) << c.pointer << "," << c.length;
      EXPECT_EQ(range->pointer, static_cast<std::uint32_t>(c.pointer));
    } else {
      EXPECT_EQ(violation_text(range), c.error) << c.pointer << "," << c.length;
    }
  }
  // Without a memory export the range is still refused first.
  auto missing = BufferGuestCaller::without_memory();
  EXPECT_EQ(violation_text(read_guest_bytes(missing, -1, 4)), "negative guest memory pointer");
  EXPECT_EQ(violation_text(read_guest_bytes(missing, 0, 4)), "generator does not export memory");
  // With the second argument true the memory counts as not exported, although its 16 bytes would
  // cover the read.
  BufferGuestCaller shared(Bytes(16), true);
  EXPECT_EQ(violation_text(read_guest_bytes(shared, 0, 4)), "generator does not export memory");
}

TEST(GuestMemory, ReadsAndWrites) {
  auto memory = patterned_memory(16);
  struct Read {
    std::int32_t pointer;
    std::int32_t length;
    bool ok;
  };
  // A range may end at the memory size: 10 + 6 = 16 is read, 10 + 7 = 17 is not. Empty ranges obey
  // the same rule, so pointer 16 is accepted and 17 refused. A length at the transfer limit fails
  // only on the bounds.
  for (const Read& r : std::vector<Read>{{16, 0, true}, {17, 0, false}, {10, 6, true}, {10, 7, false},
                                         {0, 16, true}, {0, 67'108'864, false}, {INT32_MAX, 1, false}}) {
    auto bytes = read_guest_bytes(memory, r.pointer, r.length);
    if (r.ok) {
      ASSERT_TRUE(bytes) << r.pointer << "," << r.length << ": " << violation_text(bytes);
      ASSERT_EQ(bytes->size(), static_cast<std::size_t>(r.length));
      if (r.length > 0) { EXPECT_EQ((*bytes)[0], static_cast<std::uint8_t>(r.pointer)); }
    } else {
      EXPECT_EQ(violation_text(bytes), "out of bounds memory access") << r.pointer << "," << r.length;
    }
  }

  // 0xC0 never occurs in UTF-8, so it is invalid, while 0xE2 0x82 starts a three-byte character
  // that is cut off. The index in the message counts from the start of the text: address 4 is
  // index 1 of a read from 3.
  BufferGuestCaller text_memory(Bytes{'o', 'k', 0xC0, 'x', 0xE2, 0x82});
  auto ok = read_guest_text(text_memory, 0, 2);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "ok");
  EXPECT_EQ(violation_text(read_guest_text(text_memory, 2, 1)),
            "guest string is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(violation_text(read_guest_text(text_memory, 3, 3)),
            "guest string is not UTF-8: incomplete utf-8 byte sequence from index 1");

  const Bytes response(10, 0xAB);
  // Too small a buffer answers minus the length and writes nothing, even
  // where the buffer would leave the memory.
  for (std::int32_t pointer : {0, 10, 1000}) {
    // The negative answer tells the guest what size to call again with. Pointer 1000 lies outside
    // the 16 bytes and still gets -10, so the size is compared before the bounds.
    auto answer = write_query_response(memory, pointer, 9, response);
    ASSERT_TRUE(answer) << violation_text(answer);
    EXPECT_EQ(*answer, -10);
  }
  EXPECT_EQ(memory.bytes(), patterned_memory(16).bytes());
  auto fits = write_query_response(memory, 6, 10, response);
  ASSERT_TRUE(fits) << violation_text(fits);
  EXPECT_EQ(*fits, 10);
  EXPECT_EQ(memory.bytes()[5], 5);
  EXPECT_EQ(memory.bytes()[6], 0xAB);
  EXPECT_EQ(memory.bytes()[15], 0xAB);
  EXPECT_EQ(violation_text(write_query_response(memory, 7, 10, response)), "out of bounds memory access");
  EXPECT_EQ(violation_text(write_query_response(memory, 0, -1, response)), "negative guest memory length");
  // Bytes beyond the response are left as they were.
  auto larger = write_query_response(memory, 0, 16, Bytes{1, 2});
  ASSERT_TRUE(larger);
  EXPECT_EQ(*larger, 2);
  EXPECT_EQ(memory.bytes()[2], 2);
  EXPECT_EQ(memory.bytes()[6], 0xAB);
  // One byte over the limit, and the buffer is too small as well. The limit error wins over the
  // negative length, which would name a size that the range check refuses.
  const Bytes huge(67'108'865, 0);
  EXPECT_EQ(violation_text(write_query_response(memory, 0, 67'108'864, huge)), "host response exceeds the ABI limit");
}

TEST(RunState, EntryTest) {
  using Clock = std::chrono::steady_clock;
  auto state = fresh_state(nullptr);
  EXPECT_FALSE(check_run_interrupt(state));
  auto now = Clock::now();
  // The clock reads the local variable now by reference, so the test moves time by changing it
  // instead of sleeping.
  state.clock = [&] { return now; };
  state.deadline = now + std::chrono::seconds(1);
  EXPECT_FALSE(check_run_interrupt(state));
  now += std::chrono::seconds(1);
  // Time equal to the deadline already counts as exceeded.
  EXPECT_EQ(check_run_interrupt(state), GenerationInterrupt::DeadlineExceeded);
  state.cancel_flag->store(true);
  // Both conditions hold here, and cancellation is reported before the deadline.
  EXPECT_EQ(check_run_interrupt(state), GenerationInterrupt::Cancelled);
  EXPECT_EQ(host_stop_text(HostStop(GenerationInterrupt::Cancelled)), "generation was cancelled");
  EXPECT_EQ(host_stop_text(HostStop(GenerationInterrupt::DeadlineExceeded)),
            "generation exceeded its wall-clock budget");

  // A flag set by another thread stops the next host call.
  auto run = fresh_state();
  auto memory = patterned_memory(64);
  auto first = query_host_function(run, memory, 0, 0, 0, 0, 64);
  ASSERT_TRUE(first) << stop_text(first);
  std::thread([flag = run.cancel_flag] { flag->store(true); }).join();
  // This request repeats the one just answered, so the flag is tested before a cached response
  // could be used.
  EXPECT_EQ(stop_text(query_host_function(run, memory, 0, 0, 0, 0, 64)), "generation was cancelled");
  EXPECT_EQ(stop_text(diagnostic_host_function(run, memory, 0, 0, 1, 0, 0)), "generation was cancelled");
  EXPECT_EQ(run.query_count, 1u);
}

TEST(QueryHost, RetryCacheCountsAndStops) {
  auto state = fresh_state();
  auto memory = patterned_memory(1 << 16);
  const Bytes untouched = memory.bytes();

  // A zero-size buffer only asks for the length. The query still runs and its response is kept in
  // the state, so the next call with the same operation and request copies it out without counting
  // again.
  auto sized = query_host_function(state, memory, 1, 0, 0, 0, 0);
  ASSERT_TRUE(sized) << stop_text(sized);
  ASSERT_LT(*sized, 0);
  EXPECT_EQ(memory.bytes(), untouched);
  EXPECT_EQ(state.query_count, 1u);
  const std::int32_t length = static_cast<std::int32_t>(-*sized);
  auto written = query_host_function(state, memory, 1, 0, 0, 256, length);
  ASSERT_TRUE(written) << stop_text(written);
  EXPECT_EQ(*written, length);
  EXPECT_EQ(state.query_count, 1u);
  const Bytes roots(memory.bytes().begin() + 256, memory.bytes().begin() + 256 + length);
  EXPECT_EQ(roots, state.response_cache->response);
  EXPECT_TRUE(read_response(roots).ok);

  // Op 1 ignores its request bytes, even ones that are no record; they
  // are another request, so it runs (and counts) again.
  auto garbage = query_host_function(state, memory, 1, 100, 7, 256, length);
  ASSERT_TRUE(garbage) << stop_text(garbage);
  EXPECT_EQ(state.query_count, 2u);
  EXPECT_EQ(Bytes(memory.bytes().begin() + 256, memory.bytes().begin() + 256 + length), roots);

  auto model = serve_generator_query(state, 0, {});
  ASSERT_TRUE(model);
  TransferWriter info;
  info.variant(0);
  info.text("blake3:test");
  info.text("0.64.0");
  info.text("0.5.0");
  EXPECT_EQ(*model, info.bytes());
  EXPECT_EQ(state.query_count, 3u);
  // The cache now holds operation 0 in place of operation 1, so this repeat does not count.
  auto again = serve_generator_query(state, 0, {});
  ASSERT_TRUE(again);
  EXPECT_EQ(state.query_count, 3u);

  EXPECT_EQ(stop_text(query_host_function(state, memory, 16, 0, 0, 0, 64)), "unknown Velmar query operation 16");
  EXPECT_EQ(stop_text(query_host_function(state, memory, -1, 0, 0, 0, 64)), "unknown Velmar query operation -1");
  // Unknown operations are counted before they are refused: 3 + 2 = 5. The undecodable request
  // below counts too, which makes 6.
  EXPECT_EQ(state.query_count, 5u);
  EXPECT_EQ(stop_text(query_host_function(state, memory, 3, 0, 0, 0, 64)),
            "invalid Velmar query request: Hit the end of buffer, expected more data");
  EXPECT_EQ(state.query_count, 6u);
  // A failed call leaves the cache as it was.
  EXPECT_EQ(state.response_cache->operation, 0u);
  EXPECT_EQ(stop_text(query_host_function(state, memory, 1, 0, 67'108'865, 0, 64)),
            "guest transfer exceeds the ABI limit");
  EXPECT_EQ(stop_text(query_host_function(state, memory, 1, 0, 0, 1 << 16, length)), "out of bounds memory access");
  // Only the second of the last two calls counts. The oversized request range stops before the
  // query runs; operation 1 does run, as the cache holds operation 0, and fails when its response
  // is written past the end.
  EXPECT_EQ(state.query_count, 7u);

  // Model failures travel inside the response.
  const Bytes unknown_metaclass = {0x01, 0x03, 'F', 'o', 'o'};
  // The host call itself succeeds; tag 1 and the text are inside the response, so the run is not
  // stopped.
  auto unsupported = serve_generator_query(state, 2, unknown_metaclass);
  ASSERT_TRUE(unsupported);
  EXPECT_EQ(read_response(*unsupported).error, "immutable semantic query is unsupported: unknown metaclass `Foo`");
  auto unknown_handle = serve_generator_query(state, 4, handle_request("h:nope"));
  ASSERT_TRUE(unknown_handle);
  EXPECT_EQ(read_response(*unknown_handle).error, "unknown or expired element handle `h:nope`");

  auto limited = fresh_state(api::testing::fixture_context(1));
  // 0x00 is an absent metaclass, so nothing is filtered and the answer exceeds the one element
  // allowed.
  auto over = serve_generator_query(limited, 2, Bytes{0x00});
  ASSERT_TRUE(over);
  EXPECT_TRUE(read_response(*over).error.starts_with("query returned ")) << read_response(*over).error;
  EXPECT_TRUE(read_response(*over).error.ends_with(" elements; the configured limit is 1"));
}

TEST(DiagnosticHost, LimitsAndHandles) {
  auto state = fresh_state();
  Bytes bytes(200'000, 'a');
  std::memcpy(bytes.data(), "hello", 5);
  // A real handle at 1000.
  auto roots = api::query_root_elements(*shared_context());
  ASSERT_TRUE(roots && !roots->empty());
  const std::string handle = roots->front().handle;
  std::memcpy(bytes.data() + 1000, handle.data(), handle.size());
  const auto handle_length = static_cast<std::int32_t>(handle.size());
  // A two-byte character at 100'000 + 65'535 and 65'536.
  bytes[165'535] = 0xC3;
  bytes[165'536] = 0xA9;
  bytes[180'000] = 0xFF;
  BufferGuestCaller memory(std::move(bytes));

  EXPECT_EQ(stop_text(diagnostic_host_function(state, memory, 4, 0, 1, 0, 0)), "unknown Velmar diagnostic level 4");
  EXPECT_EQ(stop_text(diagnostic_host_function(state, memory, -1, 0, 1, 0, 0)),
            "unknown Velmar diagnostic level -1");
  struct Call {
    std::int32_t level, message_pointer, message_length, handle_pointer, handle_length;
    const char* stop;
  };
  // Order matters, since the checks below index the kept diagnostics: the five calls without a
  // stop text are kept, the four that stop add nothing. An unknown handle is only dropped, but one
  // that is not UTF-8 stops the run. A cut at 65'536 would fall between 0xC3 and 0xA9, so one byte
  // less is kept.
  const std::vector<Call> calls = {
      {0, 0, 0, 0, 0, nullptr},                      // empty message, no handle
      {1, 0, 5, 0, 5, nullptr},                      // handle read at address 0: unknown, dropped
      {2, 0, 5, 1000, handle_length, nullptr},       // a known handle is kept
      {3, 6, 65'537, 0, 0, nullptr},                 // cut at 65'536
      {3, 100'000, 65'537, 0, 0, nullptr},           // cut at 65'535 (a character spans the cut)
      {0, 180'000, 1, 0, 0, "guest string is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {0, 0, 5, 180'000, 1, "guest string is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
      {0, -1, 5, 0, 0, "negative guest memory pointer"},
      {0, 199'999, 2, 0, 0, "out of bounds memory access"},
  };
  for (const Call& c : calls) {
    auto result = diagnostic_host_function(state, memory, c.level, c.message_pointer, c.message_length,
                                           c.handle_pointer, c.handle_length);
    EXPECT_EQ(stop_text(result), c.stop ? c.stop : "(no stop)") << c.message_pointer;
  }
  ASSERT_EQ(state.diagnostics.size(), 5u);
  EXPECT_EQ(state.diagnostics[0], (GeneratorDiagnostic{"", std::nullopt, GeneratorDiagnosticLevel::Debug}));
  EXPECT_EQ(state.diagnostics[1], (GeneratorDiagnostic{"hello", std::nullopt, GeneratorDiagnosticLevel::Info}));
  EXPECT_EQ(state.diagnostics[2].element_handle, handle);
  EXPECT_EQ(state.diagnostics[3].message.size(), 65'536u);
  EXPECT_EQ(state.diagnostics[4].message.size(), 65'535u);
  // Message bytes count as kept after the cut: 0 + 5 + 5 = 10, then the two long ones. The handle
  // adds nothing.
  EXPECT_EQ(state.diagnostic_bytes, 10u + 65'536u + 65'535u);

  // The byte limit looks at the total before the message.
  state.diagnostic_bytes = 4'194'303;
  // The total is one below 4 MiB, so this message is kept whole and carries it past the limit. The
  // next one is dropped, yet its call succeeds.
  ASSERT_TRUE(diagnostic_host_function(state, memory, 1, 6, 65'536, 0, 0));
  EXPECT_EQ(state.diagnostics.size(), 6u);
  EXPECT_EQ(state.diagnostic_bytes, 4'194'303u + 65'536u);
  ASSERT_TRUE(diagnostic_host_function(state, memory, 1, 0, 1, 0, 0));
  EXPECT_EQ(state.diagnostics.size(), 6u);

  // Past 10'000 kept diagnostics a call keeps nothing, even with a bad
  // range, but a bad level still stops.
  auto full = fresh_state();
  // These messages come to only 10'000 bytes, so the number of diagnostics is the limit reached,
  // not the byte total.
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(diagnostic_host_function(full, memory, 1, 0, 1, 0, 0));
  EXPECT_TRUE(diagnostic_host_function(full, memory, 1, -1, -1, -1, -1));
  EXPECT_EQ(full.diagnostics.size(), 10'000u);
  EXPECT_EQ(stop_text(diagnostic_host_function(full, memory, -1, 0, 1, 0, 0)), "unknown Velmar diagnostic level -1");
}

// Every operation on every element of the fixture's tree, through the
// host's serving path; the responses of one walk in order.
std::vector<Bytes> walk_every_operation(GeneratorStoreState& state, std::size_t* elements = nullptr) {
  // Runs are compared through this list, so its order is part of the result. Error responses are
  // recorded too; a host stop fails the test.
  std::vector<Bytes> responses;
  auto serve = [&](std::uint32_t op, const Bytes& request) {
    auto response = serve_generator_query(state, op, request);
    EXPECT_TRUE(response) << op << ": " << stop_text(response);
    if (!response) return Bytes{};
    EXPECT_LE(response->size(), kGuestTransferLimit);
    responses.push_back(*response);
    return std::move(response).value();
  };
  // These operations get an empty request. Operation 1 must stay second, as responses[1] is read
  // below for the roots.
  for (std::uint32_t op : {0u, 1u, 9u, 10u, 11u, 13u}) serve(op, {});
  serve(2, {0x00});
  // The tree, walked down from the roots with op 3.
  std::vector<std::string> pending;
  // Reads each element in the field order of the encoding; a field left out would shift the reads
  // after it. The lambda returns nothing because a failed ASSERT does a bare return, which leaves
  // only the lambda.
  auto push_children = [&](const Bytes& response) {
    TransferReader in(response);
    auto tag = in.variant(2);
    if (!tag || *tag != 0) return;
    auto count = in.count();
    ASSERT_TRUE(count);
    for (std::size_t i = 0; i < *count; ++i) {
      auto handle = in.text();
      ASSERT_TRUE(handle);
      pending.push_back(*handle);
      ASSERT_TRUE(in.text());
      ASSERT_TRUE(decode_metaclass(in));
      auto present = in.option_tag();
      ASSERT_TRUE(present);
      if (*present) { ASSERT_TRUE(in.text()); }
      ASSERT_TRUE(in.text());
      ASSERT_TRUE(in.boolean());
    }
    EXPECT_TRUE(in.at_end());
  };
  push_children(responses[1]);
  std::size_t walked = 0;
  // pending is a stack, so the walk goes depth first in a fixed order. Nothing records visited
  // handles: the walk ends because the elements form a tree.
  while (!pending.empty()) {
    const std::string handle = std::move(pending.back());
    pending.pop_back();
    ++walked;
    const Bytes request = handle_request(handle);
    push_children(serve(3, request));
    // Operation 12 is left out here; the test below asks for it once per view in the catalog.
    for (std::uint32_t op : {4u, 5u, 6u, 7u, 8u, 14u, 15u}) {
      const Bytes response = serve(op, request);
      if (!response.empty() && response[0] == 1) read_response(response);
    }
  }
  if (elements) *elements = walked;
  return responses;
}

TEST(QueryHost, EveryOperationOnTheVehicleFixture) {
  auto state = fresh_state();
  std::size_t elements = 0;
  const auto first = walk_every_operation(state, &elements);
  EXPECT_GE(elements, 30u);

  // Every view's publication encodes and is the same bytes each time.
  auto catalog = api::query_diagram_view_catalog(*shared_context());
  ASSERT_TRUE(catalog);
  ASSERT_EQ(catalog->size(), 10u);
  std::vector<Bytes> views;
  for (const auto& entry : *catalog) {
    auto response = serve_generator_query(state, 12, handle_request(entry.handle));
    ASSERT_TRUE(response);
    EXPECT_EQ((*response)[0], 0x00) << entry.name << ": " << read_response(*response).error;
    views.push_back(std::move(response).value());
  }
  // Twenty runs of the walk, each with its own state, give the same bytes.
  for (int run = 0; run < 20; ++run) {
    auto again = fresh_state();
    // Comparing inside ASSERT_TRUE keeps a failure from printing both sets of bytes.
    ASSERT_TRUE(walk_every_operation(again) == first) << run;
  }

  // Eight runs at once over the one shared context, each with its own
  // state, each also asking for the smallest view's publication.
  std::size_t smallest = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (views[i].size() < views[smallest].size()) smallest = i;
  }
  const Bytes view_request = handle_request((*catalog)[smallest].handle);
  // Both vectors have their full size before the threads start, and each thread writes only its
  // own slot, so no lock is needed.
  std::vector<std::vector<Bytes>> results(8);
  std::vector<Bytes> thread_views(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      auto own = fresh_state();
      results[t] = walk_every_operation(own);
      auto view = serve_generator_query(own, 12, view_request);
      if (view) thread_views[t] = std::move(view).value();
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < results.size(); ++t) {
    EXPECT_TRUE(results[t] == first) << t;
    // A view that failed in its thread left its slot empty and shows up here as a difference.
    EXPECT_EQ(thread_views[t], views[smallest]) << t;
  }
}

}  // namespace
