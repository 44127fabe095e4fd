#include "publication_index/expression_typing.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "lower/kinds.hpp"
#include "core/pass_collection.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {
namespace typing_impl {

using Tag = ExpressionType::Tag;

// The operator codes of the table, in table order, with the library package
// and name of their function. "!=" and "!==" live in BaseFunctions: the
// release's DataFunctions declares neither.
struct OperatorFunction {
  ResolvedOperator code;
  std::string_view package;
  std::string_view name;
};
constexpr std::array<OperatorFunction, 15> kOperatorFunctions{{
    {ResolvedOperator::Add, "DataFunctions", "+"},
    {ResolvedOperator::Subtract, "DataFunctions", "-"},
    {ResolvedOperator::Multiply, "DataFunctions", "*"},
    {ResolvedOperator::Divide, "DataFunctions", "/"},
    {ResolvedOperator::Modulo, "DataFunctions", "%"},
    {ResolvedOperator::Power, "DataFunctions", "^"},
    {ResolvedOperator::Negate, "DataFunctions", "-"},
    {ResolvedOperator::Equal, "DataFunctions", "=="},
    {ResolvedOperator::NotEqual, "BaseFunctions", "!="},
    {ResolvedOperator::TripleEqual, "DataFunctions", "==="},
    {ResolvedOperator::NotTripleEqual, "BaseFunctions", "!=="},
    {ResolvedOperator::Less, "DataFunctions", "<"},
    {ResolvedOperator::LessEqual, "DataFunctions", "<="},
    {ResolvedOperator::Greater, "DataFunctions", ">"},
    {ResolvedOperator::GreaterEqual, "DataFunctions", ">="},
}};

std::optional<ElementIdx> find_path(const resolve::QualifiedNameIndex& names, const lower::FrozenLoweredModel& model,
                                    std::string_view a, std::string_view b) {
  const std::array<std::string_view, 2> path{a, b};
  return model::find_unique_element_by_path(names, model, path);
}

bool is_function_kind(lower::ElementKind kind) noexcept {
  return kind == lower::ElementKind::CalcDef || kind == lower::ElementKind::KermlFunction;
}

// The first value of every entry of a row.
template <class Entry, class Get>
std::vector<ElementIdx> firsts(std::span<const Entry> row, Get get) {
  std::vector<ElementIdx> out;
  out.reserve(row.size());
  for (const Entry& e : row) out.push_back(get(e));
  return out;
}

std::vector<ElementIdx> types_row(const AnalysisContext& c, ElementIdx e) {
  return firsts(c.types.effective_typings.row(e), [](const EffectiveTyping& t) { return t.type; });
}
std::vector<ElementIdx> featuring_row(const AnalysisContext& c, ElementIdx e) {
  return firsts(c.types.featuring_types.row(e), [](const TypeEntry& t) { return t.type; });
}

bool is_anchor_or_specializes(const AnalysisContext& c, ElementIdx e, const std::optional<ElementIdx>& anchor) {
  return anchor && (e == *anchor || c.types.closure_has(e, *anchor, specialization_flags::kSubsetting));
}

// The integer value of a literal node, when it is a plain Integer literal.
std::optional<std::int64_t> integer_literal(const ResolvedNodes& nodes, std::uint32_t node) {
  const ResolvedNode& n = nodes.nodes[node];
  if (n.kind != ResolvedNodeKind::Literal) return std::nullopt;
  const evaluate::EvaluatedValue& value = nodes.literals[n.payload];
  if (value.is_quantity() || value.kind != evaluate::EvaluatedValue::Kind::Integer) return std::nullopt;
  return value.integer;
}

ExpressionType type_literal(const ExpressionTypingContext& context, const evaluate::EvaluatedValue& value) {
  const model::LibraryAnchors& anchors = context.analysis().anchors;
  if (value.is_quantity()) return ExpressionType::of(Tag::NotTyped);
  std::optional<ElementIdx> anchor;
  switch (value.kind) {
    case evaluate::EvaluatedValue::Kind::Boolean:
      anchor = anchors.boolean;
      break;
    case evaluate::EvaluatedValue::Kind::Integer:
      anchor = anchors.integer;
      break;
    case evaluate::EvaluatedValue::Kind::Real:
      anchor = anchors.real;
      break;
    case evaluate::EvaluatedValue::Kind::String:
      anchor = anchors.string;
      break;
  }
  return anchor ? ExpressionType::known({*anchor}) : ExpressionType::of(Tag::NotTyped);
}

// One typing pass over a node list, in node order.
class NodeTyper {
 public:
  NodeTyper(ExpressionTypingContext& context, const ResolvedNodes& nodes, bool contextual, ElementIdx context_element)
      : context_(context), nodes_(nodes), contextual_(contextual), context_element_(context_element) {}

  ExpressionType run(std::uint32_t target) {
    if (target >= nodes_.nodes.size()) return ExpressionType::of(Tag::Unresolved);
    // A lone name or literal reads no other node's answer.
    if (target == 0 && (nodes_.nodes[0].kind == ResolvedNodeKind::Reference ||
                        nodes_.nodes[0].kind == ResolvedNodeKind::Literal)) {
      return type_node(0);
    }
    answers_.resize(target + 1);
    for (std::uint32_t i = 0; i <= target; ++i) answers_[i] = type_node(i);
    return std::move(answers_[target]);
  }

 private:
  const AnalysisContext& analysis() const { return context_.analysis(); }

  ExpressionType type_reference(const ResolvedReference& reference) {
    if (!reference.target) return ExpressionType::of(Tag::Unresolved);
    auto types = context_.reference_types_in(contextual_, context_element_, *reference.target,
                                             reference.reference ? 1u : 0u, reference.reference.value_or(0));
    if (types.empty()) return ExpressionType::of(Tag::Unresolved);
    return ExpressionType::known(std::move(types));
  }

