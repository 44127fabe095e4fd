#include "velmar/diagram_layout/diagram_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "velmar/common/quick_hash.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/lyrix/engine/engine.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/engine/layout_service.hpp"

namespace velmar::diagram_layout {
namespace {

using common::JsonValue;
using Kind = JsonValue::Kind;

JsonValue* member(JsonValue& object, std::string_view key) {
  if (object.kind() != Kind::Object) return nullptr;
  for (std::size_t i = 0; i < object.size(); ++i) {
    if (object.key_at(i) == key) return &object.at(i);
  }
  return nullptr;
}

bool is_array(const JsonValue* value) { return value != nullptr && value->kind() == Kind::Array; }

// Appends texts to a list while no text repeats: the list's positions are
// found through one array of slots probed linearly, sized once for the
// count the caller expects, so a text costs no allocation of its own. A
// slot keeps its text's hash beside the position, so probing past other
// texts reads none of them.
class DistinctTexts {
 public:
  DistinctTexts(std::vector<std::string_view>& texts, std::size_t expected)
      : texts_(texts), seed_(common::quick_hash_seed()) {
    std::size_t capacity = 16;
    while (capacity < (texts.size() + expected) * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    for (std::size_t i = 0; i < texts_.size(); ++i) place(Slot{static_cast<std::uint32_t>(i + 1), code(texts_[i])});
  }

  // Appends the text unless the list holds it already; false then.
  bool append(std::string_view text) {
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint32_t hash = code(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot slot = slots_[at];
      if (slot.entry == 0) {
        texts_.push_back(text);
        slots_[at] = Slot{static_cast<std::uint32_t>(texts_.size()), hash};
        return true;
      }
      if (slot.code == hash && texts_[slot.entry - 1] == text) return false;
    }
  }

 private:
  // An entry's position in the list plus one (0 for an empty slot) and
  // its text's hash.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t code = 0;
  };

  std::uint32_t code(std::string_view text) const {
    const std::uint64_t full = common::quick_text_hash(seed_, text);
    return static_cast<std::uint32_t>(full ^ (full >> 32));
  }

  void place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = slot.code & mask;
    while (slots_[at].entry != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }

  void grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
    for (const Slot slot : old) {
      if (slot.entry != 0) place(slot);
    }
  }

  std::vector<std::string_view>& texts_;
  std::uint64_t seed_;
  std::vector<Slot> slots_;
};

void shift_coordinate(JsonValue& object, std::string_view key, double delta) {
  JsonValue* value = member(object, key);
  if (value != nullptr && value->is_number()) *value = JsonValue::double_number(value->as_double() + delta);
}

void shift_point(JsonValue* point, double dx, double dy) {
  if (point == nullptr || point->kind() != Kind::Object) return;
  shift_coordinate(*point, "x", dx);
  shift_coordinate(*point, "y", dy);
}

void shift_points(JsonValue* points, double dx, double dy) {
  if (!is_array(points)) return;
  for (std::size_t i = 0; i < points->size(); ++i) shift_point(&points->at(i), dx, dy);
}

void shift_edge(JsonValue& edge, double dx, double dy) {
  if (JsonValue* sections = member(edge, "sections"); is_array(sections)) {
    for (std::size_t i = 0; i < sections->size(); ++i) {
      JsonValue& section = sections->at(i);
      shift_point(member(section, "startPoint"), dx, dy);
      shift_point(member(section, "endPoint"), dx, dy);
      shift_points(member(section, "bendPoints"), dx, dy);
    }
  }
  shift_points(member(edge, "labels"), dx, dy);
  shift_points(member(edge, "junctionPoints"), dx, dy);
}

double number_or_zero(const JsonValue& node, std::string_view key) {
  const JsonValue* value = node.find(key);
  return value != nullptr && value->is_number() ? value->as_double() : 0.0;
}

struct CollectedEdge {
  std::string id;
  JsonValue edge;
};

// Every edge of the result, taken out of its node in walk order and moved
// into the root's frame; ids must be distinct strings.
common::Result<std::vector<CollectedEdge>, DiagramLayoutError> collect_result_edges(JsonValue& root) {
  std::vector<CollectedEdge> edges;
  std::unordered_set<std::string> seen;
  struct Visit {
    JsonValue* node;
    double dx;
    double dy;
  };
  std::vector<Visit> stack{{&root, 0.0, 0.0}};
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    if (JsonValue* list = member(*visit.node, "edges"); is_array(list)) {
      JsonValue taken = std::move(*list);
      *list = JsonValue::array();
      for (std::size_t i = 0; i < taken.size(); ++i) {
        JsonValue& edge = taken.at(i);
        const JsonValue* id = edge.find("id");
        if (id == nullptr || id->kind() != Kind::String) return DiagramLayoutError::edge_without_id();
        if (visit.dx != 0.0 || visit.dy != 0.0) shift_edge(edge, visit.dx, visit.dy);
        std::string key = id->as_string();
        if (!seen.insert(key).second) return DiagramLayoutError::duplicate_edge_id(key);
        edges.push_back(CollectedEdge{std::move(key), std::move(edge)});
      }
    }
    if (JsonValue* children = member(*visit.node, "children"); is_array(children)) {
      for (std::size_t i = children->size(); i-- > 0;) {
        JsonValue& child = children->at(i);
        stack.push_back(Visit{&child, visit.dx + number_or_zero(child, "x"), visit.dy + number_or_zero(child, "y")});
      }
    }
  }
  return edges;
}

