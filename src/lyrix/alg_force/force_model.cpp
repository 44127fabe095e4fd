#include "force_model.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

namespace op = option_property;

// The particles of one component as flat arrays for the iterations: nodes
// (in node-list order), then labels, then bend points. The pair loop reads
// and writes positions here; the records take them back after each
// iteration.
struct ParticleTable {
  std::size_t nodes = 0;
  std::size_t labels = 0;
  std::size_t total = 0;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> diagonal;
  std::vector<std::int32_t> priority;
  // Nodes: the index that addresses the connection counts, and the size.
  std::vector<std::uint32_t> node_index;
  std::vector<KVector> node_size;
  // Bend points (from the first, at `nodes + labels`): the owning edge and
  // the particle positions of its end nodes.
  std::vector<ForceId> bend_edge;
  std::vector<std::uint32_t> bend_source;
  std::vector<std::uint32_t> bend_target;

  bool is_node(std::size_t particle) const { return particle < nodes; }
  bool is_bend(std::size_t particle) const { return particle >= nodes + labels; }
};

ParticleTable particle_table(const ForceElements& elements, const ForceGraph& component) {
  ParticleTable table;
  table.nodes = component.nodes.size();
  table.labels = component.labels.size();
  table.total = table.nodes + table.labels + component.bend_points.size();
  table.x.resize(table.total);
  table.y.resize(table.total);
  table.diagonal.reserve(table.total);
  table.priority.reserve(table.total);
  // Node index to particle position: with a single component the indices
  // are the import's, in another order than the component's list.
  std::vector<std::uint32_t> position_of(table.nodes, 0);
  for (std::size_t i = 0; i < table.nodes; ++i) {
    const ForceNode& node = elements.nodes[component.nodes[i]];
    const auto index = static_cast<std::size_t>(node.index);
    if (index >= table.nodes) throw InternalError("force node index outside its component");
    position_of[index] = static_cast<std::uint32_t>(i);
    table.node_index.push_back(static_cast<std::uint32_t>(index));
    table.node_size.push_back(node.size);
    table.diagonal.push_back(std::sqrt(node.size.x * node.size.x + node.size.y * node.size.y));
    table.priority.push_back(node.priority);
  }
  for (const ForceId id : component.labels) {
    const ForceLabel& label = elements.labels[id];
    table.diagonal.push_back(std::sqrt(label.size.x * label.size.x + label.size.y * label.size.y));
    table.priority.push_back(label.priority);
  }
  for (const ForceId id : component.bend_points) {
    const ForceEdge& edge = elements.edges[elements.bend_points[id].edge];
    table.diagonal.push_back(0.0);
    table.priority.push_back(op::priority_force.default_value());
    table.bend_edge.push_back(elements.bend_points[id].edge);
    table.bend_source.push_back(position_of[static_cast<std::size_t>(elements.nodes[edge.source].index)]);
    table.bend_target.push_back(position_of[static_cast<std::size_t>(elements.nodes[edge.target].index)]);
  }
  return table;
}

void gather_positions(const ForceElements& elements, const ForceGraph& component, ParticleTable& table) {
  std::size_t i = 0;
  for (const ForceId id : component.nodes) {
    table.x[i] = elements.nodes[id].position.x;
    table.y[i++] = elements.nodes[id].position.y;
  }
  for (const ForceId id : component.labels) {
    table.x[i] = elements.labels[id].position.x;
    table.y[i++] = elements.labels[id].position.y;
  }
  for (const ForceId id : component.bend_points) {
    table.x[i] = elements.bend_points[id].position.x;
    table.y[i++] = elements.bend_points[id].position.y;
  }
}

void scatter_positions(const ParticleTable& table, const ForceGraph& component, ForceElements& elements) {
  std::size_t i = 0;
  for (const ForceId id : component.nodes) {
    elements.nodes[id].position = {table.x[i], table.y[i]};
    ++i;
  }
  for (const ForceId id : component.labels) {
    elements.labels[id].position = {table.x[i], table.y[i]};
    ++i;
  }
  for (const ForceId id : component.bend_points) {
    elements.bend_points[id].position = {table.x[i], table.y[i]};
    ++i;
  }
}

// The way a bend point is pushed off another at the same place:
// 2 × (dx, −dy) / |(dx, dy)|, (dx, dy) from its edge's source point to its
// target point at the current node positions.
KVector bend_unit(const ParticleTable& table, std::size_t particle) {
  const std::size_t bend = particle - table.nodes - table.labels;
  const std::uint32_t s = table.bend_source[bend];
  const std::uint32_t t = table.bend_target[bend];
  const KVector source{table.x[s], table.y[s]};
  const KVector target{table.x[t], table.y[t]};
  const KVector from = force_border_point(source, target, table.node_size[s]);
  const KVector to = force_border_point(target, source, table.node_size[t]);
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  return {2.0 * dx / length, 2.0 * -dy / length};
}

