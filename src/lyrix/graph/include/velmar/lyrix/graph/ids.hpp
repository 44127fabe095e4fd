#pragma once

// Element ids: the index of an element in its arena, one distinct type per
// arena so that a node id never passes for a port id.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar::lyrix {

template <typename Tag, typename Index = std::uint32_t>
struct ArenaId {
  Index value = 0;

  constexpr ArenaId() = default;
  constexpr explicit ArenaId(Index index) : value(index) {}

  friend constexpr auto operator<=>(ArenaId, ArenaId) = default;

  // "<TypeName>(<n>)", such as LNodeId(7).
  std::string debug_text() const { return std::string(Tag::name) + "(" + std::to_string(value) + ")"; }
};

namespace id_tags {
struct Node { static constexpr std::string_view name = "NodeId"; };
struct Port { static constexpr std::string_view name = "PortId"; };
struct Edge { static constexpr std::string_view name = "EdgeId"; };
struct Label { static constexpr std::string_view name = "LabelId"; };
struct LNode { static constexpr std::string_view name = "LNodeId"; };
struct LPort { static constexpr std::string_view name = "LPortId"; };
struct LEdge { static constexpr std::string_view name = "LEdgeId"; };
struct LGraph { static constexpr std::string_view name = "LGraphId"; };
struct LLabel { static constexpr std::string_view name = "LLabelId"; };
struct Layer { static constexpr std::string_view name = "LayerId"; };
struct BPInfo { static constexpr std::string_view name = "BPInfoId"; };
}  // namespace id_tags

// The input graph's arenas.
using NodeId = ArenaId<id_tags::Node>;
using PortId = ArenaId<id_tags::Port>;
using EdgeId = ArenaId<id_tags::Edge>;
using LabelId = ArenaId<id_tags::Label>;
// Sections are addressed by a plain index.
using EdgeSectionId = std::uint32_t;

// The layered graph's arenas.
using LNodeId = ArenaId<id_tags::LNode>;
using LPortId = ArenaId<id_tags::LPort>;
using LEdgeId = ArenaId<id_tags::LEdge>;
using LGraphId = ArenaId<id_tags::LGraph>;
using LLabelId = ArenaId<id_tags::LLabel>;
using LayerId = ArenaId<id_tags::Layer>;
// A position in a breaking-point store.
using BPInfoId = ArenaId<id_tags::BPInfo, std::uint64_t>;

}  // namespace velmar::lyrix
