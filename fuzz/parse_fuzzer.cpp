// Parses arbitrary bytes in both dialects and checks what must hold for
// every input: parsing terminates without a crash, every span of the tree
// lies inside the text (on character boundaries when the text is valid
// UTF-8), every finding lies inside the text, and parsing is deterministic
// (a second parse gives the same syntax).
//
// Run from the repository root, seeded with the public release:
//   build/fuzz/fuzz/sysml_parser_fuzzer -max_len=65536 ../shared/sysml-release

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/source_text.hpp"
#include "velmar/sysml_parser/syntax_compare.hpp"
#include "velmar/sysml_parser/walk.hpp"

namespace {

using namespace velmar::sysml_parser;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    std::uint32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= text.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    if ((n == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 3 && (c < 0x10000 || c > 0x10FFFF))) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

class SpanCheck final : public SyntaxVisitor {
 public:
  SpanCheck(std::string_view text, bool boundaries) : text_(text), boundaries_(boundaries) {}
  void visit_span(const Span& span) override {
    const std::uint64_t end = span.offset + span.len;
    if (end < span.offset || end > text_.size()) std::abort();
    if (boundaries_ && (!is_char_boundary(text_, span.offset) || !is_char_boundary(text_, end))) std::abort();
  }

 private:
  std::string_view text_;
  bool boundaries_;
};

void check(const std::string& text, Dialect dialect) {
  const ParseOutput out = parse_source(text, dialect);
  SpanCheck spans(out.source.text(), is_valid_utf8(out.source.text()));
  for (const auto& root : out.roots) spans.visit_RootElement(root);
  for (const ParseDiagnostic& d : out.diagnostics) {
    if (d.offset && *d.offset > out.source.text().size()) std::abort();
  }
  const ParseOutput again = parse_source(text, dialect);
  if (!same_syntax_ignoring_positions(out, again) || out.diagnostics != again.diagnostics) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  check(text, Dialect::SysML);
  check(text, Dialect::KerML);
  return 0;
}
