#pragma once

// The parsed form of one document as the semantic model holds it: the
// parser's output (text, qualified-name records, root elements, findings),
// shared read-only between builds, lowering workers and editor requests.
// Its line index (through which byte offsets become editor positions) is
// declared in line_index.hpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_parser/dialect.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::syntax {

/// One parsed document. Immutable once made; held through
/// `std::shared_ptr<const ParsedSource>`.
class ParsedSource {
 public:
  explicit ParsedSource(sysml_parser::ParseOutput output) : output_(std::move(output)) {}

  /// Parses `text` in `dialect` and shares the result.
  [[nodiscard]] static std::shared_ptr<const ParsedSource> parse(std::string text, sysml_parser::Dialect dialect);

  [[nodiscard]] const sysml_parser::ParseOutput& output() const noexcept { return output_; }
  [[nodiscard]] std::string_view text() const noexcept { return output_.source.text(); }
  [[nodiscard]] sysml_parser::Dialect dialect() const noexcept { return output_.dialect; }
  /// The dialect byte: 0 SysML, 1 KerML.
  [[nodiscard]] std::uint8_t dialect_byte() const noexcept { return static_cast<std::uint8_t>(output_.dialect); }

 private:
  sysml_parser::ParseOutput output_;
};

}  // namespace velmar::sysml_resolution::syntax