  ExpressionType type_invocation(const ResolvedNode& node) {
    const auto children = nodes_.children_of(node);
    if (children.empty()) return ExpressionType::of(Tag::Unresolved);
    const ResolvedReference* callee = nodes_.reference_of(nodes_.nodes[children[0]]);
    if (callee == nullptr || !callee->target) return ExpressionType::of(Tag::Unresolved);
    const ElementIdx f = *callee->target;
    if (context_.size_function() && f == *context_.size_function() && children.size() == 2 &&
        context_.positive()) {
      const ResolvedReference* argument = nodes_.reference_of(nodes_.nodes[children[1]]);
      const auto& model = analysis().model;
      if (argument != nullptr && argument->target && argument->reference &&
          *argument->reference < model.tables.references.size() &&
          model.tables.references[*argument->reference].kind == lower::ReferenceKind::ExpressionOperand &&
          *argument->target < model.tables.details.size()) {
        const auto& multiplicity = model.tables.details[*argument->target].multiplicity;
        if (multiplicity && multiplicity->lower_class == lower::BoundClass::Integer && multiplicity->lower_value > 0) {
          return ExpressionType::known({*context_.positive()});
        }
      }
    }
    const SharedSignature signature = context_.function_signature(f);
    if (!signature) return ExpressionType::of(Tag::NotTyped);
    return ExpressionType::known(signature->result_types);
  }

  bool conforms_to_positive(std::uint32_t operand) const {
    const auto positive = context_.positive();
    const auto literal = integer_literal(nodes_, operand);
    if (literal && *literal > 0) return true;
    const ExpressionType& answer = answers_[operand];
    return std::any_of(answer.types.begin(), answer.types.end(),
                       [&](ElementIdx t) { return analysis().types.conforms(t, *positive); });
  }

  ExpressionType type_operator(const ResolvedNode& node) {
    const auto& table = context_.operator_table();
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [&](const OperatorCandidates& c) { return c.code == node.op; });
    if (entry == table.end()) return ExpressionType::of(Tag::NotTyped);
    const auto operands = nodes_.children_of(node);
    for (const std::uint32_t operand : operands) {
      if (answers_[operand].tag != Tag::Known) return ExpressionType::of(Tag::Unresolved);
    }
    // The answer depends on the operator, the operands' types and what
    // their integer literals give (none or negative, zero, positive) alone:
    // an application met before in this context answers as it did.
    std::vector<std::uint32_t> key{static_cast<std::uint32_t>(node.op), static_cast<std::uint32_t>(operands.size())};
    for (const std::uint32_t operand : operands) {
      const auto literal = integer_literal(nodes_, operand);
      key.push_back(!literal || *literal < 0 ? 0u : *literal == 0 ? 1u : 2u);
      const std::vector<ElementIdx>& operand_types = answers_[operand].types;
      key.push_back(static_cast<std::uint32_t>(operand_types.size()));
      key.insert(key.end(), operand_types.begin(), operand_types.end());
    }
    auto& memo = context_.operator_types();
    if (const auto it = memo.find(key); it != memo.end()) return it->second;
    ExpressionType answer = type_operator_anew(*entry, node, operands);
    memo.emplace(std::move(key), answer);
    return answer;
  }

  ExpressionType type_operator_anew(const OperatorCandidates& candidates, const ResolvedNode& node,
                                    std::span<const std::uint32_t> operands) {
    const OperatorCandidates* const entry = &candidates;
    const TypeIndex& types = analysis().types;
    const auto natural = context_.natural();
    std::vector<std::pair<ElementIdx, std::vector<ElementIdx>>> kept;
    for (const ElementIdx g : entry->candidates) {
      const SharedSignature signature = context_.function_signature(g);
      if (!signature) continue;
      const std::size_t p = signature->parameters.size();
      const std::size_t n = operands.size();
      if (p < n) continue;
      bool fits = true;
      for (std::size_t i = n; i < p && fits; ++i) fits = signature->parameters[i].optional;
      for (std::size_t i = 0; i < n && fits; ++i) {
        const SignatureParameter& parameter = signature->parameters[i];
        if (parameter.types.empty()) {
          fits = false;
          break;
        }
        const ExpressionType& operand = answers_[operands[i]];
        for (const ElementIdx t : parameter.types) {
          const bool matched =
              std::any_of(operand.types.begin(), operand.types.end(), [&](ElementIdx u) { return types.conforms(u, t); }) ||
              (natural && t == *natural && integer_literal(nodes_, operands[i]).value_or(-1) >= 0);
          if (!matched) {
            fits = false;
            break;
          }
        }
      }
      if (fits) kept.emplace_back(g, signature->result_types);
    }
    // The most specific functions stay: drop every function another kept one
    // conforms to.
    std::vector<std::pair<ElementIdx, std::vector<ElementIdx>>> remaining;
    for (const auto& candidate : kept) {
      const bool general = std::any_of(kept.begin(), kept.end(), [&](const auto& other) {
        return other.first != candidate.first && types.conforms(other.first, candidate.first);
      });
      if (!general) remaining.push_back(candidate);
    }
    if (remaining.empty()) return ExpressionType::of(Tag::Unresolved);
    const bool shared = std::all_of(remaining.begin(), remaining.end(),
                                    [&](const auto& c) { return c.second == remaining.front().second; });
    if (!shared) {
      ExpressionType ambiguous{Tag::Ambiguous, {}};
      for (const auto& c : remaining) ambiguous.types.push_back(c.first);
      return ambiguous;
    }
    ExpressionType answer = ExpressionType::known(remaining.front().second);
    const auto positive = context_.positive();
    if (natural && positive && answer.types.size() == 1 && answer.types.front() == *natural) {
      if (node.op == ResolvedOperator::Add &&
          std::any_of(operands.begin(), operands.end(), [&](std::uint32_t o) { return conforms_to_positive(o); })) {
        return ExpressionType::known({*positive});
      }
      if (node.op == ResolvedOperator::Multiply && !operands.empty() &&
          std::all_of(operands.begin(), operands.end(), [&](std::uint32_t o) { return conforms_to_positive(o); })) {
        return ExpressionType::known({*positive});
      }
    }
    return answer;
  }

