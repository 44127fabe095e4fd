// The port families of an interconnection view: for every connector whose
// ends are all typed ports, the most specific types its ends share; the
// connectors whose kept types meet form one family (union-find over the
// types), named by its most general types.

#include <algorithm>
#include <map>
#include <set>

#include "publication/diagram/projection_state.hpp"
#include "publication/diagram/vocabulary.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"

namespace velmar::sysml_resolution::model::diagram {

namespace port_families_impl {

// Turns the connector edges of a projection into groups of ports joined by compatible types.
// `build` runs the numbered stages in order, each consuming the previous one's result: ends per
// connector, shared types, type groups, then sorted families. Type comparisons go through `gen`,
// which remembers each type's supertypes, and the grouping works on dense numbers instead of
// ordinals so that `parent_` can be a plain vector. It reads the nodes, their path index and the
// edges, so these must be final before it runs.
class Families {
 public:
  explicit Families(const ProjectionState& s) : s_(s) {}

  std::vector<PortFamily> build() {
    // 2. Connector ends, by the connector's node.
    struct Entry {
      // Once cleared, this is never set again, so one unsuitable end excludes the connector even
      // when later edges of the same node have good ends.
      bool valid = true;
      std::vector<std::set<std::uint32_t>> ends;
      std::vector<DiagramOccurrenceIdentity> ports;
    };
    std::map<std::uint32_t, Entry> connectors;
    for (const ProjectedEdge& edge : s_.edges) {
      if (edge.kind != edge_kind::kConnector) continue;
      // Edges drawn for the same node share an entry, so a connector's ends accumulate over all
      // its edges.
      Entry& entry = connectors[edge.node_position];
      for (const DiagramOccurrenceIdentity* end : {&edge.source, &edge.target}) {
        if (!entry.valid) break;
        const auto node = s_.node_at(end->steps);
        if (!node || !typed_port(s_.nodes[*node])) {
          entry.valid = false;
          entry.ends.clear();
          entry.ports.clear();
          break;
        }
        // Supertypes are included, so ends typed by two different specializations of one type
        // still meet in that type.
        entry.ends.push_back(port_types(s_.nodes[*node]));
        entry.ports.push_back(*end);
      }
    }
    // 3. The most specific types each connector's ends share.
    std::vector<std::pair<std::set<std::uint32_t>, std::vector<DiagramOccurrenceIdentity>>> kept;
    for (auto& [position, entry] : connectors) {
      if (!entry.valid || entry.ends.empty()) continue;
      std::set<std::uint32_t> common = entry.ends.front();
      for (std::size_t i = 1; i < entry.ends.size(); ++i) {
        std::erase_if(common, [&](std::uint32_t t) { return !entry.ends[i].contains(t); });
      }
      std::set<std::uint32_t> specific;
      for (const std::uint32_t x : common) {
        // Drops x when another shared type specializes it: if Fast specializes Plug and both are
        // shared, only Fast stays.
        const bool covered = std::any_of(common.begin(), common.end(),
                                         [&](std::uint32_t y) { return y != x && gen(y).contains(x); });
        if (!covered) specific.insert(x);
      }
      // Ends sharing no type leave this empty. Skipping such connectors is what makes
      // `*types.begin()` valid in the later stages.
      if (!specific.empty()) kept.emplace_back(std::move(specific), std::move(entry.ports));
    }
    // 4. Groups of types.
    std::map<std::uint32_t, std::uint32_t> number;
    for (const auto& [types, ports] : kept) {
      for (const std::uint32_t t : types) number.emplace(t, 0);
    }
    std::vector<std::uint32_t> type_of;
    for (auto& [t, n] : number) {
      // Numbers follow ascending type ordinals, and `type_of` maps them back.
      n = static_cast<std::uint32_t>(type_of.size());
      type_of.push_back(t);
    }
    parent_.resize(type_of.size());
    for (std::uint32_t i = 0; i < parent_.size(); ++i) parent_[i] = i;
    for (const auto& [types, ports] : kept) {
      const std::uint32_t first = number.at(*types.begin());
      // Connectors keeping {3, 7} and {7, 9} number the types 0, 1, 2; the first joins 0 and 1,
      // the second joins 2 to them through 7, giving one family.
      for (const std::uint32_t t : types) unite(first, number.at(t));
    }
    // 5. Families.
    std::map<std::uint32_t, std::pair<std::vector<std::uint32_t>, std::set<DiagramOccurrenceIdentity>>> groups;
    for (std::uint32_t i = 0; i < type_of.size(); ++i) groups[find(i)].first.push_back(type_of[i]);
    for (const auto& [types, ports] : kept) {
      // Any type of the connector finds the same root, since all of them were united above.
      auto& group = groups.at(find(number.at(*types.begin())));
      // The set keeps a port used by several connectors once.
      group.second.insert(ports.begin(), ports.end());
    }
    std::vector<std::pair<std::vector<std::string>, PortFamily>> families;
    for (auto& [root, group] : groups) {
      if (group.first.empty()) throw index::InternalError("non-empty");
      PortFamily family;
      std::vector<std::pair<std::string, std::uint32_t>> named;
      for (const std::uint32_t t : group.first) named.emplace_back(qualified_name(t), t);
      std::stable_sort(named.begin(), named.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::string> general_names;
      // The list must be complete before the next loop, which compares each type with all others.
      for (const auto& [name, t] : named) family.types.push_back(t);
      for (const auto& [name, x] : named) {
        // The reverse of the earlier test: here x is dropped when it specializes another member,
        // so the most general types remain.
        const bool covered = std::any_of(family.types.begin(), family.types.end(),
                                         [&](std::uint32_t y) { return y != x && gen(x).contains(y); });
        if (!covered) {
          family.general.push_back(x);
          general_names.push_back(name);
        }
      }
      family.ports.assign(group.second.begin(), group.second.end());
      families.emplace_back(std::move(general_names), std::move(family));
    }
    // 6. By the general types' qualified names.
    std::stable_sort(families.begin(), families.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PortFamily> out;
    out.reserve(families.size());
    for (auto& [names, family] : families) out.push_back(std::move(family));
    return out;
  }

 private:
  static bool typed_port(const DiagramOccurrence& node) {
    return node.metaclass == meta::kPortUsage && node.typing.status == 1 && !node.typing.types.empty();
  }

  // gen(t): t and the types it specializes.
  const std::set<std::uint32_t>& gen(std::uint32_t t) {
    // References returned from here stay valid while further types are added, because a `std::map`
    // does not move its entries.
    auto [it, fresh] = gen_.try_emplace(t);
    if (fresh) {
      if (const auto related = element_related_indices(s_.publication, t, 1)) {
        it->second.insert(related->begin(), related->end());
      }
      // Holding t itself lets two ends of the same type match even without supertypes; it is also
      // why the callers test `y != x`.
      it->second.insert(t);
    }
    return it->second;
  }

  std::set<std::uint32_t> port_types(const DiagramOccurrence& node) {
    std::set<std::uint32_t> out;
    for (const std::uint32_t t : node.typing.types) {
      const auto& g = gen(t);
      out.insert(g.begin(), g.end());
    }
    return out;
  }

  std::string qualified_name(std::uint32_t t) const {
    return publication::publication_element_qualified_name(s_.publication, t).value_or("");
  }

  std::uint32_t find(std::uint32_t x) {
    while (parent_[x] != x) {
      // Path halving: each visited entry skips to its grandparent, which shortens later searches.
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void unite(std::uint32_t a, std::uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    // The smaller root wins, so a group's root is its lowest number whatever the order of unions.
    if (a < b) {
      parent_[b] = a;
    } else {
      parent_[a] = b;
    }
  }

  const ProjectionState& s_;
  std::map<std::uint32_t, std::set<std::uint32_t>> gen_;
  std::vector<std::uint32_t> parent_;
};

}  // namespace port_families_impl

std::vector<PortFamily> build_port_families(const ProjectionState& state) {
  return port_families_impl::Families(state).build();
}

}  // namespace velmar::sysml_resolution::model::diagram
