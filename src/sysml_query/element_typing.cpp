#include "velmar/sysml_query/element_typing.hpp"

#include <set>
#include <string_view>

#include "velmar/sysml_query/generator_queries.hpp"

namespace velmar::sysml_query {
namespace {

constexpr std::string_view kTyping = "featureTyping";

bool follows_to_feature(std::string_view role) {
  return role == "subsetting" || role == "referenceSubsetting" || role == "crossSubsetting" ||
         role == "redefinition";
}

bool written(const DetailRelationshipReference& reference) { return reference.provenance == 0; }

// The export's outcome over the written typings (reference states: 0
// resolved, 1 ambiguous, 2 unresolved, 3 unsupported).
std::uint8_t typing_outcome(const std::vector<DetailRelationshipReference>& references) {
  bool any = false;
  bool resolved = false;
  bool ambiguous = false;
  bool unresolved = false;
  bool unsupported = false;
  for (const DetailRelationshipReference& reference : references) {
    if (!written(reference) || reference.role != kTyping) continue;
    any = true;
    switch (reference.state) {
      case 0: resolved = true; break;
      case 1: ambiguous = true; break;
      case 2: unresolved = true; break;
      default: unsupported = true; break;
    }
  }
  if (!any) return 0;
  if (resolved) return ambiguous || unresolved || unsupported ? 2 : 1;
  if (ambiguous) return 4;
  if (unresolved) return 3;
  return 5;
}

// A chain of subsettings longer than this is not followed further (the
// model's own chains are a few features deep; a cycle ends at the visited set).
constexpr std::size_t kMostFeatures = 256;

}  // namespace

ElementTyping publication_element_typing(const SemanticPublication& publication, std::uint32_t ordinal) {
  ElementTyping out;
  const std::vector<DetailRelationshipReference> own = publication_element_relationship_references(publication, ordinal);
  out.resolution = typing_outcome(own);
  std::set<std::uint32_t> listed;
  for (const DetailRelationshipReference& reference : own) {
    if (reference.role == kTyping && reference.state == 0) listed.insert(reference.target);
  }
  // Breadth first over the subsetted and redefined features: the nearest
  // feature that declares a type names it.
  std::set<std::uint32_t> visited{ordinal};
  std::vector<std::uint32_t> queue;
  const auto push_features = [&](const std::vector<DetailRelationshipReference>& references) {
    for (const DetailRelationshipReference& reference : references) {
      // Written ones only: the implied subsetting of every usage (of
      // `Parts::parts`, ...) would name the library's base types everywhere.
      if (!written(reference) || reference.state != 0 || reference.target == 0 || !follows_to_feature(reference.role)) {
        continue;
      }
      if (visited.insert(reference.target).second) queue.push_back(reference.target);
    }
  };
  push_features(own);
  for (std::size_t next = 0; next < queue.size() && next < kMostFeatures; ++next) {
    const std::uint32_t feature = queue[next];
    const auto references = publication_element_relationship_references(publication, feature);
    for (const DetailRelationshipReference& reference : references) {
      if (!written(reference) || reference.role != kTyping || reference.state != 0 || reference.target == 0) continue;
      if (listed.insert(reference.target).second) out.inherited.push_back({reference.target, feature});
    }
    push_features(references);
  }
  return out;
}

std::string_view typing_resolution_word(std::uint8_t resolution) noexcept {
  switch (resolution) {
    case 2: return "partial";
    case 3: return "unresolved";
    case 4: return "ambiguous";
    case 5: return "unsupported";
    default: return {};
  }
}

}  // namespace velmar::sysml_query
