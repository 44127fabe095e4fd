#pragma once

// Fixtures of the lowering tests: a parsed text registered as document 0 of
// a fresh model, and the expressions of a parse (feature values,
// multiplicities, filter conditions) in walk order.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "velmar/sysml_parser/walk.hpp"
#include "lower/document.hpp"
#include "lower/model.hpp"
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

/// The records of a lowered model as text, one line per row, for exact
/// comparisons:
///   e<i> <kind> [name] [^owner] [m<kind>/<visibility>[/r<role>]] [detail]
///   r <kind> e<element> '<written text>' [#<sequence>] [caller bytes]
///   skip <reason> '<text>'     recovered '<text>'     link e<a> e<b> <flag>
///   value e<feature> e<expression>     retained e<element> '<text>' v<flag>
///   trigger e<expression> form=<f> literal=<k> [r<reference>]
///   assignment e<assign> target=r<reference>|- e<parameter> e<feature> e<ref>
/// Detail entries: short=, implied=, the set flags (and the implicit-element
/// marks of transitions), mult='<text>' (the multiplicity), bound=<shape>,
/// endmult='<source>'/'<target>' (the end multiplicities, - for none),
/// ends=<count>, ord=<end ordinal>, then=<state>:e<element>,
/// cross=e<element>, first=e<element>, dir=<d>, pos=<argument position>,
/// portion=<kind>, negation=, elseflag=, else or label='<guard>', clause=, from=e<default source>,
/// trigger='<text>', tk=<trigger kind>, text='<expression text>',
/// accept=<part><form><via>, send=<via><to>, rendered=r<reference>.
inline std::string dump_model(const LoweredModel& model, std::string_view text) {
  std::ostringstream out;
  const auto name_of = [&](TextId id) { return std::string(model.texts.text(id).value_or("?")); };
  const auto written = [&](const Span& span) {
    return "'" + std::string(text.substr(std::min<std::size_t>(span.offset, text.size()), span.len)) + "'";
  };
  const auto& t = model.tables;
  for (std::size_t i = 0; i < t.elements.size(); ++i) {
    const ElementRow& row = t.elements[i];
    const ElementDetail& d = t.details[i];
    const RareDetail& rare = d.rare();
    out << "e" << i << " " << element_kind_name(row.kind);
    if (row.name_state == NameState::Interned) out << " " << name_of(row.name);
    if (row.owner) out << " ^" << *row.owner;
    for (const MembershipEntry& m : t.memberships) {
      if (m.member != i) continue;
      out << " m" << int(m.kind) << "/" << int(m.visibility);
      if (m.role != membership_role::kNone) out << "/r" << int(m.role);
      if (m.role != membership_role::kNone && m.role_detail != 0) out << "." << int(m.role_detail);
    }
    if (d.short_name) out << " short=" << name_of(*d.short_name);
    if (rare.implied_name) out << " implied=" << name_of(*rare.implied_name);
    const std::pair<bool, const char*> flags[] = {
        {d.is_abstract, "abstract"},   {d.is_variation, "variation"}, {d.is_individual, "individual"},
        {d.is_derived, "derived"},     {d.is_end, "end"},             {d.is_reference, "ref"},
        {d.is_constant, "constant"},   {d.is_event, "event"},         {d.is_standard, "standard"},
        {d.is_sufficient, "all"},      {d.is_composite, "composite"}, {d.is_portion, "portion"},
        {d.is_variable, "var"},        {d.is_member, "member"},       {d.is_ordered, "ordered"},
        {d.is_nonunique, "nonunique"}, {d.open_body, "open"},         {d.annotates_owner, "annotates"},
        {d.is_named_argument, "named"}, {d.is_parallel, "parallel"},  {d.is_included, "included"},
        {rare.transition_parameter != 0, "tparam"}, {rare.transition_link != 0, "tlink"},
        {rare.transition_payload != 0, "tpayload"}, {rare.accept_payload != 0, "apayload"},
        {rare.transition_succession != 0, "tsucc"}, {rare.guard_expression != 0, "guard"},
        {rare.transition_trigger != 0, "ttrigger"}};
    for (const auto& [set, flag] : flags) {
      if (set) out << " " << flag;
    }
    if (d.multiplicity) out << " mult=" << written(d.multiplicity->span);
    if (d.bound_marker) out << " bound=" << int(*d.bound_marker);
    if (rare.end_multiplicities) {
      const auto end = [&](const std::optional<LoweredMultiplicityRange>& m) {
        return m ? written(m->span) : std::string("-");
      };
      out << " endmult=" << end(rare.end_multiplicities->first) << "/" << end(rare.end_multiplicities->second);
    }
    if (rare.end_count) out << " ends=" << *rare.end_count;
    if (rare.end_ordinal) out << " ord=" << *rare.end_ordinal;
    if (rare.then_source.state != 2) out << " then=" << rare.then_source.state << ":e" << rare.then_source.element;
    if (rare.cross_feature) out << " cross=e" << rare.cross_feature->first;
    if (rare.first_member) out << " first=e" << rare.first_member->first;
    if (d.direction != feature_direction::kNone && row.kind != ElementKind::KermlFeature) {
      out << " dir=" << int(d.direction);
    }
    if (d.argument_position) out << " pos=" << *d.argument_position;
    if (d.portion_kind != 2) out << " portion=" << int(d.portion_kind);
    if (d.negation != 2) out << " negation=" << int(d.negation);
    if (d.else_flag != 2) out << " elseflag=" << int(d.else_flag);
    if (rare.label_tag == LabelTag::Else) out << " else";
    if (rare.label_tag == LabelTag::Guard) out << " label='" << d.label_text() << "'";
    if (rare.action_clause) out << " clause=" << *rare.action_clause;
    if (rare.default_source) out << " from=e" << *rare.default_source;
    if (d.trigger_text()) out << " trigger='" << *d.trigger_text() << "'";
    if (d.trigger_kind != 255) out << " tk=" << int(d.trigger_kind);
    if (d.expression_text()) out << " text='" << *d.expression_text() << "'";
    if (rare.accept_part != 2) {
      out << " accept=" << int(rare.accept_part) << int(rare.accept_form) << int(rare.accept_via);
    }
    if (rare.send_via != 2) out << " send=" << int(rare.send_via) << int(rare.send_to);
    if (rare.rendered_reference) out << " rendered=r" << *rare.rendered_reference;
    out << "\n";
  }
  for (const ReferenceRow& r : t.references) {
    out << "r " << reference_kind_name(r.kind) << " e" << r.element << " " << written(r.span);
    if (r.sequence != 0) out << " #" << r.sequence;
    if (r.caller_bytes != kDefaultCallerBytes) {
      out << " c" << int(r.caller_bytes[0]) << "," << int(r.caller_bytes[1]) << "," << int(r.caller_bytes[2]);
    }
    if (r.import_descriptor) out << " import" << int(r.import_descriptor->form) << "," << int(r.import_descriptor->flag);
    out << "\n";
  }
  for (const FeatureValueRow& v : t.feature_values) out << "value e" << v.feature << " e" << v.expression << "\n";
  for (const LoweredExpression& x : t.retained_expressions) {
    out << "retained e" << x.element << " " << (x.expression ? written(x.expression->span) : "-") << " v"
        << int(x.value);
    if (x.first_operand != 0) out << " first=" << x.first_operand;
    if (x.invocation != 0) out << " invocation";
    out << "\n";
  }
  for (const AnnotationLink& l : t.annotation_links) {
    out << "link e" << l.annotating << " e" << l.annotated << " " << int(l.flag) << "\n";
  }
  for (const TriggerRow& r : t.triggers) {
    out << "trigger e" << r.expression << " form=" << int(r.form) << " literal=" << int(r.literal_kind);
    if (r.form == trigger_form::kReference) out << " r" << r.value;
    out << "\n";
  }
  for (const AssignmentRow& a : t.assignments) {
    out << "assignment e" << a.assign << " target=" << (a.target ? "r" + std::to_string(*a.target) : "-") << " e"
        << a.parameter << " e" << a.feature << " e" << a.ref << "\n";
  }
  for (const SkippedMember& s : t.skipped_members) out << "skip " << int(s.reason) << " " << written(s.span) << "\n";
  for (const RecoveredMemberSpan& s : t.recovered_member_spans) out << "recovered " << written(s.span) << "\n";
  return out.str();
}

