// Seeded mutants of valid frames: whatever a client sends, the reader gives
// one message or one protocol error per frame and keeps reading.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "transport_support.hpp"

namespace {

using velmar::lsp_server::jsonrpc::encode_frame;
using velmar::lsp_server::jsonrpc::EndOfInput;
using velmar::lsp_server::jsonrpc::FrameReader;
namespace t = velmar::lsp_server::testing;

// 100,000 by default (about 2 s in the sanitizer build); VELMAR_FRAME_MUTANTS
// sets another count.
std::size_t mutant_count() {
  if (const char* raw = std::getenv("VELMAR_FRAME_MUTANTS")) {
    // atoll gives 0 for text that does not start with a number, so such a value, like zero or a
    // negative one, falls through to the default.
    const long long value = std::atoll(raw);
    if (value > 0) return static_cast<std::size_t>(value);
  }
  return 100000;
}

// The list is built on the first call and lives until the program ends, so callers may hold
// references into it.
const std::vector<std::string>& seed_bodies() {
  static const std::vector<std::string> bodies = {
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":"file:///w","capabilities":{"textDocument":{"hover":{"contentFormat":["markdown"]}}}}})",
      R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///w/a.sysml","languageId":"sysml","version":1,"text":"package P {\n  part def A { attribute m : Real = 1.5e3; }\n  // caf\u00e9 \ud83d\ude00\n}\n"}}})",
      R"({"jsonrpc":"2.0","id":"r-7","method":"textDocument/hover","params":{"textDocument":{"uri":"file:///w/a.sysml"},"position":{"line":1,"character":12}}})",
      R"({"jsonrpc":"2.0","id":4,"result":[{"a":true,"b":false,"c":null,"d":-0.5E-3}]})",
      R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})",
      "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":[\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"]}",
  };
  return bodies;
}

// Byte strings that change how JSON reads.
const std::vector<std::string>& splices() {
  static const std::vector<std::string> pieces = {
      "{",    "}",      "[",     "]",          "\"",       ",",         ":",        "\\",   "\\u",  "\\ud800",
      "null", "\"id\":", "1e999", "-",          "\x00",     "\xFF",      "\xC3",     "\xED\xA0\x80",
      "\xF4\x90\x80\x80", "[[[[[[[[", "\r\n\r\n", "Content-Length: 5\r\n\r\n", "\"method\":", "\"jsonrpc\":\"2.0\","};
  return pieces;
}

// Makes one to four edits, each on the result of the one before, so the text can shrink to nothing
// and grow again.
std::string mutate(std::string text, std::mt19937_64& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    // The position may equal the size, which lets an insertion append. Cases that need an existing
    // byte take it modulo the size: with 10 bytes, position 10 becomes index 0.
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 6) {
      case 0:  // flip one bit
        if (!text.empty()) text[at % text.size()] ^= static_cast<char>(1u << (random() % 8));
        break;
      case 1:  // a random byte
        text.insert(at, 1, static_cast<char>(random() % 256));
        break;
      case 2:  // drop a range
        if (!text.empty()) text.erase(at % text.size(), 1 + random() % 8);
        break;
      case 3:  // cut
        // The position is at most the size, so this only shortens; position 0 leaves an empty
        // string, which the flip and drop cases then pass over.
        text.resize(at);
        break;
      case 4: {  // repeat a range
        const std::size_t length = 1 + random() % 16;
        // substr returns a copy, so the insertion does not read from the string it is changing.
        // Near the end the copy is shorter than asked, and at the end it is empty.
        text.insert(at, text.substr(at % (text.size() + 1), length));
        break;
      }
      default: {
        const auto& pieces = splices();
        text.insert(at, pieces[random() % pieces.size()]);
      }
    }
  }
  return text;
}

// Bodies are mutated before they are framed, so each Content-Length is right and the number of
// events must equal the number of frames.
TEST(FrameMutation, EveryMutatedBodyGivesOneMessageOrOneError) {
  // The fixed seed and plain remainders repeat the same mutants on each run with the same count,
  // so a failing frame can be reproduced.
  std::mt19937_64 random(0x5eed'f4a3'2026ULL);
  const std::size_t total = mutant_count();
  constexpr std::size_t per_stream = 500;
  std::size_t messages = 0;
  std::size_t errors = 0;
  for (std::size_t done = 0; done < total;) {
    // The last stream takes what is left: 1,200 mutants make streams of 500, 500 and 200.
    const std::size_t count = std::min(per_stream, total - done);
    std::string stream;
    for (std::size_t i = 0; i < count; ++i) {
      const auto& bodies = seed_bodies();
      stream += encode_frame(mutate(bodies[random() % bodies.size()], random));
    }
    // Reads of every size split the frames differently.
    t::StringSource source(std::move(stream), 1 + random() % 8192);
    FrameReader reader(source);
    for (std::size_t i = 0; i < count; ++i) {
      auto event = reader.next();
      ASSERT_FALSE(std::holds_alternative<EndOfInput>(event)) << "frame " << done + i << " lost";
      if (std::holds_alternative<velmar::lsp_server::jsonrpc::IncomingMessage>(event)) {
        ++messages;
      } else {
        ++errors;
      }
    }
    // One more call must give the end; another event here would mean that some frame had produced
    // two.
    ASSERT_TRUE(std::holds_alternative<EndOfInput>(reader.next()));
    done += count;
  }
  // The mutants must exercise both outcomes.
  EXPECT_GT(messages, total / 50);
  // With 100,000 mutants, more than 2,000 must decode and more than 50,000 must fail.
  EXPECT_GT(errors, total / 2);
}

TEST(FrameMutation, MutatedHeadersNeverStopTheReader) {
  // Mutating the headers too may join or split frames; the reader must only
  // ever give messages and errors, and then the end.
  std::mt19937_64 random(0x4ead'e125ULL);
  const std::size_t total = mutant_count() / 10;
  for (std::size_t done = 0; done < total; done += 100) {
    std::string stream;
    for (int i = 0; i < 100; ++i) {
      const auto& bodies = seed_bodies();
      // Here the whole frame is mutated, so an edit can hit the length or the blank line and no
      // exact event count can be expected.
      stream += mutate(encode_frame(bodies[random() % bodies.size()]), random);
    }
    t::StringSource source(std::move(stream), 1 + random() % 512);
    FrameReader reader(source, 1 << 16);
    // One hundred frames may yield more events than frames, so the bound is loose; it turns a
    // reader that never reaches the end into a failure.
    std::size_t events = 0;
    while (!std::holds_alternative<EndOfInput>(reader.next())) ASSERT_LT(++events, 1000u);
  }
}

}  // namespace