// Moves u and v apart while they lie at exactly the same place (a NaN
// coordinate never counts as the same). Two bend points first try their
// units; when those cancel, are not finite or move nothing, and for every
// other pair, u then v move by a draw in [-0.5, 0.5) per coordinate (four
// draws: u.x, u.y, v.x, v.y). False when a round of draws moves neither
// (coordinates too large for a draw to change them): the two cannot be
// told apart, and the pair then pushes nothing.
bool separate_coincident_particles(ParticleTable& table, std::size_t u, std::size_t v, Lcg48Random& random) {
  while (table.x[u] == table.x[v] && table.y[u] == table.y[v]) {
    const double ux = table.x[u];
    const double uy = table.y[u];
    const double vx = table.x[v];
    const double vy = table.y[v];
    if (table.is_bend(u) && table.is_bend(v)) {
      const KVector a = bend_unit(table, u);
      const KVector b = bend_unit(table, v);
      const double sx = a.x + b.x;
      const double sy = a.y + b.y;
      if (std::isfinite(sx) && std::isfinite(sy)) {
        const double nx = ux + sx;
        const double ny = uy + sy;
        if (nx != ux || ny != uy) {
          table.x[u] = nx;
          table.y[u] = ny;
          continue;
        }
      }
    }
    table.x[u] += random.next_double() - 0.5;
    table.y[u] += random.next_double() - 0.5;
    table.x[v] += random.next_double() - 0.5;
    table.y[v] += random.next_double() - 0.5;
    if (table.x[u] == ux && table.y[u] == uy && table.x[v] == vx && table.y[v] == vy) return false;
  }
  return true;
}

// The connection counts of node v by node index, filled for one forcee and
// cleared after it.
void fill_connection_row(const ForceAdjacency& adjacency, std::uint32_t index, std::vector<std::int32_t>& row,
                         bool clear) {
  for (std::uint32_t k = adjacency.offsets[index]; k < adjacency.offsets[index + 1]; ++k) {
    row[adjacency.neighbours[k]] = clear ? 0 : adjacency.counts[k];
  }
}

template <typename Model>
void iterate_force_model(Model& model, ForceElements& elements, ForceGraph& component, Lcg48Random& random,
                         double bound) {
  ParticleTable table = particle_table(elements, component);
  std::vector<std::int32_t> row(table.nodes, 0);
  std::vector<KVector> moves(table.total);
  for (std::int64_t iteration = 0; model.should_continue(iteration); ++iteration) {
    for (const ForceId edge : component.edges) {
      for (const ForceId label : elements.edges[edge].labels) place_force_label(elements, label);
      spread_bendpoints(elements, edge);
    }
    model.cool_down();
    gather_positions(elements, component, table);

    for (std::size_t v = 0; v < table.total; ++v) {
      const bool node_v = table.is_node(v);
      const bool bend_v = table.is_bend(v);
      if (node_v) fill_connection_row(component.adjacency, table.node_index[v], row, false);
      double sum_x = 0.0;
      double sum_y = 0.0;
      for (std::size_t u = 0; u < table.total; ++u) {
        if (u == v) continue;
        if (table.x[u] == table.x[v] && table.y[u] == table.y[v] &&
            !separate_coincident_particles(table, u, v, random)) {
          continue;
        }
        std::int32_t connection = 0;
        if (node_v && table.is_node(u)) {
          connection = row[table.node_index[u]];
        } else if (bend_v && table.is_bend(u)) {
          const ForceId edge = table.bend_edge[v - table.nodes - table.labels];
          if (table.bend_edge[u - table.nodes - table.labels] == edge) connection = elements.edges[edge].priority;
        }
        const double dx = table.x[v] - table.x[u];
        const double dy = table.y[v] - table.y[u];
        const double length = std::sqrt(dx * dx + dy * dy);
        double dist = (length - table.diagonal[u] * 0.5) - table.diagonal[v] * 0.5;
        if (!(dist > 0.0)) dist = 0.0;
        const double factor = model.scale(length, dist, connection, table.priority[u]);
        sum_x += dx * factor;
        sum_y += dy * factor;
      }
      if (node_v) fill_connection_row(component.adjacency, table.node_index[v], row, true);
      moves[v] = {sum_x, sum_y};
    }

    for (std::size_t v = 0; v < table.total; ++v) {
      // A move that is not a number (options such as a node spacing of 0
      // can make one) would spread to every particle through the next
      // iteration's pairs: the particle stays where it is on that axis.
      double mx = std::isnan(moves[v].x) ? 0.0 : moves[v].x;
      double my = std::isnan(moves[v].y) ? 0.0 : moves[v].y;
      if (mx > bound) {
        mx = bound;
      } else if (mx < -bound) {
        mx = -bound;
      }
      if (my > bound) {
        my = bound;
      } else if (my < -bound) {
        my = -bound;
      }
      table.x[v] += mx;
      table.y[v] += my;
    }
    scatter_positions(table, component, elements);
  }
}

}  // namespace

