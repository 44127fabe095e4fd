// Lowering one document: its root members, then the elements the notation
// implies: multiplicity ranges with their bound expressions, the conjugated
// port definition of every port definition, and the first-member links of
// end features.

#include "lower/document.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "lower/construct.hpp"
#include "lower/handover.hpp"
#include "lower/member_reuse.hpp"
#include "lower/multiplicity_bounds.hpp"

namespace velmar::sysml_resolution::lower {
namespace document_impl {

// One root element through the protocol of the root scope.
struct RootLowering {
  LoweredModel& model;
  const Scope& scope;
  const Span& range;

  Status operator()(const sp::Box<sp::Node<sp::PackageBodyElement>>& member) const {
    const auto* prefix = std::get_if<sp::Box<sp::Node<sp::PrefixMetadataMemberDecl>>>(&member->payload.value);
    if (prefix != nullptr && !(**prefix).payload.body) {
      queue_pending_annotation(model, scope, member->span, (**prefix).payload.reference.name);
      return Status::success();
    }
    return lower_package_body_member(model, scope, range, member->payload);
  }
  template <class T>
  Status operator()(const sp::Box<sp::Node<T>>& node) const {
    const MemberSite site{scope, range, std::nullopt};
    return lower_with_pending_annotations(model, scope, range, [&] { return lower_construct(model, site, *node); });
  }
};

Status lower_root_member(LoweredModel& model, DocumentIdx document, const sp::Node<sp::RootElement>& root) {
  const Scope scope{document, std::nullopt, UnsupportedMemberContext::Package, BodyKind::Package};
  return std::visit(RootLowering{model, scope, root.span}, root.payload.value);
}

// Per kind: whether its elements are features that a first-member link can
// name, and whether they are types.
struct KindTables {
  std::array<bool, kElementKindCount> first_member{};
  std::array<bool, kElementKindCount> type{};
};

const KindTables& kind_tables() {
  static const KindTables tables = [] {
    namespace src = sysml_source;
    KindTables t;
    const src::MetaclassKind feature = src::kind_from_name("Feature");
    const src::MetaclassKind type = src::kind_from_name("Type");
    std::array<src::MetaclassKind, 6> excluded{};
    const std::array<const char*, 6> excluded_names{"MetadataUsage",     "BindingConnectorAsUsage", "Multiplicity",
                                                    "MultiplicityRange", "BindingConnector",        "MetadataFeature"};
    for (std::size_t i = 0; i < excluded.size(); ++i) excluded[i] = src::kind_from_name(excluded_names[i]);
    for (std::uint8_t k = 0; k < kElementKindCount; ++k) {
      const src::MetaclassKind metaclass = metaclass_kind_of(static_cast<ElementKind>(k));
      bool is_excluded = false;
      for (const src::MetaclassKind e : excluded) is_excluded = is_excluded || metaclass == e;
      t.first_member[k] = !is_excluded && src::metaclass_conforms(metaclass, feature);
      t.type[k] = src::metaclass_conforms(metaclass, type);
    }
    return t;
  }();
  return tables;
}

// The bound elements of the multiplicity ranges of the elements
// [first, end): one range element per multiplicity, one expression element
// per bound (lower first), and the retained bound expressions.
// `bounds` holds the bounds of every multiplicity lowered in the document.
Status lower_multiplicity_ranges(LoweredModel& model, DocumentIdx document, MultiplicityBoundScope& bounds,
                                 ElementIdx first, ElementIdx end) {
  std::vector<ElementIdx> owners;
  for (ElementIdx e = first; e < end; ++e) {
    if (model.tables.details[e].multiplicity && model.tables.elements[e].document == document) owners.push_back(e);
  }
  if (owners.empty()) return Status::success();
  for (const ElementIdx owner : owners) {
    // Read in its box: creating elements grows the detail table, which moves
    // the box's pointer but not the range it holds.
    const LoweredMultiplicityRange& range = *model.tables.details[owner].multiplicity.get();
    auto range_element = create_element(model, document, owner, ElementKind::KermlMultiplicityRange, std::nullopt,
                                        range.span, ElementDetail{});
    if (!range_element.ok()) return range_element.error();
    if (Status s = record_membership(model, range_element.value(), membership_kind::kOwned, 0, range.span); !s.ok()) {
      return s;
    }
    for (const BoundDetail* bound : {&range.lower_detail, range.upper_detail ? &*range.upper_detail : nullptr}) {
      if (bound == nullptr) continue;
      auto created = create_expression_element(model, document, range_element.value(), bound->kind,
                                               membership_role::kNone, bound->span);
      if (!created.ok()) return created.error();
      const ElementIdx element = created.value().expression;
      model.tables.details.edit(element).bound_marker = bound->shape;
      for (const std::uint32_t reference : bound->references) {
        if (auto r = record_qualified_reference(model, document, element, reference, ReferenceKind::ExpressionOperand);
            !r.ok()) {
          return r.error();
        }
      }
      const sp::ExpressionNode* expression = bounds.lookup(bound->span.offset, bound->span.len);
      if (expression != nullptr && expression->payload.kind() != sp::ExpressionKind::InfinityLiteral) {
        LoweredExpression retained;
        retained.expression = share_expression(*expression);
        retained.document = document;
        retained.first_operand = 0;
        retained.value = 1;
        retain_expression(model, element, std::move(retained));
      }
    }
  }
  return Status::success();
}

// A `conjugated-port-def` under every port definition of [first, end).
Status lower_conjugated_port_definitions(LoweredModel& model, DocumentIdx document, ElementIdx first, ElementIdx end) {
  for (ElementIdx e = first; e < end; ++e) {
    if (model.tables.elements[e].kind != ElementKind::PortDef) continue;
    // Copied: creating the conjugated definition grows the element table.
    const ElementRow row = model.tables.elements[e];
    if (row.document != document) continue;
    ElementDetail detail;
    if (row.name_state == NameState::Interned) {
      std::string implied = "~";
      implied += model.texts.text(row.name).value_or("");
      auto id = model.texts.intern(implied);
      if (!id.ok()) return id.error();
      detail.edit_rare().implied_name = id.value();
    }
    auto conjugated =
        create_element(model, document, e, ElementKind::ConjugatedPortDef, std::nullopt, row.span, std::move(detail));
    if (!conjugated.ok()) return conjugated.error();
    if (Status s = record_membership(model, conjugated.value(), membership_kind::kOwned, 0, row.span); !s.ok()) {
      return s;
    }
  }
  return Status::success();
}

// The first owned feature member of every end feature of a type.
void link_first_members(LoweredModel& model, DocumentIdx document, ElementIdx first) {
  const KindTables& tables = kind_tables();
  const ElementIdx count = model.element_count();
  // The value expressions among [first, count): only those can be members
  // the walk below asks about.
  std::vector<bool> is_value(count - first, false);
  for (const FeatureValueRow& value : model.tables.feature_values) {
    if (value.expression >= first && value.expression < count) is_value[value.expression - first] = true;
  }
  constexpr ElementIdx none = LoweredModel::kNoElement;
  std::vector<ElementIdx> first_member(count - first, none);
  for (const MembershipEntry& membership : model.tables.memberships) {
    if (membership.kind != membership_kind::kOwned || membership.member >= count || membership.member < first) continue;
    const ElementRow& row = model.tables.elements[membership.member];
    // (A row past the table is outside the rows lowered: a cut's owner.)
    if (row.document != document || !row.owner || *row.owner < first || *row.owner >= count ||
        is_value[membership.member - first]) {
      continue;
    }
    if (!tables.first_member[static_cast<std::uint8_t>(row.kind)]) continue;
    ElementIdx& slot = first_member[*row.owner - first];
    if (slot == none) slot = membership.member;
  }
  for (ElementIdx owner = first; owner < count; ++owner) {
    const ElementIdx member = first_member[owner - first];
    if (member == none) continue;
    const ElementRow& row = model.tables.elements[owner];
    if (!row.owner || *row.owner >= count ||
        !tables.type[static_cast<std::uint8_t>(model.tables.elements[*row.owner].kind)]) {
      continue;
    }
    ElementDetail& detail = model.tables.details.edit(owner);
    if (detail.is_end && !detail.rare().first_member) detail.edit_rare().first_member = std::make_pair(member, member);
  }
}

// Room for the lowering of a document with `records` qualified-name records
// and `text_bytes` bytes of text. Every reference starts at one of the
// records, and a document has about two elements per record (a library
// document between one and three), half as many distinct texts and a
// quarter as many paths; its texts are pieces of its own text, apart from a
// few made-up names. With that room the tables, the working state and the
// pools' buffers and hash indexes grow (moving their rows, or placing their
// entries again) only for an unusual document.
void reserve_lowering(LoweredModel& model, std::size_t records, std::size_t text_bytes) {
  const std::size_t elements = 2 * records + 16;
  const std::size_t references = records + 4;
  LoweredTables& tables = model.tables;
  tables.elements.reserve(tables.elements.size() + elements);
  tables.details.reserve(tables.details.size() + elements);
  tables.memberships.reserve(tables.memberships.size() + elements);
  tables.references.reserve(tables.references.size() + references);
  const std::size_t slots = tables.elements.size() + elements;
  for (std::vector<ElementIdx>* per_element : {&model.last_child, &model.previous_sibling, &model.then_candidate,
                                                &model.last_member_by_owner, &model.feature_counters}) {
    per_element->reserve(slots);
  }
  const std::size_t paths = records / 4 + 8;
  model.texts.reserve(records / 2 + 16, text_bytes);
  model.paths.reserve(paths, 2 * paths);
}

// Where the next block of a lowering begins.
BlockMark block_mark(const LoweredModel& model, const MemberLayout& layout) {
  BlockMark mark;
  std::size_t t = 0;
  for_each_lowered_table(
      [&](const char*, auto member) { mark.rows[t++] = static_cast<std::uint32_t>((model.tables.*member).size()); });
  mark.texts = static_cast<std::uint32_t>(layout.texts.size());
  mark.paths = static_cast<std::uint32_t>(layout.paths.size());
  return mark;
}

// Stops the model's interners logging into a layout on every way out.
struct InternLog {
  LoweredModel& model;
  InternLog(LoweredModel& m, MemberLayout* layout) : model(m) {
    if (layout == nullptr) return;
    model.texts.log_interned(&layout->texts);
    model.paths.log_interned(&layout->paths);
  }
  InternLog(const InternLog&) = delete;
  InternLog& operator=(const InternLog&) = delete;
  ~InternLog() {
    model.texts.log_interned(nullptr);
    model.paths.log_interned(nullptr);
  }
};

// Sets the model's log of package members for as long as it lives.
struct NestedLogScope {
  LoweredModel& model;
  NestedLogScope(LoweredModel& m, NestedLog* log) : model(m) { model.nested_log = log; }
  NestedLogScope(const NestedLogScope&) = delete;
  NestedLogScope& operator=(const NestedLogScope&) = delete;
  ~NestedLogScope() { model.nested_log = nullptr; }
};

// `lower_document`, recording the blocks into `layout` when there is one:
// the implied elements are then made one root element's share after the
// other, which makes the same rows as making them all at once (each pass
// walks the elements in order and appends).
Status lower_document_recorded(LoweredModel& model, DocumentIdx document, MemberLayout* layout) {
  if (document >= model.documents.size()) return LoweringError::InvalidIdentity;
  const SharedParsedSource source = model.documents[document].parsed_source;
  if (!source || source->tree_released()) return LoweringError::InvalidParserReference;
  const sp::ParseOutput& output = source->output();
  // The tables hold spans as 32-bit values.
  if (output.source.text().size() > kMaxRowSpanText) return LoweringError::Capacity;
  const ElementIdx first = model.element_count();
  const Scope root{document, std::nullopt, UnsupportedMemberContext::Package, BodyKind::Package};
  // Notes the bounds of the multiplicities lowered below for their range
  // elements.
  MultiplicityBoundScope bounds;
  const InternLog log(model, layout);
  if (layout != nullptr) {
    layout->roots = static_cast<std::uint32_t>(output.roots.size());
    layout->marks.reserve(3 * output.roots.size() + 1);
    layout->pending.reserve(output.roots.size() + 1);
  }
  if (layout != nullptr) layout->nested.resize(output.roots.size());
  NestedLog nested;
  const NestedLogScope logging(model, layout != nullptr ? &nested : nullptr);
  for (std::size_t k = 0; k < output.roots.size(); ++k) {
    const sp::Node<sp::RootElement>& element = output.roots[k];
    if (layout != nullptr) {
      layout->marks.push_back(block_mark(model, *layout));
      layout->pending.push_back(model.pending_annotations.empty() ? 0 : 1);
      nested = NestedLog{&layout->nested[k], layout, layout->marks.back(), element.span.offset, {}};
    }
    if (Status s = std::visit(RootLowering{model, root, element.span}, element.payload.value); !s.ok()) {
      return s;
    }
  }
  if (layout != nullptr) layout->pending.push_back(model.pending_annotations.empty() ? 0 : 1);
  flush_pending_annotations_as_skipped(model, document);
  const ElementIdx declared = model.element_count();
  if (layout == nullptr) {
    if (Status s = lower_multiplicity_ranges(model, document, bounds, first, declared); !s.ok()) return s;
    if (Status s = lower_conjugated_port_definitions(model, document, first, declared); !s.ok()) return s;
  } else {
    const std::size_t roots = layout->roots;
    const auto member_elements = [&](std::size_t k) {
      return std::pair(layout->marks[k].rows[0], k + 1 < roots ? layout->marks[k + 1].rows[0] : declared);
    };
    // Each root element's share made in pieces split where its packages'
    // members begin and end (the same rows as in one piece).
    for (std::size_t k = 0; k < roots; ++k) {
      layout->marks.push_back(block_mark(model, *layout));
      const auto [from, to] = member_elements(k);
      const BlockMark base = layout->marks.back();
      if (Status s = split_pass(model, *layout, layout->nested[k], layout->marks[k].rows[0], base, from, to, true,
                                [&](ElementIdx a, ElementIdx b) {
                                  return lower_multiplicity_ranges(model, document, bounds, a, b);
                                });
          !s.ok()) {
        return s;
      }
    }
    for (std::size_t k = 0; k < roots; ++k) {
      layout->marks.push_back(block_mark(model, *layout));
      const auto [from, to] = member_elements(k);
      const BlockMark base = layout->marks.back();
      if (Status s = split_pass(model, *layout, layout->nested[k], layout->marks[k].rows[0], base, from, to, false,
                                [&](ElementIdx a, ElementIdx b) {
                                  return lower_conjugated_port_definitions(model, document, a, b);
                                });
          !s.ok()) {
        return s;
      }
    }
    layout->marks.push_back(block_mark(model, *layout));
  }
  link_first_members(model, document, first);
  return Status::success();
}

}  // namespace document_impl

Status lower_document(LoweredModel& model, DocumentIdx document) {
  return document_impl::lower_document_recorded(model, document, nullptr);
}

namespace {

Lowered<LoweredDocument> lower_alone(const SharedParsedSource& source, std::uint8_t dialect, bool trim,
                                     bool take_tree) {
  if (!source) return LoweringError::InvalidParserReference;
  LoweredModel model;
  auto document = insert_document_row(model, "", 0, dialect, empty_text_digest(), source, {});
  if (!document.ok()) return document.error();
  document_impl::reserve_lowering(model, source->output().qualified_names.size(), source->text().size());
  std::optional<TreeHandoverScope> handover;
  if (take_tree) handover.emplace();
  if (Status s = lower_document(model, document.value()); !s.ok()) return s.error();
  if (handover) handover->finish();
  return freeze_lowered_document(std::move(model), trim);
}

}  // namespace

Lowered<LaidOutDocument> lower_document_laid_out(const SharedParsedSource& source, std::uint8_t dialect) {
  if (!source) return LoweringError::InvalidParserReference;
  LoweredModel model;
  auto document = insert_document_row(model, "", 0, dialect, empty_text_digest(), source, {});
  if (!document.ok()) return document.error();
  document_impl::reserve_lowering(model, source->output().qualified_names.size(), source->text().size());
  LaidOutDocument laid_out;
  if (Status s = document_impl::lower_document_recorded(model, document.value(), &laid_out.layout); !s.ok()) {
    return s.error();
  }
  laid_out.document = freeze_lowered_document(std::move(model), true);
  return laid_out;
}

Lowered<LoweredDocument> parse_and_lower_document(const SharedParsedSource& source, std::uint8_t dialect) {
  return lower_alone(source, dialect, true, false);
}

Lowered<LoweredDocument> lower_document_for_join(const SharedParsedSource& source, std::uint8_t dialect,
                                                 TreeAfterLowering after) {
  return lower_alone(source, dialect, false, after == TreeAfterLowering::Dropped);
}

}  // namespace velmar::sysml_resolution::lower