  ExpressionType type_node(std::uint32_t i) {
    const ResolvedNode& node = nodes_.nodes[i];
    switch (node.kind) {
      case ResolvedNodeKind::Literal:
        return type_literal(context_, nodes_.literals[node.payload]);
      case ResolvedNodeKind::Reference:
        return type_reference(nodes_.references[node.payload]);
      case ResolvedNodeKind::Invocation:
        return type_invocation(node);
      case ResolvedNodeKind::Operator:
        return type_operator(node);
      default:
        return ExpressionType::of(Tag::NotTyped);
    }
  }

  ExpressionTypingContext& context_;
  const ResolvedNodes& nodes_;
  bool contextual_;
  ElementIdx context_element_;
  std::vector<ExpressionType> answers_;
};

// Whether a node list holds a resolved reference to `self` or `that`.
bool refers_to_context_feature(const AnalysisContext& context, const ResolvedNodes& nodes) {
  return std::any_of(nodes.references.begin(), nodes.references.end(), [&](const ResolvedReference& r) {
    return r.target && is_self_or_that_reference(context, *r.target, r.reference ? 1u : 0u, r.reference.value_or(0));
  });
}

}  // namespace typing_impl

// ---------------------------------------------------------------------------
// The typing context

// A signature depends on the tables alone, so every fork of a context may
// read what another computed; each keeps its own map too, which it reads
// without the lock.
struct SharedSignatureCache {
  std::mutex mutex;
  std::unordered_map<ElementIdx, SharedSignature> signatures;
};

const SharedSignature* SignatureTable::find(ElementIdx function) const {
  for (const SignatureTable* table = this; table != nullptr; table = table->base.get()) {
    if (const auto it = table->own.find(function); it != table->own.end()) return &it->second;
    if (function >= table->base_elements || std::binary_search(table->masked.begin(), table->masked.end(), function)) {
      return nullptr;
    }
  }
  return nullptr;
}