void EadesModel::init(const ForceElements&, const ForceGraph& component) {
  iteration_count = component.properties.get(op::force_iterations);
  spring_length = component.properties.get(op::spacing_node_node_force);
  repulsion_factor = component.properties.get(op::force_repulsion);
}

double EadesModel::scale(double length, double dist, std::int32_t connection, std::int32_t priority) const {
  double force = 0.0;
  if (connection > 0) {
    const double a = dist > 0.0 ? std::log(dist / spring_length) : -100.0;
    force = -a * static_cast<double>(connection);
  } else {
    const double r = dist > 0.0 ? repulsion_factor / (dist * dist) : repulsion_factor * 100.0;
    force = r * static_cast<double>(priority);
  }
  return force / length;
}

void FruchtermanReingoldModel::init(const ForceElements& elements, const ForceGraph& component) {
  temperature = component.properties.get(op::force_temperature);
  cooling_step = temperature / static_cast<double>(component.properties.get(op::force_iterations));
  double widths = 0.0;
  double heights = 0.0;
  for (const ForceId id : component.nodes) {
    widths += elements.nodes[id].size.x;
    heights += elements.nodes[id].size.y;
  }
  const double area = widths * heights;
  const double spacing = component.properties.get(op::spacing_node_node_force);
  optimal_distance = std::sqrt(area / static_cast<double>(2 * component.nodes.size())) * (spacing * 0.01);
}

double FruchtermanReingoldModel::scale(double length, double dist, std::int32_t connection,
                                       std::int32_t priority) const {
  const double k = optimal_distance;
  const double repulsion = (dist > 0.0 ? k * k / dist : k * k * 100.0) * static_cast<double>(priority);
  const double force =
      connection > 0 ? repulsion - static_cast<double>(connection) * (dist * dist / k) : repulsion;
  return force * temperature / length;
}

ForceModel make_force_model(ForceModelStrategy strategy) {
  if (strategy == ForceModelStrategy::EADES) return EadesModel{};
  return FruchtermanReingoldModel{};
}

Lcg48Random force_random(std::int32_t seed) {
  if (seed != 0) return Lcg48Random(static_cast<std::int64_t>(seed));
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return Lcg48Random(nanoseconds < 0 ? 0 : nanoseconds);
}

double force_displacement_bound(std::size_t nodes, std::size_t edges) {
  const auto bound = static_cast<double>(16 * nodes + edges);
  return bound > 256.0 ? bound : 256.0;
}

void run_force_iterations(ForceModel& model, ForceElements& elements, ForceGraph& component, Lcg48Random& random) {
  build_adjacency(elements, component);
  const double n = static_cast<double>(component.nodes.size());
  if (!component.properties.get(op::interactive)) {
    for (const ForceId id : component.nodes) {
      const double x = random.next_double() * n;
      const double y = random.next_double() * n;
      elements.nodes[id].position = {x, y};
    }
  }
  const double bound = force_displacement_bound(component.nodes.size(), component.edges.size());
  for (const ForceId edge : component.edges) {
    const std::int32_t count = elements.edges[edge].properties.get(op::force_repulsive_power);
    if (count <= 0) continue;
    for (std::int32_t i = 0; i < count; ++i) {
      const auto bend = static_cast<ForceId>(elements.bend_points.size());
      elements.bend_points.push_back(ForceBendpoint{{0.0, 0.0}, edge});
      elements.edges[edge].bend_points.push_back(bend);
      component.bend_points.push_back(bend);
    }
    spread_bendpoints(elements, edge);
  }
  std::visit(
      [&](auto& concrete) {
        concrete.init(elements, component);
        iterate_force_model(concrete, elements, component, random, bound);
      },
      model);
}

}  // namespace velmar::lyrix
