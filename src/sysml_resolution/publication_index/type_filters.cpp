/*
 * Answers whether one type specializes another, and filters element lists by their supertype rows.
 * type_specializes settles identity, closed cycles and direct closure hits, and hands the rest to
 * type_specializes_walk, which goes through the union, intersection and difference operands. The
 * list filters read the same closure rows, one flag bit per question, and keep their input order.
 * The chain functions share a ChainState held by the caller and use it up element by element, so a
 * later call goes on where the last one stopped.
 */
#include "publication_index/type_filters.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "resolve/paths.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::index {

namespace type_filters_impl {

const TypeEdge* closure_entry(const TypeIndex& types, ElementIdx x, ElementIdx a) noexcept {
  return types.supertype_closure.row(x).find(a);
}

// Bit 3 is a flag that not_redefined_by_other reads from these same rows, so without the bound a
// selector of 3 would hit such entries.
bool closure_has_selector(const TypeIndex& types, ElementIdx x, ElementIdx a, std::uint8_t selector) noexcept {
  if (selector > 2) return false;  // selector 3 matches no closure entry
  const TypeEdge* entry = closure_entry(types, x, a);
  return entry != nullptr && (entry->flags & (1u << selector)) != 0;
}

bool kind_conforms_to(const lower::LoweredTables& tables, ElementIdx e, std::string_view metaclass) noexcept {
  if (e >= tables.elements.size()) return false;
  const auto code = lower::metaclass_kind_of(tables.elements[e].kind);
  const auto target = sysml_source::kind_from_name(metaclass);
  return code != sysml_source::kUnknownMetaclass && target != sysml_source::kUnknownMetaclass &&
         sysml_source::metaclass_conforms(code, target);
}

// One frame of the operand walk.
struct WalkFrame {
  // The phase names the kind of operand whose child frame this frame waits for; once the child
  // finishes, the loop returns here and reads its answer accordingly.
  enum class Phase : std::uint8_t { Start, UnionFirst, UnionRest, Intersect, Difference, SupUnion };
  ElementIdx current = 0;
  ElementIdx sup = 0;
  Phase phase = Phase::Start;
  std::uint32_t next = 0;  // the next operand position of the phase's row
  // Set once the pair is on the path. A frame answered in Start never put its pair there, so
  // finish must not pop for it.
  bool pushed = false;
};

}  // namespace type_filters_impl

bool holds_with_bit(const TypeIndex& types, ElementIdx x, ElementIdx a, std::uint8_t bit) noexcept {
  const TypeEdge* entry = type_filters_impl::closure_entry(types, x, a);
  return entry != nullptr && bit < 8 && (entry->flags & (1u << bit)) != 0;
}

