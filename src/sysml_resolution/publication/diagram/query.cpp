// The diagram occurrence query: choose the view in the catalogue, expose
// its roots, walk breadth first from every root along the features of each
// occurrence's element (each new path queued once, a path never expanding
// an element it already holds), add the connecting elements, make the
// nodes, then the relationships and edges, the source problems, the scene
// and the port families. The walk keeps no recursion and only ordered
// containers; every bound is tested as an occurrence is added.

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "check/support.hpp"
#include "publication/diagram/exposure.hpp"
#include "publication/diagram/orderings.hpp"
#include "publication/diagram/projection_state.hpp"
#include "publication/diagram/vocabulary.hpp"
#include "velmar/sysml_resolution/publication/diagram_query.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/sysml_resolution/publication/navigation.hpp"

namespace velmar::sysml_resolution::model {

namespace diagram::query_impl {

using Kind = DiagramQueryFailure::Kind;
using Measure = DiagramQueryFailure::Measure;

/// A projection past one of its bounds; caught at the entry.
struct TooLarge {
  Measure measure = Measure::Occurrences;
  std::uint64_t actual = 0;
  std::uint64_t limit = 0;
};

struct Visited {
  std::uint32_t element = 0;
  /// The parent's path (a key of the same map), none at a root.
  const std::vector<std::uint32_t>* parent = nullptr;
  std::uint64_t key_length = 0;
};
// Identities are ordered by their paths, then their keys; a key is made of
// the path's elements' identity texts, so two equal paths have equal keys
// and the paths alone give the same order.
using VisitedMap = std::map<std::vector<std::uint32_t>, Visited>;

std::uint64_t decimal_digits(std::uint64_t n) {
  std::uint64_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

void append_key_segment(std::vector<std::uint8_t>& key, std::string_view text) {
  const std::string length = std::to_string(text.size());
  key.insert(key.end(), length.begin(), length.end());
  key.push_back(':');
  key.insert(key.end(), text.begin(), text.end());
}

MetaclassKind metaclass_of(const DiagramTables& t, std::uint32_t ordinal) {
  const index::ElementSummary* s = t.summary(ordinal);
  return s != nullptr ? s->metaclass : sysml_source::kUnknownMetaclass;
}

bool conforms(MetaclassKind kind, MetaclassKind target) {
  return kind < sysml_source::kMetaclassCount && sysml_source::metaclass_conforms(kind, target);
}

class Walk {
 public:
  Walk(ProjectionState& state, const DiagramOccurrenceQuery& query, lower::ElementIdx view, std::uint32_t view_ordinal,
       const std::vector<std::uint32_t>& exposed, const std::vector<std::uint32_t>& left_out)
      : s_(state), p_(state.publication), t_(state.tables), query_(query), view_(view), view_ordinal_(view_ordinal),
        exposed_(exposed), left_out_(left_out) {
    if (s_.kind == DiagramViewKind::StateTransitionView || s_.kind == DiagramViewKind::ActionFlowView) flows_ = true;
    // Features of the standard library count in flow views (through the
    // flow-node set) and in interconnection views when a connector of the
    // model names a port of the library in a chain; elsewhere only the
    // model's own, so an element whose supertypes are all the library's
    // needs no look at what it inherits.
    library_features_ = flows_;
    if (s_.kind == DiagramViewKind::InterconnectionView) {
      library_features_ = std::any_of(t_.chains_by_port.begin(), t_.chains_by_port.end(), [&](const PortChain& chain) {
        return t_.in_model(t_.end_chains[chain.chain].first) && !t_.in_model(chain.port);
      });
    }
    conditions_ = view_filter_conditions(p_, t_, view_);
  }

  // The exposed elements as roots: first those whose owner chain holds no
  // other exposed element, walked; then, in order, every other one the walk
  // did not reach under its owner (its owner was left out of the view), so
  // an element drawn under its owner is never also drawn at the top. The
  // view itself, what it owns and what is no node are left out.
  void seed_exposed() {
    std::vector<std::uint32_t> nested;
    for (const std::uint32_t root : exposed_) {
      if (!drawable(root) || inside_view(root)) continue;
      if (below_exposed(root)) {
        nested.push_back(root);
      } else {
        seed(root);
      }
    }
    run();
    for (const std::uint32_t root : nested) {
      if (drawn_.contains(root) || below_drawn(root)) continue;
      seed(root);
      run();
    }
  }

  // Whether an owner of the element, up its owner chain, is drawn (a
  // member of a row the browser keeps closed is not drawn at the top).
  bool below_drawn(std::uint32_t ordinal) const {
    const index::ElementSummary* summary = t_.summary(ordinal);
    for (std::uint32_t steps = 0; summary != nullptr && summary->owner != 0 && steps <= t_.ordinals; ++steps) {
      if (drawn_.contains(summary->owner)) return true;
      summary = t_.summary(summary->owner);
    }
    return false;
  }

  void seed(std::uint32_t root) {
    const auto* text = identity(root);
    if (text == nullptr) return;
    auto [it, inserted] = visited_.try_emplace(std::vector<std::uint32_t>{root}, Visited{root, nullptr, 0});
    if (!inserted) return;
    it->second.key_length = segment_length(*text);
    count(it);
    queue_.push_back(it);
  }

  void run() {
    while (!queue_.empty()) {
      const VisitedMap::iterator at = queue_.front();
      queue_.pop_front();
      expand(at);
    }
  }

  /// Whether the element is exposed by the view.
  [[nodiscard]] bool exposed(std::uint32_t ordinal) const {
    return std::binary_search(exposed_.begin(), exposed_.end(), ordinal);
  }

  /// Step 9: the connecting elements, as roots that are not walked.
  void connect() {
    std::set<std::uint32_t> elements;
    for (const auto& [path, entry] : visited_) elements.insert(entry.element);
    if (s_.kind == DiagramViewKind::GeneralView || s_.kind == DiagramViewKind::GridView) {
      connect_relationships(elements);
    } else if (s_.kind == DiagramViewKind::InterconnectionView) {
      connect_connectors(elements);
    }
  }

  [[nodiscard]] const VisitedMap& visited() const { return visited_; }
  [[nodiscard]] const std::map<std::vector<std::uint32_t>, bool>& inherited() const { return inherited_; }
  [[nodiscard]] const std::map<std::vector<std::uint32_t>, std::uint8_t>& disclosure() const { return disclosure_; }
  [[nodiscard]] const std::string* identity(std::uint32_t ordinal) {
    auto [it, fresh] = identities_.try_emplace(ordinal);
    if (fresh) it->second = publication::publication_element_identity(p_, ordinal);
    return it->second ? &*it->second : nullptr;
  }

 private:
  static std::uint64_t segment_length(const std::string& text) {
    return decimal_digits(text.size()) + 1 + text.size();
  }

  // Whether an owner of the element, up its owner chain, is exposed too.
  bool below_exposed(std::uint32_t ordinal) const {
    const index::ElementSummary* summary = t_.summary(ordinal);
    for (std::uint32_t steps = 0; summary != nullptr && summary->owner != 0 && steps <= t_.ordinals; ++steps) {
      if (exposed(summary->owner)) return true;
      summary = t_.summary(summary->owner);
    }
    return false;
  }

  // Whether the element is the view or lies inside it (its exposures).
  bool inside_view(std::uint32_t ordinal) const {
    const index::ElementSummary* summary = t_.summary(ordinal);
    for (std::uint32_t steps = 0; summary != nullptr && steps <= t_.ordinals; ++steps) {
      if (summary->ordinal == view_ordinal_) return true;
      if (summary->owner == 0) return false;
      summary = t_.summary(summary->owner);
    }
    return false;
  }

  // Whether an element is drawn at all: relationships and implicit elements
  // (imports, exposures, aliases, the implied conjugate of a port
  // definition, unnamed parameters, the end features a connector or an
  // allocation declares, and outside the flow and sequence views unnamed
  // successions) are edges, labels or nothing. A browser lists imports.
  bool drawable(std::uint32_t ordinal) {
    const MetaclassKind metaclass = metaclass_of(t_, ordinal);
    const bool browser = s_.kind == DiagramViewKind::BrowserView;
    if (t_.is_end_feature(ordinal)) return false;
    if (metaclass == sysml_source::metaclass::Expose || metaclass == sysml_source::metaclass::Alias) return false;
    if (metaclass == sysml_source::metaclass::Import) return browser;
    if (metaclass == meta::kConjugatedPortDefinition) return false;
    if (metaclass == sysml_source::metaclass::ReferenceUsage || metaclass == meta::kSuccessionAsUsage) {
      if (metaclass == meta::kSuccessionAsUsage && (flows_ || s_.kind == DiagramViewKind::SequenceView)) {
        return true;
      }
      return named(ordinal);
    }
    return true;
  }

  bool named(std::uint32_t ordinal) {
    auto [it, fresh] = named_.try_emplace(ordinal, false);
    if (fresh) {
      const auto name = element_name_query(p_, ordinal);
      it->second = name && !name->empty();
    }
    return it->second;
  }

  void count(VisitedMap::iterator entry) {
    drawn_.insert(entry->second.element);
    ++occurrences_;
    steps_ += entry->first.size();
    key_bytes_ += entry->second.key_length;
    const DiagramQueryLimits& limits = query_.limits;
    if (occurrences_ > limits.occurrences) throw TooLarge{Measure::Occurrences, occurrences_, limits.occurrences};
    if (steps_ > limits.path_steps) throw TooLarge{Measure::PathSteps, steps_, limits.path_steps};
    if (key_bytes_ > limits.key_bytes) throw TooLarge{Measure::KeyBytes, key_bytes_, limits.key_bytes};
  }

  bool passes_filter(std::uint32_t ordinal) {
    auto [it, fresh] = filter_.try_emplace(ordinal, false);
    if (!fresh) return it->second;
    const auto e = publication::element_of_ordinal(p_, ordinal);
    if (!e) {
      s_.add_reason(IncompleteReason::ViewFilterUnresolved{});
      return false;
    }
    const ConditionVerdict verdict = evaluate_conditions(p_, t_, conditions_, *e);
    if (verdict.outcome == 2) {
      for (const FilterIssue& problem : verdict.issues) {
        if (problem.tag == 0) s_.add_reason(IncompleteReason::ViewFilterUnresolved{});
        if (problem.tag == 1) s_.add_reason(IncompleteReason::ViewFilterAmbiguous{});
        if (problem.tag >= 2) s_.add_reason(IncompleteReason::ViewFilterUnsupported{});
      }
    }
    it->second = verdict.outcome == 0;
    return it->second;
  }

  // The element's features: its effective features and its members, by
  // ordinal, each once; only those with a summary.
  const std::vector<std::uint32_t>& features_of(std::uint32_t element) {
    auto [it, fresh] = features_.try_emplace(element);
    if (!fresh) return it->second;
    std::vector<std::uint32_t>& out = it->second;
    if (library_features_ || has_model_supertype(element)) {
      // Elements that own nothing have the effective features of their
      // types: those are found once per list of types (a view of many
      // parts typed by one definition asks for the same list each time).
      std::vector<std::uint32_t>* shared = nullptr;
      bool found = false;
      if (auto key = typed_shape(element)) {
        const auto [at, first] = effective_by_types_.try_emplace(std::move(*key));
        shared = &at->second;
        found = !first;
      }
      if (found) {
        out = *shared;
      } else {
        for (const std::uint32_t feature :
             publication::publication_effective_feature_ordinals(p_, element, effective_memo_)) {
          if (t_.summary(feature) != nullptr) out.push_back(feature);
        }
        if (shared != nullptr) *shared = out;
      }
    }
    for (const std::uint32_t member : t_.members_of(element)) out.push_back(member);
    std::stable_sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // What the effective features of an element that owns nothing and lies
  // on no cycle of specialisations rest on: its types (typings and what it
  // subsets or redefines, the most specific of them), its direct
  // supertypes and the supertypes its inherited members are walked along.
  // None for any other element.
  std::optional<std::vector<ElementIdx>> typed_shape(std::uint32_t element) {
    const auto e = publication::element_of_ordinal(p_, element);
    if (!e) return std::nullopt;
    const index::PublicationIndex& index = p_.index();
    if (!index::index_range_row(index.elements->children_by_owner, *e).empty()) return std::nullopt;
    const auto& types = *index.type_index;
    if (*e < types.on_cycle.size() && types.on_cycle[*e] != 0) return std::nullopt;
    std::vector<ElementIdx> key = publication::publication_most_specific_types(p_, *e, effective_memo_);
    key.push_back(kShapeSeparator);
    for (const index::TypeEdge& edge : index::index_range_row(types.direct_supertype_edges, *e)) {
      key.push_back(edge.target);
      key.push_back(edge.flags);
    }
    key.push_back(kShapeSeparator);
    const auto walked = types.direct_supertypes.row(*e);
    key.insert(key.end(), walked.begin(), walked.end());
    return key;
  }
  static constexpr ElementIdx kShapeSeparator = UINT32_MAX;

  // Whether a supertype of the element is the model's own: otherwise every
  // feature it inherits is the standard library's.
  bool has_model_supertype(std::uint32_t element) const {
    const auto e = publication::element_of_ordinal(p_, element);
    if (!e) return false;
    for (const index::TypeEdge& edge : p_.index().type_index->supertype_closure.row(*e)) {
      if (t_.in_model(publication::ordinal_of_element(p_, edge.target))) return true;
    }
    return false;
  }

  // What a model feature adds to the flow-node set: the element it follows,
  // and the targets of a succession's or transition's ends.
  const std::vector<std::uint32_t>& flow_targets_of(std::uint32_t feature) {
    auto [it, fresh] = flow_targets_.try_emplace(feature);
    if (!fresh) return it->second;
    std::vector<std::uint32_t>& out = it->second;
    if (const std::uint32_t before = element_predecessor(p_, feature); before != 0) out.push_back(before);
    const MetaclassKind metaclass = metaclass_of(t_, feature);
    if (metaclass == meta::kSuccessionAsUsage || metaclass == meta::kTransitionUsage) {
      if (const auto details = element_relationship_details(p_, t_, feature)) {
        for (const RelationshipDetail& d : *details) {
          const std::uint8_t kind = model_relationship_kind_of(d.kind_name);
          if (d.status == 0 && (kind == rel::kSuccession || kind == rel::kTransitionSource ||
                                kind == rel::kTransitionTarget || kind == rel::kThenTarget)) {
            out.push_back(d.target);
          }
        }
      }
    }
    return out;
  }

  // Whether a port is named by a connector end chain: first, with the
  // chain's connector among the features, or later, with the chain's start
  // ending the path.
  bool named_by_chain(std::uint32_t port, const std::vector<std::uint32_t>& features,
                      const std::vector<std::uint32_t>& path) const {
    for (const PortChain& entry : t_.chains_naming(port)) {
      const auto& [connector, chain] = t_.end_chains[entry.chain];
      if (entry.position == 0) {
        if (std::binary_search(features.begin(), features.end(), connector)) return true;
        continue;
      }
      const std::size_t k = entry.position;
      if (k <= path.size() && std::equal(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(k),
                                         path.end() - static_cast<std::ptrdiff_t>(k))) {
        return true;
      }
    }
    return false;
  }

  // Whether a succession or transition among the features, or a feature's
  // predecessor, names the element: an inherited step a flow of the
  // inheritor uses is drawn with it.
  bool flow_referenced(std::uint32_t element, const std::vector<std::uint32_t>& features) {
    for (const std::uint32_t f : features) {
      if (f == element || !t_.in_model(f)) continue;
      const std::vector<std::uint32_t>& targets = flow_targets_of(f);
      if (std::find(targets.begin(), targets.end(), element) != targets.end()) return true;
    }
    return false;
  }

  // Whether the element is a directed feature (a parameter).
  bool directed(std::uint32_t ordinal) const {
    const auto e = publication::element_of_ordinal(p_, ordinal);
    const auto& details = p_.model().tables.details;
    return e && *e < details.size() && details[*e].direction <= lower::feature_direction::kInOut;
  }

  void expand(VisitedMap::iterator at) {
    if (s_.kind == DiagramViewKind::GridView) return;
    const std::vector<std::uint32_t>& path = at->first;
    const std::uint32_t element = at->second.element;
    const bool browser = s_.kind == DiagramViewKind::BrowserView;
    // A reference into the memo: a map's entries stay where they are.
    const std::vector<std::uint32_t>& features = features_of(element);

    std::set<std::uint32_t> flow_nodes;
    if (flows_) {
      for (const std::uint32_t f : features) {
        if (!t_.in_model(f)) continue;
        for (const std::uint32_t target : flow_targets_of(f)) flow_nodes.insert(target);
      }
      std::erase_if(flow_nodes, [&](std::uint32_t o) { return t_.in_model(o); });
    }

    bool expands = true;
    if (browser && path.size() > 1) {
      expands = query_.expanded && query_.expanded(key_of(at));
    }
    std::set<std::uint32_t> owners;
    if (!browser) {
      for (std::size_t i = 1; i < path.size(); ++i) {
        const index::ElementSummary* summary = t_.summary(path[i]);
        if (summary != nullptr && summary->owner != 0) owners.insert(summary->owner);
      }
    }
    bool has_children = false;
    for (const std::uint32_t f : features) {
      const index::ElementSummary* summary = t_.summary(f);
      if (summary == nullptr) continue;
      const MetaclassKind metaclass = summary->metaclass;
      const bool considered = t_.in_model(f) || flow_nodes.contains(f) ||
                              (s_.kind == DiagramViewKind::InterconnectionView && metaclass == meta::kPortUsage &&
                               named_by_chain(f, features, path));
      if (!considered) continue;
      const bool on_path = std::find(path.begin(), path.end(), f) != path.end();
      if (!on_path && owners.contains(summary->owner)) continue;
      if (f == view_ordinal_ || !drawable(f)) continue;
      // An inherited feature is a line of its inheritor, never walked into
      // (outside the browser, which opens rows on request, and the
      // interconnection view, whose parts are those of their definitions).
      // In a flow view what an exposed element inherits (a usage's steps,
      // states and flows from its definition) is its own content; below it
      // an inherited feature is drawn only as a parameter or a step the
      // flows name.
      const bool inherited = summary->owner != element;
      const bool own_content = !inherited || (flows_ && path.size() == 1);
      if (!own_content && flows_ && !directed(f) && !flow_referenced(f, features)) continue;
      if (browser && (metaclass == meta::kFlowEnd || conforms(metaclass, meta::kExpression))) continue;
      if (!conforms(metaclass, meta::kUsage) &&
          (conforms(metaclass, meta::kMultiplicity) || conforms(metaclass, meta::kExpression))) {
        continue;
      }
      if (!passes_filter(f) || std::binary_search(left_out_.begin(), left_out_.end(), f)) continue;
      has_children = true;
      if (!expands) continue;
      const std::string* text = identity(f);
      if (text == nullptr) continue;
      std::vector<std::uint32_t> child = path;
      child.push_back(f);
      if (browser) inherited_[child] = summary->owner != element;
      const Visited value{f, &at->first, at->second.key_length + segment_length(*text)};
      auto [it, inserted] = visited_.insert_or_assign(std::move(child), value);
      if (!inserted) continue;
      count(it);
      const bool walked_into = own_content || browser || s_.kind == DiagramViewKind::InterconnectionView;
      if (!on_path && walked_into) queue_.push_back(it);
    }
    if (browser) disclosure_[path] = !has_children ? 0 : (expands ? 1 : 2);
  }

  // The key of a visited entry, made from its path's identity texts.
  std::string key_of(VisitedMap::iterator at) {
    std::string key;
    for (const std::uint32_t step : at->first) {
      const std::string* text = identity(step);
      if (text == nullptr) continue;
      key += std::to_string(text->size());
      key += ':';
      key += *text;
    }
    return key;
  }

  void insert_root(std::uint32_t ordinal) {
    const std::string* text = identity(ordinal);
    if (text == nullptr) return;
    auto [it, inserted] =
        visited_.insert_or_assign(std::vector<std::uint32_t>{ordinal}, Visited{ordinal, nullptr, segment_length(*text)});
    if (inserted) count(it);
  }

  static bool has_resolved_into(const std::vector<RelationshipDetail>& details, const std::set<std::uint32_t>& set,
                                std::uint8_t kind) {
    return std::any_of(details.begin(), details.end(), [&](const RelationshipDetail& d) {
      return model_relationship_kind_of(d.kind_name) == kind && d.status == 0 && set.contains(d.target);
    });
  }

  void connect_relationships(const std::set<std::uint32_t>& elements) {
    std::vector<std::uint32_t> connecting;
    for (std::uint32_t o = 1; o <= t_.ordinals; ++o) {
      if (!t_.in_model(o) || elements.contains(o)) continue;
      std::uint8_t source = rel::kNone;
      std::uint8_t target = rel::kNone;
      switch (metaclass_of(t_, o)) {
        case meta::kAllocationUsage:
          source = rel::kAllocateSource;
          target = rel::kAllocateTarget;
          break;
        case meta::kBindingConnectorAsUsage:
        case meta::kBindingConnector:
          source = rel::kBindSource;
          target = rel::kBindTarget;
          break;
        case meta::kDependency:
          source = rel::kDependencyClient;
          target = rel::kDependencySupplier;
          break;
        default: continue;
      }
      if (!passes_filter(o)) continue;
      const auto details = element_relationship_details(p_, t_, o);
      if (!details || !has_resolved_into(*details, elements, source) || !has_resolved_into(*details, elements, target)) {
        continue;
      }
      connecting.push_back(o);
    }
    for (const std::uint32_t o : connecting) insert_root(o);
  }

  void connect_connectors(const std::set<std::uint32_t>& elements) {
    // The visited paths by their last element.
    std::map<std::uint32_t, std::vector<const std::vector<std::uint32_t>*>> by_last;
    for (const auto& [path, entry] : visited_) by_last[path.back()].push_back(&path);
    const auto suffix = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
      // Whether one of the two ends the other.
      const auto& shorter = a.size() <= b.size() ? a : b;
      const auto& longer = a.size() <= b.size() ? b : a;
      return std::equal(shorter.rbegin(), shorter.rend(), longer.rbegin());
    };
    std::vector<std::uint32_t> connecting;
    for (const ConnectorEnds& record : t_.connectors) {
      const std::uint32_t c = record.connector;
      if (!t_.in_model(c) || elements.contains(c) || record.ends.size() < 2) continue;
      const bool lands = std::all_of(record.ends.begin(), record.ends.end(), [&](const ConnectorEnd& end) {
        if (end.kind == 0) return end.resolved && by_last.contains(end.target);
        if (end.kind != 1 || end.chain.empty()) return false;
        const auto found = by_last.find(end.chain.back());
        if (found == by_last.end()) return false;
        return std::any_of(found->second.begin(), found->second.end(), [&](const std::vector<std::uint32_t>* path) {
          return path->size() > 1 && suffix(*path, end.chain);
        });
      });
      if (!lands || !passes_filter(c)) continue;
      connecting.push_back(c);
    }
    for (const std::uint32_t c : connecting) insert_root(c);
  }

  ProjectionState& s_;
  const SemanticPublication& p_;
  const DiagramTables& t_;
  const DiagramOccurrenceQuery& query_;
  lower::ElementIdx view_;
  std::uint32_t view_ordinal_ = 0;
  const std::vector<std::uint32_t>& exposed_;
  const std::vector<std::uint32_t>& left_out_;
  // Memos by ordinal, only looked up (never walked in order).
  std::unordered_set<std::uint32_t> drawn_;
  std::unordered_map<std::uint32_t, bool> named_;
  bool flows_ = false;
  bool library_features_ = false;
  std::vector<std::uint32_t> conditions_;
  VisitedMap visited_;
  std::deque<VisitedMap::iterator> queue_;
  std::map<std::vector<std::uint32_t>, bool> inherited_;
  std::map<std::vector<std::uint32_t>, std::uint8_t> disclosure_;
  std::unordered_map<std::uint32_t, std::optional<std::string>> identities_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> features_;
  std::map<std::vector<ElementIdx>, std::vector<std::uint32_t>> effective_by_types_;
  // Each type's inherited members and declared features, walked once for
  // every element of the walk that has it.
  publication::EffectiveFeatureMemo effective_memo_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> flow_targets_;
  std::unordered_map<std::uint32_t, bool> filter_;
  std::uint64_t occurrences_ = 0;
  std::uint64_t steps_ = 0;
  std::uint64_t key_bytes_ = 0;
};

// The compartment a member of this metaclass goes to; none for others.
std::optional<std::uint8_t> compartment_of(MetaclassKind m) {
  namespace ck = compartment_kind;
  if (m == meta::kFlowConnectionUsage || m == meta::kSuccessionFlowUsage || m == meta::kBindingConnectorAsUsage) {
    return ck::kConnections;
  }
  static constexpr std::pair<MetaclassKind, std::uint8_t> kByConformance[] = {
      {meta::kInterfaceUsage, ck::kInterfaces},     {meta::kConnectionUsage, ck::kConnections},
      {meta::kRequirementUsage, ck::kRequirements}, {meta::kConstraintUsage, ck::kConstraints},
      {meta::kCalculationUsage, ck::kCalculations}, {meta::kStateUsage, ck::kStates},
      {meta::kActionUsage, ck::kActions},           {meta::kPortUsage, ck::kPorts},
      {meta::kPartUsage, ck::kParts},               {meta::kItemUsage, ck::kItems},
      {meta::kAttributeUsage, ck::kAttributes},     {meta::kOccurrenceUsage, ck::kOccurrences},
  };
  for (const auto& [target, kind] : kByConformance) {
    if (conforms(m, target)) return kind;
  }
  return std::nullopt;
}

// The compartment of an end feature whose own metaclass gives none
// (`end supplier : PowerPort;`): the one its type's usages go to, else
// occurrences.
std::uint8_t end_compartment_of(const DiagramTables& t, const DiagramOccurrence& end) {
  namespace ck = compartment_kind;
  static const std::pair<MetaclassKind, std::uint8_t> kByType[] = {
      {meta::kPortDefinition, ck::kPorts},
      {meta::kConjugatedPortDefinition, ck::kPorts},
      {meta::kPartDefinition, ck::kParts},
      {sysml_source::kind_from_name("ItemDefinition"), ck::kItems},
      {sysml_source::kind_from_name("AttributeDefinition"), ck::kAttributes},
  };
  for (const std::uint32_t type : end.typing.types) {
    const MetaclassKind m = metaclass_of(t, type);
    for (const auto& [target, kind] : kByType) {
      if (conforms(m, target)) return kind;
    }
  }
  return ck::kOccurrences;
}

std::uint8_t turned(std::uint8_t direction) {
  if (direction == lower::feature_direction::kIn) return lower::feature_direction::kOut;
  if (direction == lower::feature_direction::kOut) return lower::feature_direction::kIn;
  if (direction == lower::feature_direction::kInOut) return direction;
  return 255;
}

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The fields of a node the walk does not give: names, typing, multiplicity,
// directions, guard and the like.
void describe(const ProjectionState& state, DiagramOccurrence& node) {
  const SemanticPublication& p = state.publication;
  const DiagramTables& t = state.tables;
  const index::ElementSummary* summary = t.summary(node.element);
  node.metaclass = summary != nullptr ? summary->metaclass : sysml_source::kUnknownMetaclass;
  if (summary != nullptr) {
    node.location = summary_location(*summary);
    node.name = summary->name;
  }
  node.label = element_name_query(p, node.element);
  if (!node.label && summary != nullptr) node.label = summary->name;
  // An import is labelled as it is written (`import X::*`), without its
  // visibility.
  if (node.metaclass == sysml_source::metaclass::Import && (!node.label || node.label->empty())) {
    std::string text = element_written_text(p, node.element);
    for (const std::string_view visibility : {"private ", "public ", "protected "}) {
      if (text.starts_with(visibility)) text.erase(0, visibility.size());
    }
    if (!text.empty()) node.label = std::move(text);
  }
  if (node.metaclass == sysml_source::metaclass::Documentation && (!node.label || node.label->empty())) node.label = "doc";
  // An element without a declared name shows the name it is known by.
  if ((!node.name || node.name->empty()) && node.label && !node.label->empty()) node.name = node.label;
  const auto e = publication::element_of_ordinal(p, node.element);
  const auto& model = p.model();
  if (!e || *e >= model.tables.details.size() || *e >= model.tables.elements.size()) return;
  const lower::ElementDetail& detail = model.tables.details[*e];
  node.typing = element_typing(p, *e);
  if (detail.multiplicity) {
    const lower::LoweredMultiplicityRange& range = *detail.multiplicity;
    const auto bound = [](lower::BoundClass c, std::int64_t value) {
      return NodeMultiplicityBound{static_cast<std::uint8_t>(c), c == lower::BoundClass::Integer ? value : 0};
    };
    node.multiplicity =
        NodeMultiplicity{bound(range.lower_class, range.lower_value), bound(range.upper_class, range.upper_value),
                         detail.is_ordered, detail.is_nonunique};
  }
  node.feature_direction = detail.direction <= lower::feature_direction::kInOut ? detail.direction : 255;
  node.conjugated = typed_by_conjugated_port(p, *e);
  node.is_end = detail.is_end;
  node.is_reference = usage_written_as_reference(p, node.element);
  // The direction it presents: a port's from its features; turned round
  // at every step reached through a conjugated typing rather than owned.
  std::uint8_t direction = node.feature_direction;
  if (node.metaclass == meta::kPortDefinition || node.metaclass == meta::kPortUsage) {
    direction = port_presentation_query(p, node.element);
  }
  const auto& steps = node.occurrence.steps;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const index::ElementSummary* next = t.summary(steps[i]);
    if (next != nullptr && next->owner == steps[i - 1]) continue;
    const auto before = publication::element_of_ordinal(p, steps[i - 1]);
    if (before && has_conjugated_typing(p, *before)) direction = turned(direction);
  }
  node.direction = direction;
  const auto role = element_membership_role(p, *e);
  if (role.first == lower::membership_role::kStateSubaction && role.second <= 2) node.state_subaction = role.second;
  switch (detail.rare().label_tag) {
    case lower::LabelTag::Else: node.guard.state = SuccessionGuard::State::Else; break;
    case lower::LabelTag::Guard:
      node.guard.state = SuccessionGuard::State::Text;
      node.guard.text = std::string(detail.label_text());
      break;
    default: break;
  }
  if (model.tables.elements[*e].kind == lower::ElementKind::RequireConstraint && detail.expression_text()) {
    std::string text = trimmed(*detail.expression_text());
    if (!text.empty()) node.required_constraint_text = std::move(text);
  }
}

// Step 10: the nodes, in identity order (a browser view: by source
// location; an interconnection view: only structure and what leads to it).
void make_nodes(ProjectionState& state, Walk& walk) {
  const VisitedMap& visited = walk.visited();
  const bool browser = state.kind == DiagramViewKind::BrowserView;
  // Keys in map order: a parent's path sorts before its children's.
  std::map<const std::vector<std::uint32_t>*, std::size_t> position;
  std::vector<DiagramOccurrence> nodes;
  nodes.reserve(visited.size());
  for (const auto& [path, entry] : visited) {
    DiagramOccurrence node;
    node.occurrence.steps = path;
    if (entry.parent != nullptr) {
      const auto parent = position.find(entry.parent);
      if (parent == position.end()) throw index::InternalError("a diagram occurrence's parent is visited first");
      node.parent = nodes[parent->second].occurrence;
      node.occurrence.key = node.parent->key;
    }
    node.occurrence.key.reserve(entry.key_length);
    if (const std::string* text = walk.identity(entry.element)) append_key_segment(node.occurrence.key, *text);
    node.element = entry.element;
    if (browser) {
      BrowserNodeState browsed;
      if (const auto it = walk.inherited().find(path); it != walk.inherited().end()) browsed.inherited = it->second;
      if (const auto it = walk.disclosure().find(path); it != walk.disclosure().end()) browsed.disclosure = it->second;
      node.browser = browsed;
    }
    position.emplace(&path, nodes.size());
    nodes.push_back(std::move(node));
  }
  // An interconnection view keeps only structure and what leads to it,
  // told by the metaclass alone: the rest is left out before it is
  // described.
  if (state.kind == DiagramViewKind::InterconnectionView) {
    for (DiagramOccurrence& node : nodes) {
      const index::ElementSummary* summary = state.tables.summary(node.element);
      node.metaclass = summary != nullptr ? summary->metaclass : sysml_source::kUnknownMetaclass;
    }
    static constexpr MetaclassKind kShown[] = {
        meta::kNamespace,         meta::kPackage,          meta::kLibraryPackage,       meta::kPartDefinition,
        meta::kPartUsage,         meta::kPortDefinition,   meta::kPortUsage,            meta::kConnectionUsage,
        meta::kInterfaceUsage,    meta::kAllocationUsage,  meta::kFlowConnectionUsage,  meta::kSuccessionFlowUsage,
        meta::kBindingConnectorAsUsage};
    std::set<std::uint32_t> on_paths;
    for (const DiagramOccurrence& node : nodes) {
      if (std::find(std::begin(kShown), std::end(kShown), node.metaclass) != std::end(kShown)) {
        on_paths.insert(node.occurrence.steps.begin(), node.occurrence.steps.end());
      }
    }
    std::erase_if(nodes, [&](const DiagramOccurrence& node) { return !on_paths.contains(node.element); });
    // A root left out (another view, a definition of no structure) is no
    // root of the view either.
    std::set<std::uint32_t> kept_roots;
    for (const DiagramOccurrence& node : nodes) {
      if (!node.parent) kept_roots.insert(node.element);
    }
    std::erase_if(state.roots, [&](std::uint32_t root) { return !kept_roots.contains(root); });
  }
  for (DiagramOccurrence& node : nodes) describe(state, node);
  if (browser) {
    sort_occurrences_by_ordering_key(nodes,
                                     [](const DiagramOccurrence& n) -> const DiagramLocation& { return n.location; });
  }
  state.nodes = std::move(nodes);
  state.index_nodes();
  // Compartments: a node's child occurrences by the members' metaclass,
  // owned members first.
  std::map<std::vector<std::uint32_t>, std::vector<std::uint32_t>> children;
  for (std::uint32_t i = 0; i < state.nodes.size(); ++i) {
    if (state.nodes[i].parent) children[state.nodes[i].parent->steps].push_back(i);
  }
  const bool general = state.kind == DiagramViewKind::GeneralView;
  for (DiagramOccurrence& node : state.nodes) {
    const auto found = children.find(node.occurrence.steps);
    if (found == children.end()) continue;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<DiagramOccurrenceIdentity>> grouped;
    for (const std::uint32_t child : found->second) {
      const DiagramOccurrence& member = state.nodes[child];
      auto kind = compartment_of(member.metaclass);
      if (!kind && member.is_end) kind = end_compartment_of(state.tables, member);
      if (!kind) continue;
      const index::ElementSummary* summary = state.tables.summary(member.element);
      const std::uint8_t provenance = summary != nullptr && summary->owner == node.element ? 0 : 1;
      // In a general view an exposed member of its own owner is a node of
      // its own, joined by its membership edge, not also a line.
      if (general && provenance == 0 && walk.exposed(member.element)) continue;
      grouped[{provenance, *kind}].push_back(member.occurrence);
    }
    for (auto& [key, members] : grouped) {
      node.compartments.push_back(DiagramCompartment{key.second, key.first, std::move(members)});
    }
  }
}

// Step 12: parse recovery and unsupported syntax in the documents shown.
void source_problems(ProjectionState& state, const ViewCatalogEntry& view) {
  const auto& model = state.publication.model();
  std::set<std::uint32_t> documents;
  if (view.location.present) documents.insert(view.location.document);
  for (const DiagramOccurrence& node : state.nodes) {
    if (node.location.present) documents.insert(node.location.document);
  }
  if (documents.empty()) return;
  std::set<std::uint32_t> recovered;
  for (const auto& span : model.tables.recovered_member_spans) recovered.insert(span.document + 1);
  std::map<std::uint32_t, std::vector<std::uint64_t>> unsupported;
  const auto& skipped = model.tables.skipped_members;
  for (std::uint64_t i = 0; i < skipped.size(); ++i) {
    if (documents.contains(skipped[i].document + 1)) unsupported[skipped[i].document + 1].push_back(i);
  }
  const auto& diagnostics = state.publication.diagnostics;
  const auto& ranges = state.publication.diagnostic_ranges;
  for (const std::uint32_t document : documents) {
    bool parse_error = recovered.contains(document);
    const std::uint32_t d = document - 1;
    if (!parse_error && d < ranges.size() && ranges[d].start <= ranges[d].end && ranges[d].end <= diagnostics.size()) {
      for (std::uint32_t i = ranges[d].start; i < ranges[d].end; ++i) {
        if (!diagnostics[i].semantic && diagnostics[i].severity == 0) {
          parse_error = true;
          break;
        }
      }
    }
    if (parse_error) state.add_reason(IncompleteReason::ParseRecovery{});
    if (const auto it = unsupported.find(document); it != unsupported.end()) {
      state.add_reason(IncompleteReason::UnsupportedSyntax{it->second});
    }
  }
}

DiagramQueryFailure failure(const SemanticPublication& p, Kind kind) {
  DiagramQueryFailure out;
  out.kind = kind;
  out.completeness_flags = p.completeness_flags;
  return out;
}

DiagramOccurrencesAnswer project(const SemanticPublication& p, const DiagramOccurrenceQuery& query) {
  DiagramOccurrencesAnswer answer;
  const DiagramTables& tables = diagram_tables(p);
  // 1. The view.
  if (tables.catalogue.failure) {
    answer.failure = tables.catalogue.failure;
    return answer;
  }
  const ViewCatalogEntry* entry = nullptr;
  for (const ViewCatalogEntry& candidate : tables.catalogue.views) {
    if (candidate.view == query.view &&
        (query.kind == kAnyDiagramViewKind || static_cast<std::uint8_t>(candidate.kind) == query.kind)) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    answer.failure = failure(p, Kind::Unresolved);
    return answer;
  }
  const auto view = publication::element_of_ordinal(p, entry->view);
  if (!view) {
    answer.failure = failure(p, Kind::Unresolved);
    return answer;
  }
  ProjectionState state(p, tables, entry->kind);
  // 3. Exposure.
  ViewExposureAnswer exposure = exposure_of_view(p, entry->view);
  if (exposure.failure) {
    answer.failure = std::move(exposure.failure);
    return answer;
  }
  std::vector<std::uint32_t> exposed = std::move(exposure.exposure->roots);
  std::stable_sort(exposed.begin(), exposed.end());
  exposed.erase(std::unique(exposed.begin(), exposed.end()), exposed.end());
  for (const ExposureIssue& problem : exposure.exposure->issues) {
    switch (problem.code) {
      case 0: state.add_reason(IncompleteReason::ExposureUnresolved{problem.element}); break;
      case 1: state.add_reason(IncompleteReason::ExposureAmbiguous{problem.element}); break;
      case 2: state.add_reason(IncompleteReason::ExposureUnsupported{problem.element}); break;
      case 3: state.add_reason(IncompleteReason::ViewFilterUnresolved{}); break;
      case 4: state.add_reason(IncompleteReason::ViewFilterAmbiguous{}); break;
      default: state.add_reason(IncompleteReason::ViewFilterUnsupported{}); break;
    }
  }
  // 6 and 7. The walk.
  Walk walk(state, query, *view, entry->view, exposed, exposure.exposure->left_out);
  walk.seed_exposed();
  // 8. Roots, before the connecting elements.
  for (const auto& [path, visited] : walk.visited()) {
    if (visited.parent == nullptr) state.roots.push_back(visited.element);
  }
  std::sort(state.roots.begin(), state.roots.end());
  state.roots.erase(std::unique(state.roots.begin(), state.roots.end()), state.roots.end());
  // 9 to 11.
  walk.connect();
  make_nodes(state, walk);
  project_relationships_and_edges(state);
  // 12 to 15.
  source_problems(state, *entry);
  ViewProjection projection;
  projection.scene = build_diagram_scene(state);
  if (state.kind == DiagramViewKind::GeometryView && !state.nodes.empty()) {
    state.add_reason(IncompleteReason::GeometryFactsUnavailable{});
  }
  if (state.kind == DiagramViewKind::InterconnectionView) projection.port_families = build_port_families(state);
  // 16.
  projection.view = *entry;
  projection.roots = std::move(state.roots);
  projection.nodes = std::move(state.nodes);
  projection.relationships = std::move(state.relationships);
  projection.edges = std::move(state.edges);
  projection.incomplete_reasons.assign(state.reasons.begin(), state.reasons.end());
  projection.completeness_flags = p.completeness_flags;
  projection.nodes.shrink_to_fit();
  projection.relationships.shrink_to_fit();
  projection.edges.shrink_to_fit();
  answer.projection = std::move(projection);
  return answer;
}

}  // namespace diagram::query_impl

DiagramViewCatalogue publication_diagram_views(const publication::SemanticPublication& publication) {
  return diagram::diagram_tables(publication).catalogue;
}

DiagramOccurrencesAnswer publication_diagram_occurrences(const publication::SemanticPublication& publication,
                                                         const DiagramOccurrenceQuery& query) {
  namespace impl = diagram::query_impl;
  try {
    return impl::project(publication, query);
  } catch (const impl::TooLarge& large) {
    DiagramOccurrencesAnswer answer;
    answer.failure = impl::failure(publication, impl::Kind::TooLarge);
    answer.failure->actual = large.actual;
    answer.failure->limit = large.limit;
    answer.failure->measure = large.measure;
    return answer;
  } catch (const index::InternalError& broken) {
    DiagramOccurrencesAnswer answer;
    answer.failure = impl::failure(publication, impl::Kind::Internal);
    answer.failure->message = broken.what();
    return answer;
  }
}

std::optional<DiagramOccurrenceIdentity> publication_diagram_root_occurrence(
    const publication::SemanticPublication& publication, std::uint32_t ordinal) {
  if (ordinal == 0 || !publication::element_of_ordinal(publication, ordinal)) return std::nullopt;
  const auto text = publication::publication_element_identity(publication, ordinal);
  if (!text) return std::nullopt;
  DiagramOccurrenceIdentity out;
  out.steps = {ordinal};
  diagram::query_impl::append_key_segment(out.key, *text);
  return out;
}

}  // namespace velmar::sysml_resolution::model