/// The first root member of a parsed text, as the node type `T` (which it
/// must be).
template <class T>
const sysml_parser::Node<T>& first_member(const Lowering& l) {
  const auto& root = l.source->output().roots.at(0).payload.value;
  const auto& member = std::get<sysml_parser::Box<sysml_parser::Node<sysml_parser::PackageBodyElement>>>(root);
  return *std::get<sysml_parser::Box<sysml_parser::Node<T>>>(member->payload.value);
}

/// A text and the records (`dump_model`) lowering it as a whole document
/// gives.
struct RecordCase {
  const char* text;
  const char* records;
  bool kerml = false;
};

/// Lowers each text as a whole document and compares its records; no
/// annotation or membership stays pending. Unless `parse_findings_allowed`,
/// each text must parse without findings.
inline void expect_records(const std::vector<RecordCase>& cases, bool parse_findings_allowed = false) {
  for (const RecordCase& c : cases) {
    Lowering l(c.text, c.kerml ? sysml_parser::Dialect::KerML : sysml_parser::Dialect::SysML);
    if (!parse_findings_allowed) {
      EXPECT_TRUE(l.source->output().diagnostics.empty()) << c.text;
    }
    const Status status = lower_document(l.model, l.document);
    EXPECT_TRUE(status.ok()) << c.text << ": status " << int(status.code());
    EXPECT_EQ(dump_model(l.model, l.source->text()), c.records) << c.text;
    EXPECT_TRUE(l.model.pending_annotations.empty()) << c.text;
    EXPECT_FALSE(l.model.pending_membership.pending()) << c.text;
  }
}

}  // namespace velmar::sysml_resolution::lower::testing