// The root's edges first in their input order, then every other edge in
// ascending order of its id.
JsonValue ordered_edge_list(std::vector<CollectedEdge>& edges, const std::vector<std::string_view>& root_edge_ids) {
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) position.emplace(edges[i].id, i);
  std::vector<bool> taken(edges.size(), false);
  JsonValue list = JsonValue::array();
  for (const std::string_view id : root_edge_ids) {
    const auto found = position.find(id);
    if (found == position.end() || taken[found->second]) continue;
    taken[found->second] = true;
    list.push_back(std::move(edges[found->second].edge));
  }
  std::vector<std::size_t> rest;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!taken[i]) rest.push_back(i);
  }
  std::sort(rest.begin(), rest.end(), [&edges](std::size_t a, std::size_t b) { return edges[a].id < edges[b].id; });
  for (const std::size_t i : rest) list.push_back(std::move(edges[i].edge));
  return list;
}

// True when gathering would leave the result as it is: no node below the
// root holds an edge, and the root's edges carry the input's root edge ids
// in their order, one each. The export reports both halves: with every
// edge on the root and written under its own identifier, the root's
// edges are the input's root edges in their order, so their ids are the
// input's string ids exactly when there are as many as those (an edge
// with a numeric id is written under its text and listed by none).
bool edges_already_gathered(const JsonValue& root, std::size_t root_string_ids, const lyrix::JsonExportFacts& facts) {
  if (!facts.edges_on_root || !facts.edge_ids_kept) return false;
  const JsonValue* edges = root.find("edges");
  return is_array(edges) && edges->size() == root_string_ids;
}

// The string id of an element of the root's "edges" array, if it has one.
const JsonValue* root_edge_string_id(const JsonValue& edge) {
  const JsonValue* id = edge.find("id");
  return id != nullptr && id->kind() == Kind::String ? id : nullptr;
}

// Lists the string ids of the root's edges in their order, each once, and
// answers the first that an earlier root edge has.
std::optional<std::string_view> list_root_edge_ids(const JsonValue& root, std::vector<std::string_view>& ids) {
  const JsonValue* edges = root.find("edges");
  if (!is_array(edges)) return std::nullopt;
  ids.reserve(edges->size());
  DistinctTexts seen(ids, edges->size());
  std::optional<std::string_view> duplicate;
  for (std::size_t i = 0; i < edges->size(); ++i) {
    const JsonValue* id = root_edge_string_id(edges->at(i));
    if (id != nullptr && !seen.append(id->as_string()) && !duplicate) duplicate = id->as_string();
  }
  return duplicate;
}

// Every key and string of the input is asked, and most are a few bytes
// long: the bytes are read eight or four at a time (overlapping at the
// end) and their high bits tested together.
bool is_ascii(std::string_view text) {
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  const char* at = text.data();
  const std::size_t size = text.size();
  if (size >= 8) {
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, at + i, sizeof word);
      seen |= word;
    }
    std::uint64_t last;
    std::memcpy(&last, at + size - 8, sizeof last);
    return ((seen | last) & high_bits) == 0;
  }
  if (size >= 4) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, at, sizeof first);
    std::memcpy(&last, at + size - 4, sizeof last);
    return ((first | last) & static_cast<std::uint32_t>(high_bits)) == 0;
  }
  unsigned char seen = 0;
  for (std::size_t i = 0; i < size; ++i) seen |= static_cast<unsigned char>(at[i]);
  return seen < 0x80;
}

bool is_utf8(std::string_view text) { return is_ascii(text) || common::is_valid_utf8(text); }

// Appends the text as a JSON string: a text without characters to escape
// is copied at once, any other goes through the escaping writer.
void append_string(std::string& out, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && c != '"' && c != '\\';
  });
  if (!plain) {
    common::append_json_string(out, text);
    return;
  }
  out.push_back('"');
  out.append(text);
  out.push_back('"');
}

void append_scalar(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: out += value.as_bool() ? "true" : "false"; return;
    case Kind::Unsigned: out += std::to_string(value.as_unsigned()); return;
    case Kind::Signed: out += std::to_string(value.as_signed()); return;
    case Kind::Double:
      out += std::isfinite(value.as_double()) ? common::shortest_double_text(value.as_double()) : "null";
      return;
    case Kind::String: append_string(out, value.as_string()); return;
    default: return;
  }
}

}  // namespace

namespace {

// A scalar's part of `reads_back_unchanged`.
bool scalar_reads_back(const JsonValue& value) {
  switch (value.kind()) {
    // A signed value that is not negative reads back as unsigned.
    case Kind::Signed: return value.as_signed() < 0;
    // A number that is not finite is written as null.
    case Kind::Double: return std::isfinite(value.as_double());
    case Kind::String: return is_utf8(value.as_string());
    default: return true;
  }
}

}  // namespace

