#pragma once

// Layout identifiers of one prepared view. The engine names nodes and ports
// by ids formed from view texts with every character outside ASCII letters,
// digits, "-", "." and "_" turned into "_", so distinct texts can meet in
// one id ("fuel in" and "fuel_in" on one part; parts "a b" and "a_b"): the
// engine would then join two ports or nodes. The table gives every distinct
// text of the view its own id, in view order: a text keeps its sanitised id
// while that id is free, and a later text whose id is taken gets it followed
// by "#" and its occurrence number ("fuel_in#2"; sanitised ids never hold
// "#"). A view without collisions keeps the plain sanitised ids. The layout
// builds the table and hands it to the drawing with the view; a caller
// holding the view's JSON builds the same table from it.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "velmar/common/json_value.hpp"

namespace velmar::diagram {

// Appends the sanitised form of `text` to `out`: ASCII letters, digits, "-",
// "." and "_" unchanged, every other character (one Unicode scalar value,
// whatever its UTF-8 length) one "_". What `out` already holds is kept.
void sanitize_layout_id(std::string& out, std::string_view text);
[[nodiscard]] std::string sanitized_layout_id(std::string_view text);

// The plain layout id of a port: the sanitised owner id, "__port__", the
// sanitised port name.
[[nodiscard]] std::string port_layout_id(std::string_view owner_id, std::string_view port_name);

class LayoutIdTable {
 public:
  // The layout id of the node with the id text `node_id`; the plain
  // sanitised form for a text the table does not hold.
  [[nodiscard]] std::string_view node_layout_id(std::string_view node_id) const;
  // The layout id of port `port_name` of node `node_id`; the plain
  // `port_layout_id` for a pair the table does not hold.
  [[nodiscard]] std::string_view port_layout_id(std::string_view node_id, std::string_view port_name) const;

  // True when some text of the view got an id other than its plain form.
  [[nodiscard]] bool has_collisions() const noexcept { return collisions_ != 0; }
  [[nodiscard]] std::size_t node_count() const noexcept { return nodes_.size(); }
  [[nodiscard]] std::size_t port_count() const noexcept { return ports_.size(); }

 private:
  friend class LayoutIdTableBuilder;

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  using TextMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

  TextMap nodes_;  // node id text -> layout id
  TextMap ports_;  // node id text, '\0', port name -> layout id
  std::size_t collisions_ = 0;
  // Plain forms answered for texts the table does not hold, kept so that
  // the views stay valid as long as the table (map entries never move). A
  // table serves one thread, like the layout or drawing call that owns it.
  mutable TextMap node_misses_;
  mutable TextMap port_misses_;
};

// Builds a table from the view's node ids in view order, each followed by
// the names of its ports.
class LayoutIdTableBuilder {
 public:
  void add_node(std::string_view node_id);
  // A port of the node added last.
  void add_port(std::string_view port_name);
  [[nodiscard]] LayoutIdTable finish() &&;

 private:
  std::string issue(std::string plain);

  LayoutIdTable table_;
  std::string node_id_;
  const std::string* node_layout_ = nullptr;
  std::unordered_map<std::string, std::size_t> occurrences_;
  std::unordered_set<std::string> taken_;
};

// The table of `prepared_view` (disclosed as it is laid out and drawn): every
// node's "id" text in view order, each followed by the names of its ports as
// the layout reads them (`read_node_ports`).
[[nodiscard]] LayoutIdTable build_layout_id_table(const common::JsonValue& prepared_view);

}  // namespace velmar::diagram
