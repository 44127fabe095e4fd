#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/parse_input.hpp"

namespace velmar::sysml_parser::testing {

/// A text with its parse context, for running single rules in tests. Body
/// expressions are read with the calc-body grammar, as in a whole parse.
class Text {
 public:
  explicit Text(std::string text, Dialect dialect = Dialect::SysML)
      : text_(std::make_unique<std::string>(std::move(text))), context_(std::make_unique<ParseContext>(*text_, dialect)) {
    install_calc_body_grammar();
  }

  [[nodiscard]] ParseInput input() { return context_->start(); }
  [[nodiscard]] ParseInput at(std::uint64_t offset) { return context_->input_at(offset); }
  [[nodiscard]] ParseContext& context() { return *context_; }
  [[nodiscard]] std::string_view str() const { return *text_; }

 private:
  std::unique_ptr<std::string> text_;
  std::unique_ptr<ParseContext> context_;
};

/// The text of the rest of a successful result.
template <class R>
std::string rest_of(const R& result) {
  return std::string(result.rest().fragment);
}

}  // namespace velmar::sysml_parser::testing
