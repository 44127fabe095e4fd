// The diagram occurrence query on the fixture views over the Vehicle and
// Geometry Examples and on small models written for one rule each.

#include <gtest/gtest.h>

#include <iostream>

#include "diagram_dump.hpp"
#include "diagram_fixture.hpp"

namespace velmar::sysml_resolution::testing {
namespace {

using namespace sysml_query;

TEST(DiagramFixtures, Explore) {
  const auto p = fixture_publication();
  ASSERT_TRUE(p);
  const DiagramViewCatalogue catalogue = publication_diagram_views(*p);
  ASSERT_FALSE(catalogue.failure);
  for (const auto& entry : catalogue.views) {
    std::cout << "== " << publication_element_qualified_name(*p, entry.view).value_or("?") << " "
              << diagram_view_kind_label(entry.kind) << "\n";
    DiagramOccurrenceQuery query;
    query.view = entry.view;
    const auto answer = publication_diagram_occurrences(*p, query);
    if (answer.failure) {
      std::cout << "failure " << static_cast<int>(answer.failure->kind) << " " << answer.failure->actual << " "
                << answer.failure->message << "\n";
      continue;
    }
    std::cout << dump_projection(*p, *answer.projection);
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::testing