namespace typing_impl {

// The feature members of the memberships from `from` on, by owner (stable),
// as rows after those of `base`. Those of an owner below `first` (a live
// member of a layer's frozen element) go to `of_earlier`, by owner.
RangeTable<ElementIdx> feature_members_from(const lower::FrozenLoweredModel& model, std::size_t from, ElementIdx first,
                                            std::vector<std::pair<std::uint32_t, ElementIdx>>* of_earlier = nullptr) {
  const auto& elements = model.tables.elements;
  const auto& memberships = model.tables.memberships;
  const auto n = static_cast<std::uint32_t>(elements.size());
  if (first > n) throw InternalError("typing: the library holds more elements than the model");
  // The owner of a feature membership's member, when it has one.
  const auto owner_of = [&](const lower::MembershipEntry& m) -> std::optional<ElementIdx> {
    if (m.kind != lower::membership_kind::kFeature || m.member >= n) return std::nullopt;
    return elements[m.member].owner;
  };
  // Counted per owner, then placed straight into the table in membership
  // order: the members stably by owner. (An owner past the table has no
  // row: its members follow every row, stably by owner.)
  std::vector<std::uint32_t> at(std::size_t{n} - first + 1, 0);
  std::vector<std::pair<ElementIdx, ElementIdx>> past;
  for (std::size_t i = from; i < memberships.size(); ++i) {
    const auto owner = owner_of(memberships[i]);
    if (!owner) continue;
    if (*owner < first) {
      if (of_earlier == nullptr) throw InternalError("typing: a workspace member of a library element");
      of_earlier->emplace_back(*owner, memberships[i].member);
    } else if (*owner < n) {
      ++at[*owner - first + 1];
    } else {
      past.emplace_back(*owner, memberships[i].member);
    }
  }
  for (std::size_t r = 1; r < at.size(); ++r) at[r] += at[r - 1];
  RangeTable<ElementIdx> table;
  table.rows.reserve(n - first);
  for (std::size_t r = 0; r + 1 < at.size(); ++r) table.rows.push_back(RangeRow{at[r], at[r + 1]});
  table.values.resize(std::size_t{at.back()} + past.size());
  for (std::size_t i = from; i < memberships.size(); ++i) {
    const auto owner = owner_of(memberships[i]);
    if (owner && *owner >= first && *owner < n) table.values[at[*owner - first]++] = memberships[i].member;
  }
  if (of_earlier != nullptr) {
    std::stable_sort(of_earlier->begin(), of_earlier->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::stable_sort(past.begin(), past.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t k = 0; k < past.size(); ++k) table.values[std::size_t{at.back()} + k] = past[k].second;
  return table;
}

// `reference_types` of a reference known to name self or that (defined
// below, with `reference_types`).
std::vector<ElementIdx> self_or_that_reference_types(const AnalysisContext& context, bool context_is_type,
                                                     ElementIdx context_element, ElementIdx referenced,
                                                     std::uint32_t chain_flag, std::uint32_t chain_key);

}  // namespace typing_impl

ExpressionTypingContext::ExpressionTypingContext(const AnalysisContext& analysis)
    : analysis_(analysis),
      tables_(std::make_shared<ExpressionTypingTables>()),
      shared_signatures_(std::make_shared<SharedSignatureCache>()) {
  namespace impl = typing_impl;
  const lower::FrozenLoweredModel& model = analysis.model;
  const auto& elements = model.tables.elements;
  std::vector<ElementIdx> functions;
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    if (impl::is_function_kind(elements[e].kind)) functions.push_back(e);
  }
  std::optional<resolve::QualifiedNameIndex> scratch;
  const resolve::QualifiedNameIndex& names =
      resolve::name_map_or_build(analysis.resolution.implied_anchors.names, model, scratch);
  for (const impl::OperatorFunction& op : impl::kOperatorFunctions) {
    OperatorCandidates entry;
    entry.code = op.code;
    entry.function = impl::find_path(names, model, op.package, op.name);
    if (entry.function) {
      for (const ElementIdx x : functions) {
        if (analysis.types.conforms(x, *entry.function)) entry.candidates.push_back(x);
      }
    }
    tables_->operators.push_back(std::move(entry));
  }
  find_anchors();

  const std::size_t n = elements.size();
  std::vector<std::uint32_t> membership_of(n, UINT32_MAX);
  for (std::uint32_t i = 0; i < model.tables.memberships.size(); ++i) {
    const lower::MembershipEntry& m = model.tables.memberships[i];
    if (m.member >= n) continue;
    if (membership_of[m.member] == UINT32_MAX) membership_of[m.member] = i;
  }
  // Frozen: a build on this one shares it.
  tables_->membership_of = std::move(membership_of);
  tables_->membership_of.freeze();
  tables_->feature_members = impl::feature_members_from(model, 0, 0);
  // Frozen: a build on this one reads it in place.
  tables_->feature_members.freeze();
}

ExpressionTypingContext::ExpressionTypingContext(const AnalysisContext& analysis, const LibraryBase& library,
                                                 const ExpressionTypingTables& library_tables,
                                                 std::span<const ElementIdx> changed_rows)
    : analysis_(analysis),
      tables_(std::make_shared<ExpressionTypingTables>()),
      shared_signatures_(std::make_shared<SharedSignatureCache>()) {
  namespace impl = typing_impl;
  const lower::FrozenLoweredModel& model = analysis.model;
  const auto& elements = model.tables.elements;
  const std::size_t n = elements.size();
  const ElementIdx first = library.elements;
  // A library function's signature reads its own feature members, its
  // member row, and its parameters' memberships, typings, details and
  // redefinitions: all library rows, which this build reads in place but
  // the member rows it changed.
  base_signatures_.base = library_tables.signatures;
  base_signatures_.base_elements = first;
  base_signatures_.masked.assign(changed_rows.begin(), changed_rows.end());
  std::sort(base_signatures_.masked.begin(), base_signatures_.masked.end());
  base_signatures_.masked.erase(std::unique(base_signatures_.masked.begin(), base_signatures_.masked.end()),
                                base_signatures_.masked.end());
  if (library_tables.membership_of.size() != first || library_tables.feature_members.row_count() != first ||
      library_tables.operators.size() != impl::kOperatorFunctions.size()) {
    throw InternalError("typing: the library's tables do not cover its elements");
  }
  // The operator functions are library elements found by name, so each
  // operator keeps the library's candidates and adds the workspace's
  // functions that conform to it.
  std::optional<resolve::QualifiedNameIndex> scratch;
  const resolve::QualifiedNameIndex& names =
      resolve::name_map_or_build(analysis.resolution.implied_anchors.names, model, scratch);
  std::vector<ElementIdx> functions;
  for (ElementIdx e = first; e < n; ++e) {
    if (impl::is_function_kind(elements[e].kind)) functions.push_back(e);
  }
  tables_->operators = library_tables.operators;
  for (std::size_t k = 0; k < impl::kOperatorFunctions.size(); ++k) {
    OperatorCandidates& entry = tables_->operators[k];
    const auto function =
        impl::find_path(names, model, impl::kOperatorFunctions[k].package, impl::kOperatorFunctions[k].name);
    if (function != entry.function) throw InternalError("typing: an operator function is not the library's");
    if (!entry.function) continue;
    for (const ElementIdx x : functions) {
      if (analysis.types.conforms(x, *entry.function)) {
        entry.candidates.push_back(x);
        workspace_operators_ = true;
      }
    }
  }
  find_anchors();

  // The library's first memberships stand (a workspace membership never
  // has a library member): its table is the base, the later elements' rows
  // follow.
  std::vector<std::uint32_t> later(n - first, UINT32_MAX);
  const std::size_t from = library.index->model.tables.memberships.size();
  for (std::size_t i = from; i < model.tables.memberships.size(); ++i) {
    const lower::MembershipEntry& m = model.tables.memberships[i];
    if (m.member >= n) continue;
    if (m.member < first) throw InternalError("typing: a workspace membership of a library element");
    if (later[m.member - first] == UINT32_MAX) later[m.member - first] = static_cast<std::uint32_t>(i);
  }
  tables_->membership_of = lower::LayeredRows<std::uint32_t>::over(library_tables.membership_of);
  tables_->membership_of.append(std::move(later));
  // The library's feature members are read in place (a layer's table,
  // rows of its own over the library's, too); the later elements' rows
  // follow.
  tables_->feature_members = LayeredRangeTable<ElementIdx>::over_shared(
      std::shared_ptr<const LayeredRangeTable<ElementIdx>>(library.index, &library_tables.feature_members));
  std::vector<std::pair<std::uint32_t, ElementIdx>> of_earlier;
  tables_->feature_members.set_own_rows(impl::feature_members_from(model, from, first, &of_earlier));
  // A base owner's row gains its later members at their places in the text
  // (the base's row is in declaration order).
  tables_->feature_members.overlay_added(of_earlier, [&](ElementIdx a, ElementIdx b) {
    const lower::ElementRow& x = elements[a];
    const lower::ElementRow& y = elements[b];
    return std::tie(x.document, x.span.offset, a) < std::tie(y.document, y.span.offset, b);
  });
}

ExpressionTypingTables ExpressionTypingContext::take_tables() {
  // The signatures computed, kept over the base's for a build on this one.
  auto signatures = std::make_shared<SignatureTable>(base_signatures_);
  {
    const std::lock_guard<std::mutex> lock(shared_signatures_->mutex);
    signatures->own = shared_signatures_->signatures;
  }
  if (tables_.use_count() != 1) {
    ExpressionTypingTables copy = *tables_;
    copy.signatures = std::move(signatures);
    return copy;
  }
  ExpressionTypingTables taken = std::move(*tables_);
  taken.signatures = std::move(signatures);
  tables_.reset();
  return taken;
}

ExpressionTypingContext ExpressionTypingContext::fork_alone() const {
  ExpressionTypingContext copy = fork();
  copy.shared_signatures_ = std::make_shared<SharedSignatureCache>();
  copy.base_signatures_ = {};
  return copy;
}

void ExpressionTypingContext::find_anchors() {
  std::optional<resolve::QualifiedNameIndex> scratch;
  const resolve::QualifiedNameIndex& names =
      resolve::name_map_or_build(analysis_.resolution.implied_anchors.names, analysis_.model, scratch);
  natural_ = typing_impl::find_path(names, analysis_.model, "ScalarValues", "Natural");
  positive_ = typing_impl::find_path(names, analysis_.model, "ScalarValues", "Positive");
  size_function_ = typing_impl::find_path(names, analysis_.model, "SequenceFunctions", "size");
}

std::vector<ElementIdx> ExpressionTypingContext::normalize_type_list(std::vector<ElementIdx> types) const {
  const lower::FrozenLoweredModel& model = analysis_.model;
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  std::erase_if(types, [&](ElementIdx t) {
    if (t >= model.tables.elements.size()) return true;
    const lower::ElementRow& row = model.tables.elements[t];
    return row.name_state != lower::NameState::Interned || row.document >= model.positions.size();
  });
  return types;
}

std::vector<ElementIdx> ExpressionTypingContext::function_parameters(ElementIdx function) const {
  return function_parameters(function, analysis_.members);
}

std::vector<ElementIdx> ExpressionTypingContext::function_parameters(ElementIdx function,
                                                                     const resolve::VisibleMemberIndex& members) const {
  std::vector<ElementIdx> parameters;
  for (const ElementIdx m : tables_->feature_members.row(function)) {
    if (m != function) parameters.push_back(m);
  }
  const auto& elements = analysis_.model.tables.elements;
  const auto& memberships = analysis_.model.tables.memberships;
  // A feature that one of the function's own (or earlier inherited)
  // features redefines is not inherited: a specialized operator's "x"
  // redefines the general one's, which must not count again. What the
  // parameters so far redefine is gathered from their closure rows as
  // each is taken (a row leaves its element out), so each member is one
  // look-up, not one per parameter: an operator's inherited members are
  // hundreds.
  std::unordered_set<ElementIdx> redefined;
  const auto take = [&](ElementIdx p) {
    for (const TypeEdge& edge : analysis_.types.supertype_closure.row(p)) {
      if ((edge.flags & specialization_flags::kRedefinition) != 0) redefined.insert(edge.target);
    }
  };
  for (const ElementIdx p : parameters) take(p);
  const std::size_t own = parameters.size();
  for (const ElementIdx m : members.member_row(function)) {
    if (m == function || m >= elements.size() || elements[m].owner == function) continue;
    const std::uint32_t membership = tables_->membership_of[m];
    if (membership == UINT32_MAX || memberships[membership].kind != lower::membership_kind::kFeature) continue;
    if (redefined.contains(m)) continue;
    parameters.push_back(m);
    take(m);
  }
#ifndef NDEBUG
  // Checked builds: each parameter and each member left out, as every
  // parameter before it redefines them.
  std::vector<ElementIdx> again(parameters.begin(), parameters.begin() + static_cast<std::ptrdiff_t>(own));
  for (const ElementIdx m : members.member_row(function)) {
    if (m == function || m >= elements.size() || elements[m].owner == function) continue;
    const std::uint32_t membership = tables_->membership_of[m];
    if (membership == UINT32_MAX || memberships[membership].kind != lower::membership_kind::kFeature) continue;
    const bool left_out = std::any_of(again.begin(), again.end(), [&](ElementIdx p) {
      return p != m && analysis_.types.closure_has(p, m, specialization_flags::kRedefinition);
    });
    if (!left_out) again.push_back(m);
  }
  if (again != parameters) throw InternalError("typing: a function's parameters differ from those of every pair");
#else
  (void)own;
#endif
  return parameters;
}

SharedSignature ExpressionTypingContext::function_signature(ElementIdx function) {
  if (const auto it = signatures_.find(function); it != signatures_.end()) return it->second;
  // The base's, where it holds; checked builds compute it again and
  // compare.
  const SharedSignature* kept = base_signatures_.find(function);
#ifdef NDEBUG
  if (kept != nullptr) {
    signatures_.emplace(function, *kept);
    return *kept;
  }
#endif
  {
    const std::lock_guard<std::mutex> lock(shared_signatures_->mutex);
    if (const auto it = shared_signatures_->signatures.find(function); it != shared_signatures_->signatures.end()) {
      signatures_.emplace(function, it->second);
      return it->second;
    }
  }
  const lower::FrozenLoweredModel& model = analysis_.model;
  const auto& elements = model.tables.elements;
  const auto own_types = [&](ElementIdx e) {
    std::vector<ElementIdx> types;
    for (const TypeEntry& t : analysis_.types.typings.row(e)) types.push_back(t.type);
    return normalize_type_list(std::move(types));
  };
  const auto role_of = [&](ElementIdx e) -> std::uint8_t {
    const std::uint32_t m = e < tables_->membership_of.size() ? tables_->membership_of[e] : UINT32_MAX;
    if (m != UINT32_MAX) return effective_membership_role(elements, model.tables.memberships[m]);
    if (e >= elements.size()) return lower::membership_role::kNone;
    return default_membership_role(elements[e].kind, is_transition_trigger(elements, e)).first;
  };
  SharedSignature signature;
  const std::vector<ElementIdx> parameters = function_parameters(function);
  const auto result = std::find_if(parameters.begin(), parameters.end(), [&](ElementIdx p) {
    return role_of(p) == lower::membership_role::kReturnParameter;
  });
  if (result != parameters.end()) {
    FunctionSignature built;
    built.result_types = own_types(*result);
    if (!built.result_types.empty()) {
      for (const ElementIdx p : parameters) {
        if (p >= model.tables.details.size() || model.tables.details[p].direction != lower::feature_direction::kIn) {
          continue;
        }
        const auto& multiplicity = model.tables.details[p].multiplicity;
        const bool optional =
            multiplicity && multiplicity->lower_class == lower::BoundClass::Integer && multiplicity->lower_value == 0;
        built.parameters.push_back(SignatureParameter{own_types(p), optional});
      }
      signature = std::make_shared<const FunctionSignature>(std::move(built));
    }
  }
#ifndef NDEBUG
  if (kept != nullptr) {
    const bool same = *kept == nullptr || signature == nullptr ? *kept == signature : **kept == *signature;
    if (!same) throw InternalError("typing: a signature kept from the base differs from the one computed");
    signatures_.emplace(function, *kept);
    return *kept;
  }
#endif
  {
    // A fork that computed it meanwhile keeps its (equal) signature.
    const std::lock_guard<std::mutex> lock(shared_signatures_->mutex);
    signature = shared_signatures_->signatures.try_emplace(function, signature).first->second;
  }
  signatures_.emplace(function, signature);
  return signature;
}

std::vector<ElementIdx> ExpressionTypingContext::reference_types_in(bool context_is_type, ElementIdx context_element,
                                                                    ElementIdx referenced, std::uint32_t chain_flag,
                                                                    std::uint32_t chain_key) {
  // The test of `is_self_or_that_reference`, each element's answer kept.
  const auto passes = [&](ElementIdx e) {
    const auto [it, inserted] = self_or_that_.try_emplace(e, false);
    if (inserted) {
      it->second = typing_impl::is_anchor_or_specializes(analysis_, e, analysis_.anchors.self) ||
                   typing_impl::is_anchor_or_specializes(analysis_, e, analysis_.anchors.that);
    }
    return it->second;
  };
  const auto* chain = chain_flag == 1 ? analysis_.resolution.chain_of(chain_key) : nullptr;
  bool self_or_that = passes(referenced);
  if (!self_or_that) {
    self_or_that = chain != nullptr && std::any_of(chain->begin(), chain->end(), [&](const resolve::ChainSegment& s) {
                     return s.resolved() && passes(s.element);
                   });
  }
  if (self_or_that) {
    // A name of one segment (no chain, or a chain of the named element
    // alone) reads only the context and the element: the entries of one
    // context name the same self or that feature expression after
    // expression. A longer chain is walked each time.
    const bool one_segment =
        chain == nullptr || (chain->size() == 1 && chain->front().resolved() && chain->front().element == referenced);
    if (!one_segment) {
      return typing_impl::self_or_that_reference_types(analysis_, context_is_type, context_element, referenced,
                                                       chain_flag, chain_key);
    }
    auto& kept = context_reference_types_[context_is_type ? 1 : 0];
    const auto [it, inserted] = kept.try_emplace(std::uint64_t{context_element} << 32 | referenced);
    if (inserted) {
      it->second = typing_impl::self_or_that_reference_types(analysis_, context_is_type, context_element, referenced,
                                                             chain_flag, chain_key);
    }
#ifndef NDEBUG
    if (it->second != reference_types(analysis_, context_is_type, context_element, referenced, chain_flag, chain_key)) {
      throw InternalError("typing: a reference's kept types in its context differ from its own");
    }
#endif
    return it->second;
  }
  const auto [it, inserted] = plain_reference_types_.try_emplace(referenced);
  if (inserted) it->second = most_specific_types(analysis_, typing_impl::types_row(analysis_, referenced));
#ifndef NDEBUG
  // In builds with assertions, the kept answer is compared with a fresh one.
  if (it->second != reference_types(analysis_, context_is_type, context_element, referenced, chain_flag, chain_key)) {
    throw InternalError("typing: a reference's kept types differ from its own");
  }
#endif
  return it->second;
}

// ---------------------------------------------------------------------------
// Typing

ExpressionType type_expressions(ExpressionTypingContext& context, const ResolvedNodes& nodes, std::uint32_t node,
                                bool contextual, ElementIdx context_element) {
  return typing_impl::NodeTyper(context, nodes, contextual, context_element).run(node);
}

bool is_self_or_that_reference(const AnalysisContext& context, ElementIdx referenced, std::uint32_t chain_flag,
                               std::uint32_t chain_key) {
  namespace impl = typing_impl;
  const auto passes = [&](ElementIdx e) {
    return impl::is_anchor_or_specializes(context, e, context.anchors.self) ||
           impl::is_anchor_or_specializes(context, e, context.anchors.that);
  };
  if (passes(referenced)) return true;
  if (chain_flag != 1) return false;
  const auto* chain = context.resolution.chain_of(chain_key);
  return chain != nullptr && std::any_of(chain->begin(), chain->end(), [&](const resolve::ChainSegment& s) {
           return s.resolved() && passes(s.element);
         });
}

std::vector<ElementIdx> reference_types(const AnalysisContext& context, bool context_is_type,
                                        ElementIdx context_element, ElementIdx referenced, std::uint32_t chain_flag,
                                        std::uint32_t chain_key) {
  if (!is_self_or_that_reference(context, referenced, chain_flag, chain_key)) {
    return most_specific_types(context, typing_impl::types_row(context, referenced));
  }
  return typing_impl::self_or_that_reference_types(context, context_is_type, context_element, referenced, chain_flag,
                                                   chain_key);
}

namespace typing_impl {

// `reference_types` of a reference known to name self or that (or a chain
// through one).
std::vector<ElementIdx> self_or_that_reference_types(const AnalysisContext& context, bool context_is_type,
                                                     ElementIdx context_element, ElementIdx referenced,
                                                     std::uint32_t chain_flag, std::uint32_t chain_key) {
  namespace impl = typing_impl;
  std::vector<ElementIdx> current =
      context_is_type ? std::vector<ElementIdx>{context_element} : impl::featuring_row(context, context_element);
  // The chain's segments, read in place; a plain name is one segment.
  const resolve::ChainSegment alone{0, referenced, 0};
  const auto* chain = chain_flag == 1 ? context.resolution.chain_of(chain_key) : nullptr;
  const std::span<const resolve::ChainSegment> items =
      chain != nullptr ? std::span<const resolve::ChainSegment>(*chain) : std::span<const resolve::ChainSegment>(&alone, 1);
  bool contextual = false;
  for (const resolve::ChainSegment& item : items) {
    if (!item.resolved()) return {};
    if (impl::is_anchor_or_specializes(context, item.element, context.anchors.self)) {
      contextual = true;
    } else if (impl::is_anchor_or_specializes(context, item.element, context.anchors.that)) {
      std::vector<ElementIdx> next;
      for (const ElementIdx s : current) {
        const auto row = impl::featuring_row(context, s);
        next.insert(next.end(), row.begin(), row.end());
      }
      current = std::move(next);
      contextual = true;
    } else {
      current = {item.element};
      contextual = false;
    }
  }
  return most_specific_types(context, contextual ? std::move(current) : impl::types_row(context, referenced));
}

}  // namespace typing_impl

std::vector<ElementIdx> most_specific_types(const AnalysisContext& context, std::vector<ElementIdx> types) {
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  // One type (the usual case) is its own most specific.
  if (types.size() <= 1) {
    types.shrink_to_fit();
    return types;
  }
  const std::vector<ElementIdx> all = types;
  std::erase_if(types, [&](ElementIdx t) {
    return std::any_of(all.begin(), all.end(), [&](ElementIdx u) {
      return u != t && context.types.closure_has(u, t, specialization_flags::kAny);
    });
  });
  types.shrink_to_fit();
  return types;
}

namespace typing_impl {

// `type_keyed_expression` with the slot answers read through `answer_of`
// (null: none), and whether a slot's nodes refer to a context feature
// through `refers_of(slot)`.
template <class AnswerOf, class RefersOf>
std::optional<ExpressionType> type_keyed_with(ExpressionTypingContext& typing, ContextualMap::Key key,
                                              const ContextualExpression& entry, AnswerOf answer_of,
                                              RefersOf refers_of) {
  if (entry.outcome != ContextualExpression::Outcome::Expression) return std::nullopt;
  const AnalysisContext& context = typing.analysis();
  const ResolvedExpressionIndex& index = context.expressions;
  // The expression the applied element owns, or that its value link names.
  std::optional<ElementIdx> owner_slot;
  const ElementIdx a = entry.applied;
  if (a < index.expressions.size() && index.expressions[a]) {
    owner_slot = a;
  } else if (a < index.value_expressions.size() && index.value_expressions[a] &&
             *index.value_expressions[a] < index.expressions.size() && index.expressions[*index.value_expressions[a]]) {
    owner_slot = *index.value_expressions[a];
  }
  const ResolvedExpression& keyed = entry.expression;
  if (owner_slot) {
    if (const ExpressionType* answer = answer_of(*owner_slot)) {
      const ResolvedExpression& own = *index.expressions[*owner_slot];
      const bool same =
          own.has_root == keyed.has_root && (!own.has_root || own.root == keyed.root) && own.nodes == keyed.nodes;
      if (same && !(keyed.nodes && refers_of(*owner_slot))) return *answer;
    }
  }
  if (!keyed.has_root || !keyed.nodes) return ExpressionType::of(ExpressionType::Tag::NotTyped);
  return type_expressions(typing, *keyed.nodes, keyed.root, true, key.first);
}

// Types the slots from `first` on, and with `map` that map's own
// entries (every entry without a base); the slots below `first` keep their
// types and answer for themselves.
void type_expressions_from(ExpressionTypingContext& typing, ResolvedExpressionIndex& index, std::size_t first,
                           ContextualMap* map) {
  // Each slot and each entry is typed on its own: in chunks on the pool,
  // each with a fork of the context (its own signature cache; a signature
  // depends on the tables alone).
  // Few elements have an expression: the answers are held for the elements
  // with a slot (ascending), found through a position per element.
  constexpr std::size_t kSlots = 512;
  constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();
  std::vector<ElementIdx> with_slot;
  std::vector<std::uint32_t> position_of(index.expressions.size() - first, kNoSlot);
  for (std::size_t i = first; i < index.expressions.size(); ++i) {
    if (!index.expressions[i]) continue;
    position_of[i - first] = static_cast<std::uint32_t>(with_slot.size());
    with_slot.push_back(static_cast<ElementIdx>(i));
  }
  std::vector<std::optional<ExpressionType>> slot_types(with_slot.size());
  const AnalysisContext& analysis = typing.analysis();
  (void)run_pass_jobs((with_slot.size() + kSlots - 1) / kSlots, true, [&](std::size_t k) {
    ExpressionTypingContext local = typing.fork();
    for (std::size_t p = k * kSlots; p < std::min(with_slot.size(), (k + 1) * kSlots); ++p) {
      const ElementIdx i = with_slot[p];
      const auto& slot = index.expressions[i];
      if (slot->has_root && slot->nodes) {
        slot_types[p] = type_expressions(local, *slot->nodes, slot->root, false, i);
      } else {
        slot_types[p] = ExpressionType::of(ExpressionType::Tag::NotTyped);
      }
    }
    return true;
  });
  const auto answer_of = [&](std::size_t slot) -> const ExpressionType* {
    if (slot >= index.expressions.size() || !index.expressions[slot]) return nullptr;
    if (slot < first) return &index.expressions[slot]->type;
    const auto& answer = slot_types[position_of[slot - first]];
    return answer ? &*answer : nullptr;
  };
  // Per slot, whether its nodes refer to a context feature (0 not yet
  // read, 1 no, 2 yes): read once per slot instead of once per entry that
  // shares the slot's nodes (an inherited member's entry recurs in the
  // context of every subtype, a library member's in every workspace
  // context). Chunks that read a slot at once store the same answer.
  const std::vector<ContextualMap::Entry*> entries =
      map != nullptr ? map->own_entry_list() : std::vector<ContextualMap::Entry*>();
  std::vector<std::uint8_t> slot_refers(entries.empty() ? 0 : index.expressions.size(), 0);
  const auto refers_of = [&](std::size_t slot) {
    std::atomic_ref<std::uint8_t> kept(slot_refers[slot]);
    std::uint8_t answer = kept.load(std::memory_order_relaxed);
    if (answer == 0) {
      answer = refers_to_context_feature(analysis, *index.expressions[slot]->nodes) ? 2 : 1;
      kept.store(answer, std::memory_order_relaxed);
    }
#ifndef NDEBUG
    // In builds with assertions, the kept answer is compared with a fresh one.
    if ((answer == 2) != refers_to_context_feature(analysis, *index.expressions[slot]->nodes)) {
      throw InternalError("typing: a slot's kept context-feature reading differs from its nodes'");
    }
#endif
    return answer == 2;
  };
  constexpr std::size_t kEntries = 2048;
  std::vector<std::optional<ExpressionType>> keyed_types(entries.size());
  (void)run_pass_jobs((entries.size() + kEntries - 1) / kEntries, true, [&](std::size_t k) {
    ExpressionTypingContext local = typing.fork();
    for (std::size_t e = k * kEntries; e < std::min(entries.size(), (k + 1) * kEntries); ++e) {
      keyed_types[e] = type_keyed_with(local, entries[e]->first, entries[e]->second, answer_of, refers_of);
    }
    return true;
  });
  for (std::size_t p = 0; p < with_slot.size(); ++p) {
    if (slot_types[p]) index.expressions.edit(with_slot[p])->type = std::move(*slot_types[p]);
  }
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (keyed_types[e] && entries[e]->second.outcome == ContextualExpression::Outcome::Expression) {
      entries[e]->second.expression.type = std::move(*keyed_types[e]);
    }
  }
}

}  // namespace typing_impl

