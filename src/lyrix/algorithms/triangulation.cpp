/*
 * Builds a Delaunay triangulation by adding points one at a time to a triangle that surrounds
 * them. Each point removes the triangles whose circumcircle holds it and is joined to the rim of
 * the hole they leave. The triangle result still includes the surrounding triangle's corners; the
 * edge result is derived from it by dropping the edges that touch those corners.
 */
#include "velmar/lyrix/algorithms/triangulation.hpp"

#include <cmath>
#include <limits>

namespace velmar::lyrix {

namespace {

double point_distance(KVector from, KVector to) {
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Whether the entry at `index` of the bad list is the only one with both
// ends of the side among its vertices.
bool side_shared_by_other(const std::vector<DelaunayTriangle>& bad, std::size_t index, KVector from, KVector to) {
  for (std::size_t other = 0; other < bad.size(); ++other) {
    if (other != index && bad[other].has_vertex(from) && bad[other].has_vertex(to)) return true;
  }
  return false;
}

}  // namespace

DelaunayTriangle DelaunayTriangle::through(KVector a, KVector b, KVector c) {
  // The centre relative to a, over twice the cross product of the two
  // sides leaving a.
  const double bx = b.x - a.x;
  const double by = b.y - a.y;
  const double cx = c.x - a.x;
  const double cy = c.y - a.y;
  // The sign depends on the winding of the corners but cancels against the numerators. For a
  // (0,0), b (4,0), c (0,2) the divisor is 16 and the centre (2,1).
  const double divisor = 2.0 * (bx * cy - by * cx);
  const double b_square = bx * bx + by * by;
  const double c_square = cx * cx + cy * cy;
  const KVector centre{a.x + (cy * b_square - by * c_square) / divisor,
                       a.y + (bx * c_square - cx * b_square) / divisor};
  return DelaunayTriangle{a, b, c, centre};
}

DelaunayResult delaunay_triangles(const std::vector<KVector>& points) {
  // Opposite infinities let the first finite point set all four bounds.
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  for (const KVector& point : points) {
    if (point.x < min_x) min_x = point.x;
    if (point.y < min_y) min_y = point.y;
    if (point.x > max_x) max_x = point.x;
    if (point.y > max_y) max_y = point.y;
  }
  const double width = max_x - min_x;
  const double height = max_y - min_y;
  // The corners are pushed out by the size of the point set plus a margin, so that every point
  // falls inside. Points filling the square from 0 to 100 give (-50,-150), (-50,250) and (200,50).
  const KVector sa{min_x - 50.0, min_y - width - 50.0};
  const KVector sb{min_x - 50.0, max_y + width + 50.0};
  const KVector sc{max_x + height / 2.0 + 50.0, min_y + height / 2.0};

  DelaunayResult result{{}, DelaunayTriangle::through(sa, sb, sc)};
  JavaHashSet<DelaunayTriangle>& triangles = result.triangles;
  triangles.insert(result.super_triangle);

  std::vector<DelaunayTriangle> bad;
  struct Side {
    KVector from;
    KVector to;
  };
  std::vector<Side> boundary;
  for (const KVector& point : points) {
    bad.clear();
    for (const DelaunayTriangle& triangle : triangles) {
      const double d = point_distance(triangle.circumcentre, point);
      const double r = point_distance(triangle.circumcentre, triangle.a);
      // The point has to be inside the circle by more than 0.0001. The fourth corner of a square
      // lies on the circle of the other three, so a triangle of those three is kept despite
      // rounding.
      if (d < r && std::abs(d - r) > 0.0001) bad.push_back(triangle);
    }
    boundary.clear();
    // A side found in two bad triangles is interior to the hole and must vanish; a side found in
    // one is part of the rim. Two bad triangles with a common side leave four of their six sides.
    for (std::size_t i = 0; i < bad.size(); ++i) {
      const DelaunayTriangle& triangle = bad[i];
      const Side sides[3] = {{triangle.a, triangle.b}, {triangle.b, triangle.c}, {triangle.c, triangle.a}};
      for (const Side& side : sides) {
        if (!side_shared_by_other(bad, i, side.from, side.to)) boundary.push_back(side);
      }
    }
    // The set is changed only now that the loop over it has ended. Both lists hold copies, so
    // removing triangles does not disturb the sides still to be joined.
    for (const DelaunayTriangle& triangle : bad) triangles.remove(triangle);
    for (const Side& side : boundary) triangles.insert(DelaunayTriangle::through(point, side.from, side.to));
  }
  return result;
}

JavaHashSet<PointPair> delaunay_triangulation(const std::vector<KVector>& points) {
  const DelaunayResult result = delaunay_triangles(points);
  JavaHashSet<PointPair> edges;
  for (const DelaunayTriangle& triangle : result.triangles) {
    edges.insert(PointPair{triangle.a, triangle.b});
    edges.insert(PointPair{triangle.b, triangle.c});
    edges.insert(PointPair{triangle.c, triangle.a});
  }
  // The edges to drop are gathered in a vector first, so the set is not modified while it is being
  // walked.
  for (const PointPair& pair : triangulation_edges_touching(edges, result.super_triangle)) edges.remove(pair);
  return edges;
}

std::vector<PointPair> triangulation_edges_touching(const JavaHashSet<PointPair>& edges,
                                                    const DelaunayTriangle& corners) {
  std::vector<PointPair> touching;
  for (const PointPair& pair : edges) {
    // One matching end is enough, which covers both the sides of the corner triangle and the edges
    // linking a corner to an input point.
    if (corners.has_vertex(pair.a) || corners.has_vertex(pair.b)) touching.push_back(pair);
  }
  return touching;
}

}  // namespace velmar::lyrix