// Worked case: P is a union of A and B, Q a union of A, B and C. (P, Q) first asks (A, Q); A has
// no operands, so its frame reaches SupUnion, where (A, A) is true by identity. (B, Q) then fails
// on (B, A) and succeeds on (B, B). Both operands of P hold, so the answer is true without a
// closure entry between P and Q.
bool type_specializes_walk(const TypeIndex& types, ElementIdx current, ElementIdx sup, std::uint8_t selector,
                           SpecializationWalkStack& visited) {
  using type_filters_impl::WalkFrame;
  using Phase = WalkFrame::Phase;
  const std::size_t base = visited.size();
  const auto key_of = [](ElementIdx a, ElementIdx b) { return (std::uint64_t{a} << 32) | b; };
  // The pairs on the path (the caller's and the walk's own), and the
  // answers of the pairs walked to the end: each pair is walked once.
  std::unordered_set<std::uint64_t> on_path;
  for (const auto& [a, b] : visited) on_path.insert(key_of(a, b));
  std::unordered_map<std::uint64_t, bool> answered;
  std::vector<WalkFrame> frames;
  frames.push_back(WalkFrame{current, sup});
  std::optional<bool> returned;
  // The position of the next operand of `op` in `row` at or after `from`.
  const auto next_of = [](std::span<const TypeOperand> row, std::uint32_t from, TypeOperator op) {
    while (from < row.size() && row[from].op != op) ++from;
    return from;
  };
  const auto finish = [&](bool answer) {
    // visited, on_path and the frame stack shrink together, so visited.back() stays the pair of
    // the innermost pushed frame.
    if (frames.back().pushed) {
      visited.pop_back();
      on_path.erase(key_of(frames.back().current, frames.back().sup));
      answered.emplace(key_of(frames.back().current, frames.back().sup), answer);
    }
    frames.pop_back();
    returned = answer;
  };
  // The answer of the frame that just finished, taken once.
  const auto take_returned = [&returned]() {
    // Emptying it matters: a phase that finds no value knows that no child has answered it yet,
    // while a stale value would pass for the next operand's answer.
    const std::optional<bool> answer = returned;
    returned.reset();
    return answer;
  };
  while (!frames.empty()) {
    // f refers into frames, so a push can leave it dangling. Each phase therefore writes phase and
    // next before it pushes a child, and does not touch f afterwards.
    WalkFrame& f = frames.back();
    const auto own = types.type_operands.row(f.current);
    const auto sup_row = types.type_operands.row(f.sup);
    switch (f.phase) {
      case Phase::Start: {
        if (f.current == f.sup) {
          finish(true);
          break;
        }
        const std::uint64_t key = key_of(f.current, f.sup);
        // Without this test a type that reaches itself through its operands would push the same
        // pair for ever.
        if (on_path.count(key) != 0) {
          finish(false);
          break;
        }
        if (const auto it = answered.find(key); it != answered.end()) {
          finish(it->second);
          break;
        }
        if (type_filters_impl::closure_has_selector(types, f.current, f.sup, selector)) {
          finish(true);
          break;
        }
        visited.emplace_back(f.current, f.sup);
        on_path.insert(key);
        f.pushed = true;
        f.phase = Phase::UnionFirst;
        f.next = next_of(own, 0, TypeOperator::Unioning);
        if (f.next < own.size()) frames.push_back(WalkFrame{own[f.next].operand, f.sup});
        else f.phase = Phase::Intersect, f.next = 0;
        break;
      }
      case Phase::UnionFirst:
      case Phase::UnionRest: {
        const bool reached = returned.value_or(false);
        returned.reset();
        // One failing union operand rules out only this route; the later phases can still answer
        // true. A row without unioning operands goes straight to them, so an empty union does not
        // count as satisfied.
        if (!reached) {
          f.phase = Phase::Intersect;
          f.next = 0;
          break;
        }
        f.phase = Phase::UnionRest;
        f.next = next_of(own, f.next + 1, TypeOperator::Unioning);
        if (f.next >= own.size()) {
          finish(true);
          break;
        }
        frames.push_back(WalkFrame{own[f.next].operand, f.sup});
        break;
      }
      case Phase::Intersect: {
        if (const auto reached = take_returned()) {
          if (*reached) {
            finish(true);
            break;
          }
          // Only a failed child moves the position on. On first entry there is no answer yet, so
          // position 0 is not skipped.
          ++f.next;
        }
        f.next = next_of(own, f.next, TypeOperator::Intersecting);
        if (f.next < own.size()) {
          frames.push_back(WalkFrame{own[f.next].operand, f.sup});
          break;
        }
        f.phase = Phase::Difference;
        // The search restarts at 0 because next has run past the end of the row by now. With no
        // such operand nothing is pushed, and Difference reads the missing answer as false.
        f.next = next_of(own, 0, TypeOperator::Differencing);
        if (f.next < own.size()) frames.push_back(WalkFrame{own[f.next].operand, f.sup});
        break;
      }
      case Phase::Difference: {
        if (take_returned().value_or(false)) {
          finish(true);
          break;
        }
        f.phase = Phase::SupUnion;
        f.next = next_of(sup_row, 0, TypeOperator::Unioning);
        if (f.next < sup_row.size()) frames.push_back(WalkFrame{f.current, sup_row[f.next].operand});
        break;
      }
      case Phase::SupUnion: {
        if (const auto reached = take_returned()) {
          if (*reached) {
            finish(true);
            break;
          }
          f.next = next_of(sup_row, f.next + 1, TypeOperator::Unioning);
          if (f.next < sup_row.size()) {
            frames.push_back(WalkFrame{f.current, sup_row[f.next].operand});
            break;
          }
        }
        finish(false);
        break;
      }
    }
  }
  visited.resize(base);
  return returned.value_or(false);
}

// Identity comes before the cycle flag, so a type on a closed cycle still specializes itself.
// Testing the closure here spares a direct hit the walk's sets and stack. With selector 3, Yes can
// still come from identity, also through operands, as for a union whose single operand is sup.
Conformance type_specializes(const TypeIndex& types, ElementIdx sub, ElementIdx sup, std::uint8_t selector) {
  if (sub == sup) return Conformance::Yes;
  if (sub < types.closed_cycle.size() && types.closed_cycle[sub] != 0) return Conformance::Unknown;
  if (type_filters_impl::closure_has_selector(types, sub, sup, selector)) return Conformance::Yes;
  SpecializationWalkStack visited;
  return type_specializes_walk(types, sub, sup, selector, visited) ? Conformance::Yes : Conformance::No;
}

