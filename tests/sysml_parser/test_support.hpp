#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/sysml_parser/grammar/calculations.hpp"
#include "velmar/sysml_parser/names.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/parse_input.hpp"
#include "velmar/sysml_parser/walk.hpp"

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

/// The text under `span`.
inline std::string text_at(std::string_view text, const Span& span) {
  return std::string(text.substr(span.offset, span.len));
}
inline std::string text_of(const Text& t, const Span& span) { return text_at(t.str(), span); }
inline std::string text_of(const ParseContext& context, const Span& span) { return text_at(context.text(), span); }

/// The text of a name, "<none>" without one.
inline std::string name_of(const ParseContext& context, const std::optional<NameToken>& name) {
  return name ? text_of(context, name->span) : "<none>";
}
inline std::string name_text(Text& t, const std::optional<NameToken>& name) {
  return name ? text_at(t.str(), name->span) : std::string("<none>");
}
/// The text of a name, empty without one.
inline std::string name_or_empty(const ParseContext& context, const std::optional<NameToken>& name) {
  return name ? text_of(context, name->span) : std::string();
}

/// The text of qualified-name record `record`.
inline std::string record_text(Text& t, std::uint32_t record) {
  return text_at(t.str(), t.context().qualified_names().at(record).span);
}
inline std::string record_text(const ParseContext& context, QualifiedNameRef ref) {
  return text_of(context, context.qualified_names()[ref.record].span);
}

/// The codes of a parse's diagnostics in order ("<none>" for a finding
/// without one).
inline std::vector<std::string> codes_of(const ParseOutput& out) {
  std::vector<std::string> codes;
  for (const auto& d : out.diagnostics) codes.push_back(d.code.value_or("<none>"));
  return codes;
}

// Counts members the parser recovered from, with or without a finding.
class RecoveredMembers final : public SyntaxVisitor {
 public:
  void visit_site(const DiagnosticSite& site) override {
    if (std::holds_alternative<RecoveredNodeSite>(site) || std::holds_alternative<UnclosedBodySite>(site)) ++count;
  }
  std::size_t count = 0;
};

// The first finding's code ("" when there is none), or a note when a member
// was recovered without one.
inline std::string first_refusal(const std::string& text, Dialect dialect) {
  const ParseOutput out = parse_source(text, dialect);
  if (!out.diagnostics.empty()) return out.diagnostics.front().code.value_or("(no code)");
  RecoveredMembers recovered;
  for (const auto& root : out.roots) recovered.visit_RootElement(root);
  return recovered.count == 0 ? "" : "recovered without a finding";
}

// The body text with its "%" replaced by the member.
inline std::string in_body(const std::string& body, const std::string& member) {
  const std::size_t at = body.find('%');
  return body.substr(0, at) + member + body.substr(at + 1);
}

}  // namespace velmar::sysml_parser::testing
