#include "publication_index/contextual_types.hpp"

#include "publication_index/expression_typing.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {

// The typing context a build's own typing makes over the same tables: the
// library anchors the type tables keep, and the analysis context over the
// typed index.
struct ContextualEntryTypes::State {
  explicit State(const PublicationIndex& index)
      :  // Typing takes the expressions through a mutable reference for the
         // build's in-place pass; reading an entry's type changes nothing.
        context{index.model,      index.type_index,  index.type_tables.anchors,
                index.resolution, index.member_rows, const_cast<ResolvedExpressionIndex&>(index.resolved_expressions)},
        typing(context) {}
  AnalysisContext context;
  ExpressionTypingContext typing;
};

ContextualEntryTypes::ContextualEntryTypes(const PublicationIndex& index) : index_(index) {}

ContextualEntryTypes::~ContextualEntryTypes() = default;

std::optional<ExpressionType> ContextualEntryTypes::type_of(ContextualMap::Key key) {
  const ContextualMap& map = index_.contextual_map();
  const ContextualExpression* entry = map.find(key);
  if (entry == nullptr || entry->outcome != ContextualExpression::Outcome::Expression) return std::nullopt;
  // An entry read in place from the library's map is the library's own,
  // and types as the library's build would have typed it.
  if (index_.library && map.in_base(key)) {
    if (!library_) library_ = std::make_unique<ContextualEntryTypes>(*index_.library);
    return library_->type_of(key);
  }
  if (!state_) state_ = std::make_unique<State>(index_);
  return type_contextual_entry(state_->typing, key, *entry);
}

}  // namespace velmar::sysml_resolution::index
