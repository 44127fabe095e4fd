#include "velmar/diagram/view/layout_id_table.hpp"

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/read_back.hpp"

namespace velmar::diagram {

using common::JsonValue;

void sanitize_layout_id(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                        byte == '-' || byte == '.' || byte == '_';
      out += kept ? static_cast<char>(byte) : '_';
      ++at;
      continue;
    }
    // One "_" per character, whatever its length in bytes.
    out += '_';
    at += common::decode_utf8_at(text, at).length;
  }
}

std::string sanitized_layout_id(std::string_view text) {
  std::string out;
  sanitize_layout_id(out, text);
  return out;
}

std::string port_layout_id(std::string_view owner_id, std::string_view port_name) {
  std::string out;
  sanitize_layout_id(out, owner_id);
  out += "__port__";
  sanitize_layout_id(out, port_name);
  return out;
}

namespace {

std::string port_key(std::string_view node_id, std::string_view port_name) {
  std::string key;
  key.reserve(node_id.size() + 1 + port_name.size());
  key.append(node_id);
  key += '\0';
  key.append(port_name);
  return key;
}

}  // namespace

// Hands out layout ids: a plain id while it is free, else the plain id, "#"
// and the number of its occurrence (2 for the second text that wants it).
// Plain ids hold no "#", so a numbered id never meets a plain one; the
// number skips any numbered id already handed out. Node ids and port ids
// share one space: the engine holds both in one graph, and a node id such
// as "a__port__b" must not meet the port "b" of node "a".
std::string LayoutIdTableBuilder::issue(std::string plain) {
  std::size_t& seen = occurrences_[plain];
  ++seen;
  if (taken_.insert(plain).second) return plain;
  ++table_.collisions_;
  for (std::size_t occurrence = seen;; ++occurrence) {
    std::string numbered = plain + "#" + std::to_string(occurrence);
    if (taken_.insert(numbered).second) {
      seen = occurrence;
      return numbered;
    }
  }
}

void LayoutIdTableBuilder::add_node(std::string_view node_id) {
  node_id_.assign(node_id);
  auto [entry, inserted] = table_.nodes_.try_emplace(node_id_);
  if (inserted) entry->second = issue(sanitized_layout_id(node_id_));
  node_layout_ = &entry->second;
}

void LayoutIdTableBuilder::add_port(std::string_view port_name) {
  auto [entry, inserted] = table_.ports_.try_emplace(port_key(node_id_, port_name));
  if (!inserted) return;
  std::string plain = node_layout_ != nullptr ? *node_layout_ : std::string();
  plain += "__port__";
  sanitize_layout_id(plain, port_name);
  entry->second = issue(std::move(plain));
}

LayoutIdTable LayoutIdTableBuilder::finish() && { return std::move(table_); }

LayoutIdTable build_layout_id_table(const JsonValue& prepared_view) {
  const JsonValue* nodes = prepared_view.find("nodes");
  if (nodes == nullptr || nodes->kind() != JsonValue::Kind::Array) return LayoutIdTable();
  LayoutIdTableBuilder builder;
  for (std::size_t i = 0; i < nodes->size(); ++i) {
    const JsonValue& node = nodes->at(i);
    builder.add_node(stringify_optional_json_value_or(node.find("id"), ""));
    for (const PortDetail& port : read_node_ports(node)) builder.add_port(port.name);
  }
  return std::move(builder).finish();
}

std::string_view LayoutIdTable::node_layout_id(std::string_view node_id) const {
  if (const auto found = nodes_.find(node_id); found != nodes_.end()) return found->second;
  auto [miss, inserted] = node_misses_.try_emplace(std::string(node_id));
  if (inserted) miss->second = sanitized_layout_id(node_id);
  return miss->second;
}

std::string_view LayoutIdTable::port_layout_id(std::string_view node_id, std::string_view port_name) const {
  std::string key = port_key(node_id, port_name);
  if (const auto found = ports_.find(key); found != ports_.end()) return found->second;
  if (const auto found = port_misses_.find(key); found != port_misses_.end()) return found->second;
  // The owner part follows the node's own layout id, so a port of a known
  // node whose name the table lacks still sits under that node.
  std::string id(node_layout_id(node_id));
  id += "__port__";
  sanitize_layout_id(id, port_name);
  return port_misses_.emplace(std::move(key), std::move(id)).first->second;
}

}  // namespace velmar::diagram
