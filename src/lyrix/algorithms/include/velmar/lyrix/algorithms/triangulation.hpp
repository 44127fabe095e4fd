#pragma once

// Delaunay triangulation of a point list (Bowyer-Watson from a super
// triangle around the points). Triangles and edges live in `JavaHashSet`s,
// so which triangle is met first, and with it the result in degenerate
// cases, follows that set's order. Every point is tested against every
// triangle, so the work grows with the square of the point count.

#include <cstdint>
#include <vector>

#include "velmar/lyrix/algorithms/java_hash_set.hpp"

namespace velmar::lyrix {

// Three vertices and the centre of their circumcircle, computed once when
// the triangle is made. A triangle matches a stored one when each of its
// vertices equals one of the stored triangle's; the centre takes part in
// neither the hash nor the match.
struct DelaunayTriangle {
  KVector a;
  KVector b;
  KVector c;
  KVector circumcentre;

  static DelaunayTriangle through(KVector a, KVector b, KVector c);

  std::uint32_t hash() const { return point_hash(a) + point_hash(b) + point_hash(c); }
  bool has_vertex(KVector point) const {
    return same_point(point, a) || same_point(point, b) || same_point(point, c);
  }
  bool matches(const DelaunayTriangle& stored) const {
    return stored.has_vertex(a) && stored.has_vertex(b) && stored.has_vertex(c);
  }
};

struct DelaunayResult {
  // The triangles left at the end, those on the super triangle included.
  JavaHashSet<DelaunayTriangle> triangles;
  // The super triangle's corners are its vertices.
  DelaunayTriangle super_triangle;
};

// The triangle set after every point is inserted.
DelaunayResult delaunay_triangles(const std::vector<KVector>& points);

// The Delaunay edges, each once with the orientation of its first
// insertion, without those that touch a corner of the super triangle. A
// single point gives none.
JavaHashSet<PointPair> delaunay_triangulation(const std::vector<KVector>& points);

// Copies of the pairs with an end point equal to a corner of the triangle,
// in the set's order (each pair once).
std::vector<PointPair> triangulation_edges_touching(const JavaHashSet<PointPair>& edges,
                                                    const DelaunayTriangle& corners);

}  // namespace velmar::lyrix