std::optional<ExpressionType> type_keyed_expression(ExpressionTypingContext& typing, ContextualMap::Key key,
                                                   const ContextualExpression& entry,
                                                   std::span<const std::optional<ExpressionType>> slot_answers) {
  const ResolvedExpressionIndex& index = typing.analysis().expressions;
  return typing_impl::type_keyed_with(
      typing, key, entry,
      [&](std::size_t slot) -> const ExpressionType* {
        return slot < slot_answers.size() && slot_answers[slot] ? &*slot_answers[slot] : nullptr;
      },
      [&](std::size_t slot) {
        return typing_impl::refers_to_context_feature(typing.analysis(), *index.expressions[slot]->nodes);
      });
}

std::optional<ExpressionType> type_contextual_entry(ExpressionTypingContext& typing, ContextualMap::Key key,
                                                   const ContextualExpression& entry) {
  const ResolvedExpressionIndex& index = typing.analysis().expressions;
  return typing_impl::type_keyed_with(
      typing, key, entry,
      [&](std::size_t slot) -> const ExpressionType* {
        return slot < index.expressions.size() && index.expressions[slot] ? &index.expressions[slot]->type : nullptr;
      },
      [&](std::size_t slot) {
        return typing_impl::refers_to_context_feature(typing.analysis(), *index.expressions[slot]->nodes);
      });
}