namespace {

// What the bridge learns from its input before the layout, in one walk
// over the value.
struct InputScan {
  // The first node below the root, depth first, whose "edges" array is
  // not empty.
  std::optional<DiagramLayoutError> nested_edges;
  // The first string id of a root edge that an earlier root edge has.
  std::optional<std::string_view> duplicate_edge_id;
  // See `reads_back_unchanged`.
  bool reads_back = true;
};

// How the walk regards a container: a node (the graph's root or a
// child), a node's "children" array, the root's "edges" array, or any
// other value.
enum class Role : std::uint8_t { Other, Node, Children, RootEdges };

bool is_container(const JsonValue& value) { return value.kind() == Kind::Array || value.kind() == Kind::Object; }

// Walks values on a stack of open containers (as deep as a value, not as
// wide) and gathers what the bridge learns from its input. With `graph`,
// the walk goes on past a value that does not read back, following only
// nodes (containers below the reader's depth limit are still followed
// where they hold nodes); without, such a value ends the walk.
class InputScanner {
 public:
  InputScanner(bool graph, std::vector<std::string_view>* root_edge_ids)
      : graph_(graph), root_edge_ids_(root_edge_ids) {
    stack_.reserve(16);
  }

  const InputScan& scan() const { return scan_; }

  // Walks `value`, found at `level` (the graph's root is at level 1) in
  // the role given. Nodes are followed through their "children" arrays,
  // and the root's "edges" are noted by `root_edge`. False when the walk
  // ended early: at a node holding edges, or at a value that does not
  // read back unless the walk goes on past those.
  bool walk(const JsonValue& value, Role role, std::size_t level);

  // A node met in a "children" array: false, and noted, when its "edges"
  // array is not empty.
  bool node_without_edges(const JsonValue& node) {
    const JsonValue* edges = node.find("edges");
    if (!is_array(edges) || edges->size() == 0) return true;
    const JsonValue* id = node.find("id");
    scan_.nested_edges = DiagramLayoutError::nested_edges(
        id != nullptr && id->kind() == Kind::String ? std::optional<std::string>(id->as_string()) : std::nullopt);
    return false;
  }

  // One element of the root's "edges" array, which holds `count`: its
  // string id is listed, and the first repeated one noted.
  void root_edge(const JsonValue& edge, std::size_t count) {
    if (!seen_ids_) {
      root_edge_ids_->reserve(count);
      seen_ids_.emplace(*root_edge_ids_, count);
    }
    const JsonValue* id = root_edge_string_id(edge);
    if (id != nullptr && !seen_ids_->append(id->as_string()) && !scan_.duplicate_edge_id) {
      scan_.duplicate_edge_id = id->as_string();
    }
  }

 private:
  struct Open {
    const JsonValue* container;
    std::size_t next;
    Role role;
  };

  bool graph_;
  std::vector<std::string_view>* root_edge_ids_;
  InputScan scan_;
  std::optional<DistinctTexts> seen_ids_;
  std::vector<Open> stack_;
};

bool InputScanner::walk(const JsonValue& value, Role role, std::size_t level) {
  if (!is_container(value)) {
    if (scan_.reads_back && !scalar_reads_back(value)) scan_.reads_back = false;
    return scan_.reads_back || graph_;
  }
  if (level > common::kJsonValueDepthLimit) {
    scan_.reads_back = false;
    if (!graph_) return false;
  }
  stack_.clear();
  stack_.push_back(Open{&value, 0, role});
  while (!stack_.empty()) {
    Open& top = stack_.back();
    const JsonValue& current = *top.container;
    if (top.next == current.size()) {
      stack_.pop_back();
      continue;
    }
    const std::size_t i = top.next++;
    const Role parent = top.role;
    const bool at_root = level == 1 && stack_.size() == 1;
    const bool object = current.kind() == Kind::Object;
    if (object && scan_.reads_back && !is_utf8(current.key_at(i))) scan_.reads_back = false;
    const JsonValue& member = current.at(i);

    Role member_role = Role::Other;
    if (parent == Role::Node && object && member.kind() == Kind::Array) {
      const std::string_view key = current.key_at(i);
      if (key == "children") member_role = Role::Children;
      if (at_root && key == "edges") member_role = Role::RootEdges;
    } else if (parent == Role::Children && member.kind() == Kind::Object) {
      member_role = Role::Node;
      if (!node_without_edges(member)) return false;
    } else if (parent == Role::RootEdges) {
      root_edge(member, current.size());
    }

    if (is_container(member)) {
      // A container below the limit's level is deeper than the reader
      // accepts.
      if (level + stack_.size() > common::kJsonValueDepthLimit) scan_.reads_back = false;
      if (!scan_.reads_back && !graph_) return false;
      // Past a value that does not read back, only nodes are of interest.
      if (scan_.reads_back || member_role != Role::Other) stack_.push_back(Open{&member, 0, member_role});
    } else if (scan_.reads_back && !scalar_reads_back(member)) {
      scan_.reads_back = false;
      if (!graph_) return false;
    }
  }
  return true;
}

// The whole input walked at once. With `graph`, the value is the graph's
// root: the first node holding edges ends the walk, and the root edges'
// string ids are listed in `root_edge_ids`.
InputScan scan_input(const JsonValue& value, bool graph, std::vector<std::string_view>* root_edge_ids) {
  InputScanner scanner(graph, root_edge_ids);
  scanner.walk(value, graph && value.kind() == Kind::Object ? Role::Node : Role::Other, 1);
  return scanner.scan();
}

// The same checks made while the engine imports the graph, so the input
// is read once for both: the root's own members first, then each element
// of the root's "children" and "edges" arrays as the import reaches it
// (a child with its whole subtree). Any finding stops the import; the
// bridge then walks the whole input at once and goes on from there, so
// the findings and their order stay those of `scan_input`.
//
// Repeated root edge ids are the one check left to the bridge after the
// run: root edges whose ids the export kept as they were have distinct
// ids, so the ids are listed and compared only when the run failed or
// changed an edge id. A table of every id, its slots far apart in memory,
// cost a wait for memory per edge of a large graph.
class ImportTimeChecks final : public lyrix::JsonImportWatcher {
 public:
  explicit ImportTimeChecks(const JsonValue& root) : root_(root), scanner_(false, nullptr) {}

