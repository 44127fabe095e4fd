// Ports of interconnection parts: the side each port takes (hint, declared
// side, direction, the refinement's override, then the balance of its
// connectors with a text-hash tie-break), the order along each side, the
// DLK port with its label, and the small text pickers and label measures
// of the interconnection layout.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/record_orderings.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using diagram_layout::LayoutGraph;

// Counts are created at zero on first use. The suffix index holds pointers to the keys inside
// counts_, so an entry must keep its place in the table once it is made.
EndpointCounts& EndpointCountTable::entry(const std::string& reference) {
  auto [found, inserted] = counts_.try_emplace(reference);
  if (inserted) {
    // Index the reference under itself and under every text that follows
    // one of its "."s.
    const std::string* key = &found->first;
    by_suffix_[*key].push_back(key);
    // For "plant.car.fuel" this adds the keys "car.fuel" and "fuel", so a search by port name
    // finds the reference without scanning the table.
    for (std::size_t dot = key->find('.'); dot != std::string::npos; dot = key->find('.', dot + 1)) {
      by_suffix_[key->substr(dot + 1)].push_back(key);
    }
  }
  return found->second;
}

void EndpointCountTable::add_leaving(const std::string& reference) { ++entry(reference).leaving; }
void EndpointCountTable::add_arriving(const std::string& reference) { ++entry(reference).arriving; }

// Looks up the exact reference without inserting it; null means that no connector end was counted
// under that text.
const EndpointCounts* EndpointCountTable::find(std::string_view reference) const {
  const auto found = counts_.find(reference);
  return found == counts_.end() ? nullptr : &found->second;
}

namespace {

// The match must start right after a dot: "plant.car" ends with "car", but "racecar" does not, and
// neither does "car" itself. The strict size test also keeps the index of the dot from running
// below zero.
bool ends_with_dot_then(std::string_view text, std::string_view tail) {
  return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail &&
         text[text.size() - tail.size() - 1] == '.';
}

// Wrapping hash x 31 + u over the UTF-16 code units of the text.
std::uint32_t utf16_text_hash(std::string_view text) {
  std::uint32_t hash = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const common::DecodedCodePoint decoded = common::decode_utf8_at(text, at);
    at += decoded.length;
    const char32_t code = decoded.code_point;
    // Code points beyond the 16-bit range count as their two surrogates: U+1F600 is hashed as
    // 0xD83D and then 0xDE00.
    if (code >= 0x10000) {
      const char32_t offset = code - 0x10000;
      hash = hash * 31U + static_cast<std::uint32_t>(0xD800 + (offset >> 10));
      hash = hash * 31U + static_cast<std::uint32_t>(0xDC00 + (offset & 0x3FF));
    } else {
      hash = hash * 31U + static_cast<std::uint32_t>(code);
    }
  }
  return hash;
}

enum class Side : std::uint8_t { Undecided, West, East };

// The first rule that matches wins, and the overrides come last, so the refinement cannot turn a
// port whose hint, declared side or direction already settles it. A direction such as "inout"
// matches nothing here and falls through.
Side side_from_fixed_rules(const PortSideContext& context, std::string_view node_id, const LayoutPort& port) {
  const std::string hint = lower_ascii_letters(port.side_hint);
  if (hint == "west") return Side::West;
  if (hint == "east") return Side::East;
  const std::string declared = lower_ascii_letters(port.port_side);
  if (declared == "left" || declared == "west") return Side::West;
  if (declared == "right" || declared == "east") return Side::East;
  const std::string direction = lower_ascii_letters(port.direction);
  if (direction == "in") return Side::West;
  if (direction == "out") return Side::East;
  // Overrides are keyed by the layout ids that the engine reported, so the key has to be built the
  // same way as in add_ibd_port. With no overrides no id is built.
  if (!context.port_side_overrides.empty()) {
    const std::string key = context.layout_ids != nullptr
                                ? std::string(context.layout_ids->port_layout_id(node_id, port.name))
                                : port_layout_id(node_id, port.name);
    const auto found = context.port_side_overrides.find(key);
    if (found != context.port_side_overrides.end()) return found->second == "WEST" ? Side::West : Side::East;
  }
  return Side::Undecided;
}

// A reference in the dotted form connector ends are counted under.
std::string dotted(std::string_view text) {
  const std::string replaced = replace_scope_separators(text);
  return std::string(common::trim_unicode_white_space(replaced));
}