void type_contextual_entries(ExpressionTypingContext& typing, ContextualMap& map) {
  const std::vector<ContextualMap::Entry*> entries = map.own_entry_list();
  std::vector<std::optional<ExpressionType>> types(entries.size());
  constexpr std::size_t kEntries = 2048;
  (void)run_pass_jobs((entries.size() + kEntries - 1) / kEntries, true, [&](std::size_t k) {
    ExpressionTypingContext local = typing.fork();
    for (std::size_t e = k * kEntries; e < std::min(entries.size(), (k + 1) * kEntries); ++e) {
      types[e] = type_contextual_entry(local, entries[e]->first, entries[e]->second);
    }
    return true;
  });
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (types[e] && entries[e]->second.outcome == ContextualExpression::Outcome::Expression) {
      entries[e]->second.expression.type = std::move(*types[e]);
    }
  }
}

bool element_specializes(const TypeIndex& types, ElementIdx a, ElementIdx b) noexcept {
  return types.conforms(a, b) || types.conforms(b, a);
}

void type_model_expressions(AnalysisContext& context, ContextualMap* entries) {
  ExpressionTypingContext typing(context);
  typing_impl::type_expressions_from(typing, context.expressions, 0, entries);
}

bool type_model_expressions(AnalysisContext& context, const LibraryBase& library, ExpressionTypingTables* kept,
                            const LibraryRowChanges* changes) {
  if (!library) {
    ExpressionTypingContext typing(context);
    typing_impl::type_expressions_from(typing, context.expressions, 0, nullptr);
    if (kept != nullptr) *kept = typing.take_tables();
    return false;
  }
  ExpressionTypingContext typing(context, library, library.index->typing_tables,
                                 changes != nullptr ? std::span<const ElementIdx>(changes->member_rows)
                                                    : std::span<const ElementIdx>());
  // A library expression types otherwise than in the library when a
  // workspace function is an operator's candidate, or when a library
  // function's parameters changed with its member row: then every slot is
  // typed, and the library's entries become the map's own copies (typed,
  // when read, in this build's context rather than the library's).
  bool again = typing.workspace_operators();
  if (!again && changes != nullptr) {
    const auto& elements = context.model.tables.elements;
    for (const ElementIdx f : changes->member_rows) {
      if (f < elements.size() && typing_impl::is_function_kind(elements[f].kind) &&
          typing.function_parameters(f) !=
              typing.function_parameters(f, library.index->member_rows)) {
        again = true;
        break;
      }
    }
  }
  typing_impl::type_expressions_from(typing, context.expressions, again ? 0 : library.elements, nullptr);
  if (kept != nullptr) *kept = typing.take_tables();
  return again;
}

}  // namespace velmar::sysml_resolution::index
