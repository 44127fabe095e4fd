#pragma once

// Fixtures of the lowering tests: a parsed text registered as document 0 of
// a fresh model, and the expressions of a parse (feature values,
// multiplicities, filter conditions) in walk order.

#include <memory>
#include <string>
#include <vector>

#include "velmar/sysml_parser/walk.hpp"
#include "velmar/sysml_resolution/lower/model.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::lower::testing {

using sysml_parser::ExpressionNode;

/// The expressions of a parsed document, in walk order.
class ExpressionSites : public sysml_parser::SyntaxVisitor {
 public:
  std::vector<const sysml_parser::Node<sysml_parser::FeatureValue>*> values;
  std::vector<const sysml_parser::Node<sysml_parser::MultiplicityClause>*> multiplicities;
  std::vector<const ExpressionNode*> filters;

  void visit_FeatureValue(const sysml_parser::Node<sysml_parser::FeatureValue>& node) override {
    values.push_back(&node);
    sysml_parser::walk_FeatureValue(*this, node);
  }
  void visit_MultiplicityClause(const sysml_parser::Node<sysml_parser::MultiplicityClause>& node) override {
    multiplicities.push_back(&node);
    sysml_parser::walk_MultiplicityClause(*this, node);
  }
  void visit_ImportDecl(const sysml_parser::Node<sysml_parser::ImportDecl>& node) override {
    for (const auto& filter : node.payload.filters) {
      if (filter.payload.expression) filters.push_back(filter.payload.expression.get());
    }
    sysml_parser::walk_ImportDecl(*this, node);
  }
  void visit_FilterMemberDecl(const sysml_parser::Node<sysml_parser::FilterMemberDecl>& node) override {
    if (node.payload.condition) filters.push_back(node.payload.condition.get());
    sysml_parser::walk_FilterMemberDecl(*this, node);
  }

  void collect(const sysml_parser::ParseOutput& output) {
    for (const auto& root : output.roots) visit_RootElement(root);
  }
};

/// A text parsed and registered as document 0 (empty identity) of a model.
struct Lowering {
  explicit Lowering(std::string text, sysml_parser::Dialect dialect = sysml_parser::Dialect::SysML)
      : source(syntax::ParsedSource::parse(std::move(text), dialect)) {
    auto inserted = insert_document_row(model, "", 0, source->dialect_byte(), empty_text_digest(), source, {});
    document = inserted.value();
    sites.collect(source->output());
  }

  /// The value expression of the i-th feature value.
  [[nodiscard]] const ExpressionNode& value(std::size_t i = 0) const { return *sites.values.at(i)->payload.value; }
  /// The index of the first qualified-name record whose text is `text`.
  [[nodiscard]] std::uint32_t reference(std::string_view text) const {
    const auto& records = source->output().qualified_names;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto& span = records[i].span;
      if (source->text().substr(span.offset, span.len) == text) return static_cast<std::uint32_t>(i);
    }
    return UINT32_MAX;
  }
  /// A plain element to own what a test lowers.
  ElementIdx make_owner(ElementKind kind = ElementKind::Part) {
    return create_element(model, document, std::nullopt, kind, std::nullopt, Span{}, ElementDetail{}).value();
  }

  std::shared_ptr<const syntax::ParsedSource> source;
  LoweredModel model;
  DocumentIdx document = 0;
  ExpressionSites sites;
};

}  // namespace velmar::sysml_resolution::lower::testing