std::optional<std::uint32_t> ordinal_of(OrdinalTable ordinals, std::uint64_t e) noexcept {
  // Adding one to kNoOrdinal would wrap to 0, so that value is caught first. A stored 0 gives
  // ordinal 1.
  if (e >= ordinals.size() || ordinals[e] == kNoOrdinal) return std::nullopt;
  return ordinals[e] + 1;
}

std::vector<ElementIdx> is_or_specializes_anchor(const TypeIndex& types, std::span<const ElementIdx> elements,
                                                 std::optional<ElementIdx> anchor) {
  std::vector<ElementIdx> out;
  if (!anchor) return out;
  for (const ElementIdx x : elements) {
    if (x == *anchor || holds_with_bit(types, x, *anchor, 0)) out.push_back(x);
  }
  return out;
}

// An element that is also in others does not drop itself, but two that hold each other with bit 3
// are both dropped when others has both.
std::vector<ElementIdx> not_redefined_by_other(const TypeIndex& types, std::span<const ElementIdx> elements,
                                               std::span<const ElementIdx> others) {
  std::vector<ElementIdx> out;
  for (const ElementIdx a : elements) {
    const bool redefined = std::any_of(others.begin(), others.end(),
                                       [&](ElementIdx b) { return b != a && holds_with_bit(types, b, a, 3); });
    if (!redefined) out.push_back(a);
  }
  return out;
}

std::vector<ElementIdx> redefined_supertype_entries(const TypeIndex& types, const ClosureRow& entries,
                                                    ElementIdx e, const std::map<ElementIdx, std::uint8_t>& flags) {
  std::vector<ElementIdx> out;
  for (const TypeEdge& entry : entries) {
    if (!holds_with_bit(types, e, entry.target, 3)) continue;
    const auto it = flags.find(entry.target);
    if (it != flags.end() && it->second == 0) out.push_back(entry.target);
  }
  return out;
}

std::vector<std::uint32_t> self_and_supertype_ordinals(std::optional<ElementIdx> first,
                                                       const ClosureRow& entries, std::uint8_t mode,
                                                       OrdinalTable ordinals) {
  std::vector<std::uint32_t> out;
  if (first) {
    if (const auto o = ordinal_of(ordinals, *first)) out.push_back(*o);
  }
  // The first element's ordinal is in whatever the mode; leaving here keeps a mode such as 255 out
  // of the shift below.
  if (mode >= 8) return out;
  for (const TypeEdge& entry : entries) {
    if ((entry.flags & (1u << mode)) == 0) continue;
    if (const auto o = ordinal_of(ordinals, entry.target)) out.push_back(*o);
  }
  return out;
}

std::vector<std::uint32_t> new_kind_ordinals(const lower::LoweredTables& tables, std::span<const ElementIdx> elements,
                                             lower::ElementKind kind, std::uint32_t remaining, OrdinalTable ordinals,
                                             std::set<std::uint32_t>& seen) {
  std::vector<std::uint32_t> out;
  for (const ElementIdx e : elements) {
    if (remaining == 0) break;
    if (e >= tables.elements.size() || tables.elements[e].kind != kind) continue;
    // Counted before the ordinal lookup: with remaining at 2 and three elements of the kind, the
    // first without an ordinal, only the second can be added. The caller's count does not change,
    // but seen does.
    --remaining;
    const auto o = ordinal_of(ordinals, e);
    if (o && seen.insert(*o).second) out.push_back(*o);
  }
  return out;
}

// Codes 9 and 18 share the text "-", so operator_function_entries looks up the same paths for
// both.
std::string_view operator_text(std::uint8_t code) noexcept {
  static constexpr std::array<std::string_view, kOperatorCount> texts{
      "==", "!=", "===", "!==", "<", "<=", ">", ">=", "+", "-", "*", "/", "%", "^", "and", "or", "xor", "implies",
      "-",  "not"};
  return code < texts.size() ? texts[code] : std::string_view();
}