  // The root's members but the elements of its "children" and "edges"
  // arrays; false on a finding.
  bool check_root() {
    for (std::size_t i = 0; i < root_.size(); ++i) {
      const std::string_view key = root_.key_at(i);
      if (!is_utf8(key)) return false;
      const JsonValue& member = root_.at(i);
      if (member.kind() == Kind::Array && key == "children") {
        child_count_ = member.size();
      } else if (member.kind() == Kind::Array && key == "edges") {
        edge_count_ = member.size();
      } else if (!scanner_.walk(member, Role::Other, 2)) {
        return false;
      }
    }
    return true;
  }

  bool root_child(const JsonValue& element) override {
    ++children_seen_;
    if (element.kind() != Kind::Object) return scanner_.walk(element, Role::Other, 3);
    return scanner_.node_without_edges(element) && scanner_.walk(element, Role::Node, 3);
  }

  bool root_edge(const JsonValue& element) override {
    ++edges_seen_;
    if (root_edge_string_id(element) != nullptr) ++string_ids_;
    return scanner_.walk(element, Role::Other, 3);
  }

  // How many root edges have a string id.
  std::size_t string_ids() const { return string_ids_; }

  // True when the import saw every element and nothing was found: the
  // input passed the checks as a whole.
  bool passed() const {
    const InputScan& scan = scanner_.scan();
    return scan.reads_back && !scan.nested_edges && !scan.duplicate_edge_id && children_seen_ == child_count_ &&
           edges_seen_ == edge_count_;
  }

 private:
  const JsonValue& root_;
  InputScanner scanner_;
  std::size_t child_count_ = 0;
  std::size_t edge_count_ = 0;
  std::size_t children_seen_ = 0;
  std::size_t edges_seen_ = 0;
  std::size_t string_ids_ = 0;
};

}  // namespace

bool reads_back_unchanged(const JsonValue& value) { return scan_input(value, false, nullptr).reads_back; }

std::string DiagramLayoutError::message() const {
  const std::string carried = text.value_or(std::string());
  switch (kind) {
    case Kind::InvalidInput: return "invalid DLK JSON input: " + carried;
    case Kind::RootNotObject: return "DLK graph root must be a JSON object";
    case Kind::NestedEdges:
      return "nested input node " + (text ? "Some(\"" + *text + "\")" : std::string("None")) +
             " contains edges; Velmar authors edges on the root";
    case Kind::LayoutFailed: return "lyrix layout failed: " + carried;
    case Kind::EdgeWithoutId: return "lyrix returned an edge without an id!";
    case Kind::DuplicateEdgeId: return "lyrix returned duplicate edge id " + carried;
  }
  return carried;
}

std::string write_compact_text(const JsonValue& value, std::size_t depth_limit) {
  std::string out;
  struct Open {
    const JsonValue* container;
    std::size_t next;
  };
  std::vector<Open> stack;
  const JsonValue* pending = &value;
  while (true) {
    if (pending != nullptr) {
      const JsonValue& current = *pending;
      pending = nullptr;
      if (current.kind() == Kind::Array || current.kind() == Kind::Object) {
        out.push_back(current.kind() == Kind::Array ? '[' : '{');
        if (stack.size() >= depth_limit) return out;
        stack.push_back(Open{&current, 0});
      } else {
        append_scalar(out, current);
      }
    }
    if (stack.empty()) return out;
    Open& top = stack.back();
    const bool object = top.container->kind() == Kind::Object;
    if (top.next == top.container->size()) {
      out.push_back(object ? '}' : ']');
      stack.pop_back();
      if (stack.empty()) return out;
      continue;
    }
    if (top.next > 0) out.push_back(',');
    if (object) {
      append_string(out, top.container->key_at(top.next));
      out.push_back(':');
    }
    pending = &top.container->at(top.next++);
  }
}

