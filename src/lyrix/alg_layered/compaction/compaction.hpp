#pragma once

// One-dimensional compaction: the compaction graph (boxes, `CNode`s, tied
// into rigid groups, `CGroup`s), the compactor that moves them towards one
// side as far as their constraints allow, and the constraint calculations
// and compaction pass it runs by default.
//
// The compactor keeps the boxes in a frame of its own in which every
// compaction goes towards smaller x; LEFT is the graph's own frame, RIGHT
// mirrors x, UP swaps the axes and DOWN swaps them and then mirrors x.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "velmar/lyrix/layered/lgraph.hpp"
#include "velmar/lyrix/providers/layout_provider.hpp"

namespace velmar::lyrix::compaction {

// Equal within 1e-4 (or both NaN), else by value; a NaN is larger than any
// number.
int fuzzy_compare(double a, double b);

inline constexpr double unset_position = -std::numeric_limits<double>::infinity();

// Left, right, up, down.
struct DirectionFlags {
  bool left = false;
  bool right = false;
  bool up = false;
  bool down = false;
  bool get(Direction direction) const;
};

enum class OriginKind : std::uint8_t { none, node, segment };

struct CNode {
  std::optional<std::size_t> group;
  // Nodes that must lie further right in the compactor's frame.
  std::vector<std::size_t> constraints;
  // Position relative to the group's reference node.
  KVector offset;
  DlkRectangle hitbox_before;
  DlkRectangle hitbox;
  double start_position = unset_position;
  std::int32_t id = 0;
  OriginKind origin = OriginKind::none;
  // The `LNodeId` value or the segment index.
  std::uint32_t origin_index = 0;
};

struct CGroup {
  std::optional<std::size_t> reference;
  std::vector<std::size_t> nodes;
  // Nodes outside the group that a member must precede, without repeats.
  std::vector<std::size_t> successors;
  // The working count a pass decrements and the count as computed.
  std::int32_t predecessor_count = 0;
  std::int32_t predecessor_total = 0;
  double start_position = unset_position;
  double delta = 0.0;
  double normalised_delta = 0.0;
  std::int32_t id = 0;
};

struct CGraph {
  std::vector<CNode> nodes;
  std::vector<CGroup> groups;
  std::vector<Direction> supported_directions;
  // Pairs (a, b): a lies before b in the graph's own frame.
  std::vector<std::pair<std::size_t, std::size_t>> predefined_horizontal;
  std::vector<std::pair<std::size_t, std::size_t>> predefined_vertical;
};

// Puts a node that has no group yet into the group; the first member
// becomes the reference.
void join_group(CGraph& graph, std::size_t group, std::size_t node);

class OneDimensionalCompactor;

// How much room two nodes need side by side (horizontal) or one above the
// other (vertical).
struct CompactionSpacing {
  std::function<double(const OneDimensionalCompactor&, std::size_t, std::size_t)> horizontal;
  std::function<double(const OneDimensionalCompactor&, std::size_t, std::size_t)> vertical;
};
using ConstraintBuilder = std::function<LayoutStatus(OneDimensionalCompactor&)>;
using CompactionPass = std::function<void(OneDimensionalCompactor&)>;
using GroupLock = std::function<bool(const OneDimensionalCompactor&, std::size_t, Direction)>;

class OneDimensionalCompactor {
 public:
  // Installs the defaults (no spacing, the scanline builder, the
  // longest-path pass, no lock), gives every node without group a group of
  // its own and keeps a copy of every hitbox as it was.
  explicit OneDimensionalCompactor(CGraph graph);

  // Turns the boxes into the frame of the direction and rebuilds or
  // inverts the constraints; the current direction does nothing.
  LayoutStatus apply_direction(Direction direction);
  // Compacts towards the current direction (LEFT when none is set).
  LayoutStatus run_compaction();
  // The spacing along the compaction axis: horizontal for LEFT and RIGHT.
  double spacing_along(std::size_t a, std::size_t b) const;
  // The spacing across it.
  double spacing_across(std::size_t a, std::size_t b) const;
  // Restores every group's working predecessor count.
  void reset_predecessor_counts();
  void finish() { finished_ = true; }

  Direction direction() const { return direction_; }
  bool finished() const { return finished_; }

  CGraph graph;
  CompactionSpacing spacing;
  ConstraintBuilder builder;
  CompactionPass pass;
  GroupLock lock;

 private:
  LayoutStatus build_constraints();
  void invert_constraints();
  void count_group_predecessors();
  void mirror_nodes();
  void swap_axes();
  void update_group_offsets();

  bool finished_ = false;
  Direction direction_ = Direction::UNDEFINED;
};

// Which CNodes a sweep looks at.
enum class SweepFilter : std::uint8_t { all, segments, nodes };
// Finds, for every CNode passing the filter, the CNodes right of it that
// it would meet moving right: a sweep over the boxes' tops and bottoms
// with the active boxes ordered by centre x. Fails with "Invalid hitboxes
// for scanline constraint calculation." on two active boxes with one
// centre (or a NaN centre).
LayoutStatus scanline_sweep(CGraph& graph, SweepFilter filter);
// Every ordered pair against every other, spaced by the compactor's
// spacing across the axis.
LayoutStatus quadratic_constraints(OneDimensionalCompactor& compactor);
// Every group as far towards smaller x as its constraints allow.
void longest_path_compaction(OneDimensionalCompactor& compactor);

}  // namespace velmar::lyrix::compaction