// Returns a reference to one of the given strings, or to a static empty one, so the result lives
// as long as the string it came from.
const std::string& first_nonempty(std::initializer_list<const std::string*> texts) {
  static const std::string empty;
  for (const std::string* text : texts) {
    if (!text->empty()) return *text;
  }
  return empty;
}

}  // namespace

// Tries three steps and stops at the first that answers: the exact candidate references, the
// owner's name joined to the dotted port name, then a sum over references that end in the port
// name. The first two return one entry of the table, and the last can add up several.
EndpointCounts port_connection_counts(const PortSideContext& context, const LayoutPart& part, const LayoutPort& port) {
  const EndpointCountTable& counts = context.endpoint_edge_counts;
  if (counts.empty()) return {};
  const std::string dotted_name = dotted(port.name);
  // Candidate references in byte order; the first one counted decides.
  std::vector<std::string> candidates;
  candidates.push_back(dotted(port.id));
  const std::string owner = dotted(first_nonempty({&port.parent_id, &part.qualified_name, &part.id, &part.label}));
  if (!owner.empty()) candidates.push_back(owner + "." + port.name);
  candidates.push_back(dotted_name);
  // Sorting means that byte order, not the order of the pushes, sets the priority. With port id
  // "z9", owner "car" and name "fuel" the lookups run "car.fuel", "fuel", "z9".
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    if (const EndpointCounts* found = counts.find(candidate); found != nullptr) return *found;
  }
  // Unlike the candidate above, this key leaves out the port's parent id and uses the dotted form
  // of the name.
  const std::string owner_key = dotted(first_nonempty({&part.qualified_name, &part.id, &part.label}));
  if (const EndpointCounts* found = counts.find(owner_key + "." + dotted_name); found != nullptr) return *found;
  // References that end in the name under a prefix that names this part.
  std::vector<std::string> owner_names;
  for (const std::string* text : {&part.id, &part.label, &part.qualified_name}) {
    std::string name = dotted(*text);
    if (!name.empty()) owner_names.push_back(std::move(name));
  }
  EndpointCounts sum;
  // Without a name for the owner, no prefix can be tied to this part, so the counts stay zero.
  if (owner_names.empty()) return sum;
  const std::string& label_text = part.label;
  // The prefix may be longer or shorter than the owner's name. For owner "plant.car" and port
  // "fuel", the prefixes "car" and "site.plant.car" both match, while "truck" does not.
  counts.for_each_ending_in(dotted_name, [&](std::string_view prefix, const EndpointCounts& entry) {
    const bool matches = std::any_of(owner_names.begin(), owner_names.end(), [&](const std::string& owner_name) {
      return prefix == owner_name || ends_with_dot_then(prefix, owner_name) || ends_with_dot_then(owner_name, prefix) ||
             ends_with_dot_then(prefix, label_text);
    });
    if (matches) {
      sum.leaving += entry.leaving;
      sum.arriving += entry.arriving;
    }
  });
  return sum;
}

// The result points into part.ports, so the part must outlive it. Graph building and read-back
// both call this, and they agree on sides and order as long as the context holds the same
// overrides.
PortSides split_ports_by_side(const PortSideContext& context, const LayoutPart& part) {
  PortSides sides;
  const std::vector<LayoutPort>& ports = part.ports;
  if (ports.empty()) return sides;
  const std::string& node_id = part.id;
  // False just for a part that has no container id and holds children of its own; for such a part
  // the balance rule below is mirrored.
  const bool direct =
      !part.container_id.empty() || context.part_children_by_container.find(node_id) == context.part_children_by_container.end();
  struct Placed {
    std::size_t index;
    std::uint64_t touches;
  };
  std::vector<Placed> west;
  std::vector<Placed> east;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const LayoutPort& port = ports[i];
    // Each port's counts once: they decide an undecided side and order the
    // side's list.
    const EndpointCounts counts = port_connection_counts(context, part, port);
    Side side = side_from_fixed_rules(context, node_id, port);
    if (side == Side::Undecided) {
      if (counts.arriving != counts.leaving) {
        const bool arriving_more = counts.arriving > counts.leaving;
        // With 3 arriving and 1 leaving, a direct part puts the port west and a mirrored one puts
        // it east; with 1 arriving and 3 leaving it is the other way round.
        side = arriving_more == direct ? Side::West : Side::East;
      } else {
        // Equal counts, zero and zero included, are settled by the parity of a hash, so the same
        // text gives the same side on each run. "p2" hashes to an even number and goes west, "p1"
        // to an odd one and goes east.
        const std::string tie_text = !port.id.empty()            ? port.id
                                     : !port.semantic_id.empty() ? port.semantic_id
                                                                 : node_id + "::" + port.name;
        side = utf16_text_hash(tie_text) % 2 == 0 ? Side::West : Side::East;
      }
    }
    const Placed placed{i, static_cast<std::uint64_t>(counts.leaving) + counts.arriving};
    (side == Side::West ? west : east).push_back(placed);
  }
  const auto order = [&](std::vector<Placed>& list, std::vector<const LayoutPort*>& out) {
    // Busiest ports come first, then names in byte order; the stable sort leaves ports with equal
    // counts and names in view order.
    std::stable_sort(list.begin(), list.end(), [&](const Placed& a, const Placed& b) {
      if (a.touches != b.touches) return a.touches > b.touches;
      return ports[a.index].name < ports[b.index].name;
    });
    out.reserve(list.size());
    for (const Placed& placed : list) out.push_back(&ports[placed.index]);
  };
  order(west, sides.west);
  order(east, sides.east);
  return sides;
}