common::Result<JsonValue, DiagramLayoutError> layout_dlk_json_graph(const JsonValue& graph) {
  if (graph.kind() != Kind::Object) return DiagramLayoutError::root_not_object();
  const lyrix::LayoutService service = lyrix::build_layout_service();
  lyrix::JsonExportFacts facts;
  // Views into the input, which outlives the call; listed only when the
  // result's edges are gathered or the ids compared.
  std::vector<std::string_view> root_edge_ids;
  bool ids_listed = false;
  std::size_t root_string_ids = 0;
  std::optional<common::Result<JsonValue, std::string>> laid_out;
  {
    // Most inputs pass the checks: they are made during the import.
    ImportTimeChecks checks(graph);
    if (checks.check_root()) {
      auto run = lyrix::layout_json_value(service, graph, &facts, &checks);
      if (checks.passed()) {
        if (!run || !facts.edge_ids_kept) {
          if (const auto duplicate = list_root_edge_ids(graph, root_edge_ids)) {
            return DiagramLayoutError::duplicate_edge_id(std::string(*duplicate));
          }
          ids_listed = true;
        }
        root_string_ids = checks.string_ids();
        laid_out.emplace(std::move(run));
      }
    }
  }
  if (!laid_out) {
    root_edge_ids.clear();
    facts = lyrix::JsonExportFacts();
    const InputScan scan = scan_input(graph, true, &root_edge_ids);
    ids_listed = true;
    root_string_ids = root_edge_ids.size();
    if (scan.nested_edges) return *scan.nested_edges;
    if (scan.duplicate_edge_id) return DiagramLayoutError::duplicate_edge_id(std::string(*scan.duplicate_edge_id));
    // A value that reads back unchanged is laid out as it is. Any other
    // goes through its text, so the reader decides about it: a value
    // deeper than the reader accepts is cut right after the level it
    // refuses, and the run fails with the reader's own message.
    laid_out.emplace(scan.reads_back ? lyrix::layout_json_value(service, graph, &facts)
                                     : lyrix::layout_json_text(
                                           service, write_compact_text(graph, common::kJsonValueDepthLimit), &facts));
  }
  if (!*laid_out) return DiagramLayoutError::layout_failed(std::move(*laid_out).error());
  JsonValue result = std::move(**laid_out);

  if (edges_already_gathered(result, root_string_ids, facts)) return result;
  if (!ids_listed) list_root_edge_ids(graph, root_edge_ids);
  auto collected = collect_result_edges(result);
  if (!collected) return std::move(collected).error();
  JsonValue list = ordered_edge_list(*collected, root_edge_ids);
  result.set("edges", std::move(list));
  return result;
}

void LayoutOptions::set(std::string_view key, std::string value) {
  for (Entry& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

bool LayoutOptions::remove(std::string_view key) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first != key) continue;
    if (i + 1 != entries_.size()) entries_[i] = std::move(entries_.back());
    entries_.pop_back();
    return true;
  }
  return false;
}