std::vector<OperatorFunctionEntry> operator_function_entries(std::span<const std::uint8_t> codes,
                                                             const resolve::QualifiedNameIndex& names,
                                                             const lower::FrozenLoweredModel& model,
                                                             const TypeIndex& types,
                                                             std::span<const ElementIdx> candidates) {
  // One slot per code, so out[i] belongs to codes[i] even when nothing is found; such an entry has
  // no function and therefore no candidates.
  std::vector<OperatorFunctionEntry> out(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    OperatorFunctionEntry& entry = out[i];
    entry.code = codes[i];
    const std::string_view text = operator_text(codes[i]);
    if (!text.empty()) {
      for (const std::string_view package : {"DataFunctions", "BaseFunctions"}) {
        const std::array<std::string_view, 2> path{package, text};
        entry.function = model::find_unique_element_by_path(names, model, path);
        if (entry.function) break;
      }
    }
    entry.candidates = is_or_specializes_anchor(types, candidates, entry.function);
  }
  return out;
}

std::set<std::uint32_t> ReachSet::operator()(std::uint32_t e) {
  if (const auto it = memo_.find(e); it != memo_.end()) return it->second;
  std::vector<std::uint32_t> related;
  // An unset query and a failed one both count as no related elements. The result is memoised
  // either way, so a failure is not tried again for the same e.
  if (related_) related = related_(e).value_or(std::vector<std::uint32_t>{});
  std::set<std::uint32_t> reached;
  if (shown_.count(e) != 0) reached.insert(e);
  for (const std::uint32_t r : related) {
    if (shown_.count(r) != 0) reached.insert(r);
  }
  return memo_.emplace(e, std::move(reached)).first->second;
}

namespace type_filters_impl {

// The next element of the chain (front first, then the rows with `bit`;
// 255 visits every row); none when exhausted.
std::optional<ElementIdx> next_chain_element(ChainState& state, std::uint8_t bit) {
  if (state.front == ChainState::Front::Present) {
    state.front = ChainState::Front::Taken;
    return state.element;
  }
  // The rows are visited even when front starts as Exhausted, as it does for a chain without a
  // first element. Each row is cut off before its test. With bit 2, rows with flags 1, 4 and 5
  // yield the second and third.
  while (!state.rows.empty()) {
    const TypeEdge entry = state.rows.front();
    state.rows = state.rows.subspan(1);
    if (bit == 255 || (bit < 8 && (entry.flags & (1u << bit)) != 0)) return entry.target;
  }
  state.front = ChainState::Front::Exhausted;
  return std::nullopt;
}

bool is_type_reference_kind(lower::ReferenceKind kind) noexcept {
  using K = lower::ReferenceKind;
  return kind == K::FeatureTyping || kind == K::Specialization || kind == K::Subsetting || kind == K::Redefinition ||
         kind == K::ReferenceSubsetting || kind == K::CrossSubsetting;
}

}  // namespace type_filters_impl

bool chain_has_unresolved_type_reference(ChainState& state, const ChainTables& tables) {
  while (const auto e = type_filters_impl::next_chain_element(state, 255)) {
    // Without the table the loop still runs to the end, so the chain is used up.
    if (tables.owned_references == nullptr || *e >= tables.owned_references->row_count()) continue;
    for (const std::uint32_t r : index_range_row(*tables.owned_references, *e)) {
      if (r >= tables.references.size() || !type_filters_impl::is_type_reference_kind(tables.references[r].kind)) {
        continue;
      }
      // A position past outcomes counts as unresolved, while one past references is skipped above.
      // After a hit the next call starts at the next element, not at this one's remaining
      // references.
      if (r >= tables.outcomes.size() || !tables.outcomes[r].is_resolved()) return true;
    }
  }
  return false;
}

bool chain_has_unspecialized_relation_target(ChainState& state, const ChainTables& tables, ElementIdx checked) {
  while (const auto e = type_filters_impl::next_chain_element(state, 255)) {
    if (tables.relations == nullptr || tables.types == nullptr) continue;
    for (const ChainTables::RelationRow& row : tables.relations->row(*e)) {
      // A checked type on a closed cycle gives Unknown for targets other than itself, so it never
      // stops the chain here.
      if (row.code == 3 && type_specializes(*tables.types, checked, row.target, 0) == Conformance::No) return true;
    }
  }
  return false;
}

// A carry set on entry returns at once and leaves the state untouched. When the check sets it,
// that element is already used up, so a call with the carry cleared starts at the next one. A
// final result comes back with carry false.
ChainCheckResult chain_try_check(ChainState& state, std::uint8_t bit, bool carry, const ChainCheck& check) {
  while (!carry) {
    const auto e = type_filters_impl::next_chain_element(state, bit);
    if (!e) break;
    const auto answer = check(*e);
    if (const auto* final_result = std::get_if<std::uint32_t>(&answer)) return {*final_result, carry};
    carry = std::get<bool>(answer);
  }
  return {std::nullopt, carry};
}

}  // namespace velmar::sysml_resolution::index
