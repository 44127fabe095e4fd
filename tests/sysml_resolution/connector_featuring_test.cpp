// Implied featuring types of package-level connectors: the candidates, the
// relation of two types in the type index, and the derived featuring types.

#include <gtest/gtest.h>

#include "publication_test_support.hpp"
#include "resolve/connector_featuring.hpp"
#include "resolve/type_index.hpp"

namespace velmar::sysml_resolution::index {
namespace {

using lower::ElementKind;
using lower::ReferenceKind;
using testing::TinyModel;

// Runs connector featuring over tiny hand-made models. add_types lays down types and the features
// they feature, a test adds connectors and their end links, and the frozen model with its
// resolution goes into the type index, from which featuring types are derived. Where one end's
// type specialises the other's, the narrower one is expected; two types that are merely related
// give nothing. The links are put into the frozen model's tables before the index is built.
struct ConnectorModel {
  TinyModel m;
  ElementIdx pkg, part_def, t, u, v, w, z, f, g, h, k;
};

// T and U :> T feature f and g; V and W both redefine Z and feature h and k.
void add_types(ConnectorModel& c) {
  TinyModel& m = c.m;
  c.pkg = m.element(std::nullopt, "Pkg");
  c.part_def = m.element(c.pkg, "Holder", ElementKind::PartDef);
  c.t = m.element(c.pkg, "T", ElementKind::PartDef);
  c.u = m.element(c.pkg, "U", ElementKind::PartDef);
  c.z = m.element(c.pkg, "z", ElementKind::Part);
  c.v = m.element(c.pkg, "v", ElementKind::Part);
  c.w = m.element(c.pkg, "w", ElementKind::Part);
  c.f = m.element(c.pkg, "f", ElementKind::Part);
  c.g = m.element(c.pkg, "g", ElementKind::Part);
  c.h = m.element(c.pkg, "h", ElementKind::Part);
  c.k = m.element(c.pkg, "k", ElementKind::Part);
  m.reference(c.u, ReferenceKind::Specialization, c.t);
  m.reference(c.v, ReferenceKind::Redefinition, c.z);
  m.reference(c.w, ReferenceKind::Redefinition, c.z);
  // These featurings are implied relationships, not reference rows, so they reach the passes
  // through resolution_with_implied(). The spelled-out std::pair fixes the list's element type for
  // the braced entries after it.
  for (const auto& [feature, type] : {std::pair{c.f, c.t}, {c.g, c.u}, {c.h, c.v}, {c.k, c.w}}) {
    m.implied().push_back({ReferenceKind::TypeFeaturing, feature, type});
  }
}

TEST(ConnectorFeaturing, CandidatesRelationsAndDerivedTypes) {
  ConnectorModel c;
  add_types(c);
  TinyModel& m = c.m;
  // Connectors with two ends given by references.
  struct Connector {
    ElementIdx element;
    std::vector<std::optional<ElementIdx>> ends;
  };
  std::vector<Connector> connectors;
  const auto connector = [&](std::optional<ElementIdx> owner, ElementKind kind,
                             std::vector<std::optional<ElementIdx>> ends) {
    const ElementIdx e = m.element(owner, "", kind);
    connectors.push_back({e, std::move(ends)});
    return e;
  };
  const ElementIdx narrowed = connector(c.pkg, ElementKind::Connection, {c.f, c.g});  // T narrowed to U
  const ElementIdx direct = connector(c.pkg, ElementKind::Bind, {c.f, c.t});           // T features f
  const ElementIdx shared = connector(c.pkg, ElementKind::Connection, {c.h, c.k});     // V and W share z
  // The empty end still gets a reference and a link below, so this connector has two ends, one
  // without a target.
  const ElementIdx open = connector(c.pkg, ElementKind::Connection, {c.f, std::nullopt});
  const ElementIdx nested = connector(c.part_def, ElementKind::Connection, {c.f, c.g});
  // No owner at all counts as package level too; the ends stand in the opposite order from
  // narrowed.
  const ElementIdx root = connector(std::nullopt, ElementKind::KermlConnector, {c.g, c.f});
  const ElementIdx stated = connector(c.pkg, ElementKind::Interface, {c.f, c.g});
  m.reference(stated, ReferenceKind::TypeFeaturing, c.t);
  std::vector<lower::OwnershipLink> links;
  for (const Connector& conn : connectors) {
    for (const auto& end : conn.ends) {
      const auto reference = m.reference(conn.element, ReferenceKind::ConnectorEnd, end);
      links.push_back({lower::end_kind::kReference, reference, 0, conn.element});
    }
  }
  auto model = m.freeze();
  model.tables.ownership_links = links;
  const auto results = m.resolution_with_implied();
  auto types = build_type_index(model, results);
  ASSERT_TRUE(types.ok());

  auto candidates = collect_featuring_candidates(model);
  ASSERT_TRUE(candidates.ok());
  // open is a candidate, as an end without a target does not exclude it. nested is owned by a part
  // definition and stated has its own featuring, so both are left out.
  EXPECT_EQ(candidates.value(), (std::vector<ElementIdx>{narrowed, direct, shared, open, root}));
  (void)nested;

  EXPECT_EQ(type_relation(types.value(), c.u, c.t), 1);
  EXPECT_EQ(type_relation(types.value(), c.t, c.t), 1);
  EXPECT_EQ(type_relation(types.value(), c.t, c.u), 0);
  // 2 stands for two types that redefine a common feature without either specialising the other. 1
  // means equal or specialising; 0 is given for a general against its special type and for an
  // index past the table.
  EXPECT_EQ(type_relation(types.value(), c.v, c.w), 2);
  EXPECT_EQ(type_relation(types.value(), 10000, c.t), 0);

  auto derived = imply_indexed_type_featuring(model, results, types.value(), candidates.value());
  ASSERT_TRUE(derived.ok());
  // narrowed has T from f and U from g, and U wins because it specialises T; root gives the same
  // from the reversed ends. shared (relation 2) and open yield no entry.
  EXPECT_EQ(derived.value(), (std::vector<resolve::ImpliedRelationship>{
                                 {ReferenceKind::TypeFeaturing, narrowed, c.u},
                                 {ReferenceKind::TypeFeaturing, direct, c.t},
                                 {ReferenceKind::TypeFeaturing, root, c.u},
                             }));
}

TEST(ConnectorFeaturing, EndFeaturesUseTheirFirstEndReference) {
  ConnectorModel c;
  add_types(c);
  TinyModel& m = c.m;
  const ElementIdx conn = m.element(c.pkg, "", ElementKind::Connection);
  const ElementIdx first = m.element(conn, "a", ElementKind::Part);
  const ElementIdx second = m.element(conn, "b", ElementKind::Part);
  const ElementIdx bare = m.element(conn, "c", ElementKind::Part);
  // Added before the subsetting, so the end reference is not the first row of this end and has to
  // be picked by its kind.
  m.reference(first, ReferenceKind::FeatureTyping, c.t);
  m.reference(first, ReferenceKind::ReferenceSubsetting, c.f);
  m.reference(second, ReferenceKind::ReferenceSubsetting, c.g);
  auto model = m.freeze();
  // The end without an end reference is passed over.
  model.tables.ownership_links = {{lower::end_kind::kElement, first, 0, conn},
                                  {lower::end_kind::kElement, bare, 0, conn},
                                  {lower::end_kind::kElement, second, 0, conn}};
  const auto results = m.resolution_with_implied();
  auto types = build_type_index(model, results);
  ASSERT_TRUE(types.ok());
  auto derived = derive_connector_featuring_types(model, results, types.value(), {conn});
  ASSERT_TRUE(derived.ok());
  EXPECT_EQ(derived.value(), (std::vector<resolve::ImpliedRelationship>{{ReferenceKind::TypeFeaturing, conn, c.u}}));
  // Read as the rows after a frozen layer (the layer's references held by
  // its elements), the ends are the same: the later ends' references are
  // found among the later references, a layer end's among all of them.
  const auto layer_rows = static_cast<std::uint32_t>(model.tables.references.size());
  // Each pair counts frozen elements and references. The 3 are the rows of add_types; 5 adds the
  // two rows of the first end, so that boundary falls between the ends.
  const std::vector<std::pair<const char*, FrozenLayerCounts>> layers = {
      {"the types frozen", {conn, 3}},
      {"the first end frozen", {second, 5}},
      {"every row frozen", {bare + 1, layer_rows}},
  };
  for (const auto& [what, layer] : layers) {
    SCOPED_TRACE(what);
    auto over_layer = derive_connector_featuring_types(model, results, types.value(), {conn}, layer);
    ASSERT_TRUE(over_layer.ok());
    EXPECT_EQ(over_layer.value(), derived.value());
  }
}

TEST(ConnectorFeaturing, AnOwnerOutsideTheTableIsABrokenModel) {
  TinyModel m;
  const ElementIdx conn = m.element(std::nullopt, "", ElementKind::Connection);
  auto model = m.freeze();
  // The model has one element, so owner 99 names no row. It is changed after the freeze, which
  // leaves the check to package_level_connectors.
  model.tables.elements.edit(conn).owner = 99;
  EXPECT_EQ(package_level_connectors(model).error(), StorageError::invalid());
}

}  // namespace
}  // namespace velmar::sysml_resolution::index