const std::string* LayoutOptions::find(std::string_view key) const {
  for (const Entry& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

JsonValue LayoutOptions::to_json() const {
  JsonValue object = JsonValue::object();
  object.reserve(entries_.size());
  for (const auto& [key, value] : entries_) object.append_member(key, JsonValue::string(value));
  return object;
}

LayoutGraph::LayoutGraph(std::string root_id) {
  nodes_.push_back(NodeRecord{std::move(root_id), kRoot, std::nullopt, std::nullopt, {}, {}, {}});
}

namespace {

std::optional<double> finite_or_unset(double value) {
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

LayoutGraph::Node LayoutGraph::add_node(Node parent, std::string id, double width, double height) {
  const Node node = static_cast<Node>(nodes_.size());
  nodes_.push_back(NodeRecord{std::move(id), parent, finite_or_unset(width), finite_or_unset(height), {}, {}, {}});
  nodes_[parent].children.push_back(node);
  return node;
}

LayoutGraph::Port LayoutGraph::add_port(Node node, std::string id, double width, double height,
                                        std::vector<Label> labels, LayoutOptions options) {
  const Port port = static_cast<Port>(ports_.size());
  ports_.push_back(PortRecord{std::move(id), finite_or_unset(width), finite_or_unset(height), std::move(labels),
                              std::move(options)});
  nodes_[node].ports.push_back(port);
  return port;
}

void LayoutGraph::add_edge(std::string id, std::string source, std::string target, std::optional<Label> label) {
  edges_.push_back(EdgeRecord{std::move(id), std::move(source), std::move(target), std::move(label)});
}

void LayoutGraph::reserve(std::size_t nodes, std::size_t edges) {
  nodes_.reserve(nodes);
  edges_.reserve(edges);
}

JsonValue LayoutGraph::to_dlk_json() const {
  // Ports are a few units wide: a whole size is written as an integer.
  const auto port_size = [](double size) {
    return size >= 0.0 && size <= 1e15 && std::floor(size) == size
               ? JsonValue::unsigned_number(static_cast<std::uint64_t>(size))
               : JsonValue::double_number(size);
  };
  const auto labels_array = [](const std::vector<Label>& labels) {
    JsonValue out = JsonValue::array();
    for (const Label& label : labels) {
      JsonValue object = JsonValue::object();
      object.append_member("id", JsonValue::string(label.id));
      object.append_member("text", JsonValue::string(label.text));
      object.append_member("width", JsonValue::number(label.width));
      object.append_member("height", JsonValue::number(label.height));
      if (!label.options.empty()) object.append_member("layoutOptions", label.options.to_json());
      out.push_back(std::move(object));
    }
    return out;
  };
  const auto node_object = [this, &labels_array, &port_size](Node node) {
    const NodeRecord& record = nodes_[node];
    JsonValue out = JsonValue::object();
    out.append_member("id", JsonValue::string(record.id));
    if (node == kRoot || !record.options.empty()) out.append_member("layoutOptions", record.options.to_json());
    if (record.width) out.append_member("width", JsonValue::double_number(*record.width));
    if (record.height) out.append_member("height", JsonValue::double_number(*record.height));
    if (!record.ports.empty()) {
      JsonValue ports = JsonValue::array();
      for (const Port port : record.ports) {
        const PortRecord& held = ports_[port];
        JsonValue object = JsonValue::object();
        object.append_member("id", JsonValue::string(held.id));
        if (held.width) object.append_member("width", port_size(*held.width));
        if (held.height) object.append_member("height", port_size(*held.height));
        if (!held.labels.empty()) object.append_member("labels", labels_array(held.labels));
        if (!held.options.empty()) object.append_member("layoutOptions", held.options.to_json());
        ports.push_back(std::move(object));
      }
      out.append_member("ports", std::move(ports));
    }
    if (!record.children.empty()) out.append_member("children", JsonValue::array());
    return out;
  };
  // Each node's object is finished once its children are.
  struct Open {
    Node node;
    JsonValue object;
    std::size_t next = 0;
  };
  std::vector<Open> stack;
  stack.push_back(Open{kRoot, node_object(kRoot), 0});
  while (true) {
    Open& top = stack.back();
    const std::vector<Node>& children = nodes_[top.node].children;
    if (top.next < children.size()) {
      const Node child = children[top.next++];
      stack.push_back(Open{child, node_object(child), 0});
      continue;
    }
    JsonValue done = std::move(top.object);
    stack.pop_back();
    if (stack.empty()) {
      JsonValue edges = JsonValue::array();
      edges.reserve(edges_.size());
      for (const EdgeRecord& edge : edges_) {
        JsonValue out = JsonValue::object();
        out.append_member("id", JsonValue::string(edge.id));
        JsonValue sources = JsonValue::array();
        sources.push_back(JsonValue::string(edge.source));
        JsonValue targets = JsonValue::array();
        targets.push_back(JsonValue::string(edge.target));
        out.append_member("sources", std::move(sources));
        out.append_member("targets", std::move(targets));
        if (edge.label) out.append_member("labels", labels_array({*edge.label}));
        edges.push_back(std::move(out));
      }
      done.append_member("edges", std::move(edges));
      return done;
    }
    member(stack.back().object, "children")->push_back(std::move(done));
  }
}

namespace {

// The options the engine knows whose text it reads, in their order, as
// the import takes a "layoutOptions" object.
void import_layout_options(const lyrix::LayoutService& service, lyrix::PropertyMap& map, const LayoutOptions& options) {
  for (const auto& [key, text] : options.entries()) {
    const lyrix::options::LayoutOptionData* option = service.find_option(key);
    if (option == nullptr) continue;
    std::unique_ptr<lyrix::PropertyValue> value = option->parse_value(text);
    if (value) map.insert_boxed(option->id, std::move(value));
  }
}

}  // namespace

// The engine's graph made from a description, as the JSON import makes it
// from the description's DLK JSON graph.
struct LayoutGraphAccess {
  using Node = LayoutGraph::Node;

  const LayoutGraph& graph;
  const lyrix::LayoutService& service;

  Node parent(Node node) const { return graph.nodes_[node].parent; }

  // The ids of the root edges: the first one an earlier edge has.
  std::optional<std::string> repeated_edge_id() const {
    std::vector<std::string_view> ids;
    DistinctTexts seen(ids, graph.edges_.size());
    for (const LayoutGraph::EdgeRecord& edge : graph.edges_) {
      if (!seen.append(edge.id)) return edge.id;
    }
    return std::nullopt;
  }

  // A node's or port's options and the sides of its size that are set.
  template <typename Shape, typename Record>
  void add_options_and_size(Shape& shape, const Record& record) const {
    import_layout_options(service, shape.properties, record.options);
    if (record.width) shape.width = *record.width;
    if (record.height) shape.height = *record.height;
  }

  // A label as the import reads one: its text, id, options and size.
  template <typename Owner>
  void add_label(lyrix::DlkGraph& out, const LayoutGraph::Label& label, Owner owner) const {
    const lyrix::LabelId made_label = out.create_label(label.text, owner);
    lyrix::DlkLabel& record = out.label(made_label);
    record.identifier = label.id;
    import_layout_options(service, record.properties, label.options);
    if (const auto width = finite_or_unset(label.width)) record.width = *width;
    if (const auto height = finite_or_unset(label.height)) record.height = *height;
  }

  // Nodes depth first, then the edges in their order; `made` receives the
  // engine's node of each described node. A failure is the import's text.
  common::Result<lyrix::DlkGraph, std::string> build(std::vector<lyrix::NodeId>& made,
                                                     std::vector<lyrix::PortId>& made_ports) const {
    lyrix::DlkGraph out;
    out.reserve(graph.nodes_.size(), graph.edges_.size(), 0);
    made.assign(graph.nodes_.size(), lyrix::DlkGraph::root());
    made_ports.assign(graph.ports_.size(), lyrix::PortId(0));
    // An edge names its ends by id, and a repeated id names the node made
    // last under it.
    std::unordered_map<std::string_view, lyrix::NodeId> by_id;
    by_id.reserve(graph.nodes_.size());
    std::unordered_map<std::string_view, lyrix::PortId> port_ids;
    port_ids.reserve(graph.ports_.size());
    std::vector<Node> stack{LayoutGraph::kRoot};
    while (!stack.empty()) {
      const Node node = stack.back();
      stack.pop_back();
      const LayoutGraph::NodeRecord& record = graph.nodes_[node];
      const lyrix::NodeId id = node == LayoutGraph::kRoot ? lyrix::DlkGraph::root() : out.create_node(made[record.parent]);
      made[node] = id;
      lyrix::DlkNode& engine_node = out.node(id);
      add_options_and_size(engine_node, record);
      by_id.insert_or_assign(record.id, id);
      engine_node.identifier = record.id;
      for (const LayoutGraph::Port port : record.ports) {
        const LayoutGraph::PortRecord& held = graph.ports_[port];
        const lyrix::PortId made_port = out.create_port(id);
        made_ports[port] = made_port;
        lyrix::DlkPort& engine_port = out.port(made_port);
        add_options_and_size(engine_port, held);
        port_ids.insert_or_assign(held.id, made_port);
        engine_port.identifier = held.id;
        for (const LayoutGraph::Label& label : held.labels) add_label(out, label, made_port);
      }
      for (std::size_t i = record.children.size(); i-- > 0;) stack.push_back(record.children[i]);
    }
    for (const LayoutGraph::EdgeRecord& edge : graph.edges_) {
      const lyrix::EdgeId id = out.create_edge(std::nullopt);
      out.edge(id).identifier = edge.id;
      for (const bool source : {true, false}) {
        const std::string& text = source ? edge.source : edge.target;
        std::optional<lyrix::EdgeEnd> end;
        if (const auto found = by_id.find(text); found != by_id.end()) {
          end = lyrix::EdgeEnd(found->second);
        } else if (const auto port = port_ids.find(text); port != port_ids.end()) {
          end = lyrix::EdgeEnd(port->second);
        }
        if (!end) return common::failure("Referenced shape does not exist: " + text);
        if (source) {
          out.add_edge_source(id, *end);
        } else {
          out.add_edge_target(id, *end);
        }
      }
      const lyrix::NodeId container = out.best_edge_container(id).value_or(lyrix::DlkGraph::root());
      out.edge(id).containing_node = container;
      out.node(container).contained_edges.push_back(id);
      if (edge.label) add_label(out, *edge.label, id);
    }
    return out;
  }
};

namespace {

constexpr std::string_view kPortSideOption = "rer.areruvu.dur.port.side";

// An engine coordinate as the export writes it: one that is not finite
// is null, here NaN.
double exported(double value) { return std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN(); }

LaidOutGraph::Point exported_point(const lyrix::KVector& point) { return {exported(point.x), exported(point.y)}; }

// An edge of the laid-out engine graph, its ids those of the export.
LaidOutGraph::Edge laid_out_edge(const lyrix::DlkGraph& graph, lyrix::EdgeId id, const lyrix::JsonExportIds& ids) {
  const lyrix::DlkEdge& record = graph.edge(id);
  LaidOutGraph::Edge out;
  out.id = ids.edges[id.value];
  const auto end_id = [&ids](const lyrix::EdgeEnd& end) -> std::string {
    if (const auto* node = std::get_if<lyrix::NodeId>(&end)) return ids.nodes.at(node->value);
    return ids.ports.at(std::get<lyrix::PortId>(end).value);
  };
  if (!record.sources.empty()) out.source = end_id(record.sources.front());
  if (!record.targets.empty()) out.target = end_id(record.targets.front());
  out.sections.reserve(record.sections.size());
  for (const lyrix::EdgeSectionId section_id : record.sections) {
    const lyrix::DlkEdgeSection& section = graph.section(section_id);
    LaidOutGraph::Section& laid = out.sections.emplace_back();
    laid.start = exported_point(section.start_point);
    laid.bends.reserve(section.bend_points.size());
    for (const lyrix::KVector& bend : section.bend_points) laid.bends.push_back(exported_point(bend));
    laid.end = exported_point(section.end_point);
  }
  out.labels.reserve(record.labels.size());
  for (const lyrix::LabelId label_id : record.labels) {
    const lyrix::DlkLabel& label = graph.label(label_id);
    out.labels.push_back({label.identifier.value_or(std::string()),
                          label.text,
                          {exported(label.x), exported(label.y), exported(label.width), exported(label.height)}});
  }
  return out;
}

// The edge moved by (dx, dy); a coordinate that is not finite stays so.
void shift_laid_out_edge(LaidOutGraph::Edge& edge, double dx, double dy) {
  const auto shift = [dx, dy](LaidOutGraph::Point& point) {
    point.x += dx;
    point.y += dy;
  };
  for (LaidOutGraph::Section& section : edge.sections) {
    shift(section.start);
    for (LaidOutGraph::Point& bend : section.bends) shift(bend);
    shift(section.end);
  }
  for (LaidOutGraph::EdgeLabel& label : edge.labels) {
    label.box.x += dx;
    label.box.y += dy;
  }
}

}  // namespace

common::Result<LaidOutGraph, DiagramLayoutError> layout_graph(const LayoutGraph& graph) {
  const lyrix::LayoutService service = lyrix::build_layout_service();
  const LayoutGraphAccess access{graph, service};
  std::vector<lyrix::NodeId> made;
  std::vector<lyrix::PortId> made_ports;
  std::optional<lyrix::DlkGraph> engine_graph;
  std::optional<std::string> failure;
  // A broken invariant anywhere in the run ends it with its text.
  try {
    auto built = access.build(made, made_ports);
    if (built) {
      engine_graph.emplace(std::move(built).value());
      lyrix::LayoutStatus status = lyrix::engine_layout(service.algorithms, *engine_graph);
      if (!status) failure = std::string(status.error().what());
    } else {
      failure = std::move(built).error();
    }
  } catch (const lyrix::LayoutError& error) {
    failure = std::string(error.what());
  } catch (const std::logic_error& error) {
    failure = std::string(error.what());
  }
  if (failure) {
    if (auto repeated = access.repeated_edge_id()) return DiagramLayoutError::duplicate_edge_id(std::move(*repeated));
    return DiagramLayoutError::layout_failed(std::move(*failure));
  }

  LaidOutGraph out;
  lyrix::JsonExportFacts facts;
  lyrix::JsonExportIds ids = lyrix::export_json_ids(service, *engine_graph, &facts);
  if (!facts.edge_ids_kept) {
    if (auto repeated = access.repeated_edge_id()) return DiagramLayoutError::duplicate_edge_id(std::move(*repeated));
  }
  out.edges.reserve(engine_graph->edge_count());
  for (std::size_t edge = 0; edge < engine_graph->edge_count(); ++edge) {
    out.edges.push_back(laid_out_edge(*engine_graph, lyrix::EdgeId(static_cast<std::uint32_t>(edge)), ids));
  }
  const std::size_t count = graph.node_count();
  out.nodes.resize(count);
  out.node_ids.reserve(count);
  for (std::size_t node = 0; node < count; ++node) {
    const lyrix::DlkNode& placed = engine_graph->node(made[node]);
    LaidOutGraph::Box& box = out.nodes[node];
    box.width = placed.width;
    box.height = placed.height;
    if (node != LayoutGraph::kRoot) {
      const LaidOutGraph::Box& parent = out.nodes[access.parent(static_cast<LayoutGraph::Node>(node))];
      box.x = parent.x + (std::isfinite(placed.x) ? placed.x : 0.0);
      box.y = parent.y + (std::isfinite(placed.y) ? placed.y : 0.0);
    }
    out.node_ids.push_back(std::move(ids.nodes[made[node].value]));
  }
  out.ports.resize(made_ports.size());
  for (std::size_t port = 0; port < made_ports.size(); ++port) {
    const lyrix::DlkPort& placed = engine_graph->port(made_ports[port]);
    LaidOutGraph::Port& laid = out.ports[port];
    laid.box = {placed.x, placed.y, placed.width, placed.height};
    laid.id = std::move(ids.ports[made_ports[port].value]);
    for (std::size_t i = 0; i < placed.properties.size(); ++i) {
      if (placed.properties.key_at(i) == kPortSideOption) laid.side = placed.properties.value_at(i).to_text();
    }
    laid.labels.reserve(placed.labels.size());
    for (const lyrix::LabelId id : placed.labels) {
      const lyrix::DlkLabel& label = engine_graph->label(id);
      laid.labels.push_back({{label.x, label.y, label.width, label.height}, label.text});
    }
  }
  if (!facts.edges_on_root) {
    // A nested edge's coordinates are in its container's frame, whose
    // position in the root's frame is the container's box.
    std::vector<std::size_t> described(engine_graph->node_count(), 0);
    for (std::size_t node = 0; node < count; ++node) described[made[node].value] = node;
    for (std::size_t edge = 0; edge < out.edges.size(); ++edge) {
      const std::optional<lyrix::NodeId> container =
          engine_graph->edge(lyrix::EdgeId(static_cast<std::uint32_t>(edge))).containing_node;
      if (!container || *container == lyrix::DlkGraph::root()) continue;
      const LaidOutGraph::Box& frame = out.nodes[described[container->value]];
      if (frame.x != 0.0 || frame.y != 0.0) shift_laid_out_edge(out.edges[edge], frame.x, frame.y);
    }
  }
  return out;
}

}  // namespace velmar::diagram_layout