LayoutGraph::Port add_ibd_port(LayoutGraph& graph, LayoutGraph::Node node, const LayoutPart& part, const LayoutPort& port,
                               std::string_view side, std::size_t index, const LayoutIdTable* layout_ids) {
  std::string id = layout_ids != nullptr ? std::string(layout_ids->port_layout_id(part.id, port.name))
                                         : port_layout_id(part.id, port.name);
  std::string text = port.label;
  // Five units per UTF-16 code unit, at least 12: "in" gives 12 and "fuelIn" gives 30. It is
  // measured before the text is moved into the label.
  const double width = std::fmax(5.0 * common::utf16_length(text), 12.0);
  std::vector<LayoutGraph::Label> labels;
  labels.push_back(LayoutGraph::Label{id + "__label", std::move(text), width, 10.0, {}});
  diagram_layout::LayoutOptions options = {{"rer.areruvu.dur.port.side", std::string(side)},
                                           {"rer.areruvu.dur.port.index", std::to_string(index)}};
  return graph.add_port(node, std::move(id), 10.0, 10.0, std::move(labels), std::move(options));
}

std::optional<std::string> port_name_for_reference(const LayoutPart& part, std::string_view reference) {
  const std::string_view trimmed = common::trim_unicode_white_space(reference);
  // A blank reference must stop here, or it would match a port whose id or scene id is empty.
  if (trimmed.empty()) return std::nullopt;
  for (const LayoutPort& port : part.ports) {
    if (port.id == trimmed || port.scene_port_id == trimmed) return port.name;
  }
  return std::nullopt;
}

// A pull between -0.5 and 0.5 suggests nothing, so a nearly balanced port keeps its side. The sort
// is needed because the map's iteration order is unspecified.
std::vector<std::pair<std::string, std::string>> select_port_side_suggestions(
    const std::unordered_map<std::string, double>& pulls) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [port, pull] : pulls) {
    if (pull < -0.5) out.emplace_back(port, "WEST");
    if (pull > 0.5) out.emplace_back(port, "EAST");
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Compares the whole trimmed label without regard to ASCII case: "Flow" is not meaningful, "flow
// rate" is.
bool is_meaningful_edge_label(std::string_view label) {
  const std::string lowered = lower_ascii_letters(common::trim_unicode_white_space(label));
  if (lowered.empty()) return false;
  for (const char* word : {"flow", "connect", "binding", "connector", "interface", "connection"}) {
    if (lowered == word) return false;
  }
  return true;
}

std::uint32_t longest_meaningful_label_length(const std::vector<std::string_view>& labels, std::uint32_t start) {
  std::uint32_t longest = start;
  for (const std::string_view label : labels) {
    if (!is_meaningful_edge_label(label)) continue;
    longest = std::max(longest, std::min<std::uint32_t>(common::utf16_length(common::trim_unicode_white_space(label)), 18));
  }
  return longest;
}

// One meaningful label is enough to leave the default of 48. A longest label of 5 units gives
// 86.5, raised to 88; one of 6 gives 93; from 18 units on the result stays at 171.
double label_layer_spacing(const std::vector<std::string_view>& labels) {
  for (const std::string_view label : labels) {
    if (!is_meaningful_edge_label(label)) continue;
    const std::uint32_t first = std::min<std::uint32_t>(common::utf16_length(common::trim_unicode_white_space(label)), 18);
    const std::uint32_t longest = longest_meaningful_label_length(labels, first);
    return std::fmax(6.5 * longest + 10.0 + 44.0, 88.0);
  }
  return 48.0;
}

}  // namespace velmar::diagram
