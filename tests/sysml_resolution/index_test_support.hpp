#pragma once

// Fixtures of the index and evaluation tests: texts lowered and joined into
// one frozen build model, with lookups of elements by name and of the
// expressions lowering kept.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fold/fold.hpp"
#include "lower/document.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::testing {

/// One source of a fixture build: its text, dialect and source kind (0 a
/// workspace document, 1 the standard library).
struct FixtureSource {
  std::string text;
  sysml_parser::Dialect dialect = sysml_parser::Dialect::SysML;
  std::uint8_t source_kind = 0;
};

/// Texts lowered one by one and joined as documents 0, 1, ... of a build.
struct FixtureBuild {
  std::vector<lower::SharedParsedSource> sources;
  lower::FinishedModel finished;

  [[nodiscard]] const lower::FrozenLoweredModel& model() const { return finished.model; }
  [[nodiscard]] evaluate::ParsedDocuments documents() const { return sources; }

  /// The first element named `name` (whatever its owner).
  [[nodiscard]] lower::ElementIdx element(std::string_view name) const {
    const auto id = model().texts.find(name);
    const auto& elements = model().tables.elements;
    for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
      if (id && elements[e].name_state == lower::NameState::Interned && elements[e].name == *id) return e;
    }
    ADD_FAILURE() << "no element named " << name;
    return UINT32_MAX;
  }
  /// The kept expressions of the value of the element named `name`.
  [[nodiscard]] std::vector<const lower::LoweredExpression*> value_expressions(std::string_view name) const {
    const lower::ElementIdx feature = element(name);
    std::vector<const lower::LoweredExpression*> found;
    for (const lower::FeatureValueRow& v : model().tables.feature_values) {
      if (v.feature != feature) continue;
      for (const lower::LoweredExpression& e : model().tables.retained_expressions) {
        if (e.element == v.expression) found.push_back(&e);
      }
    }
    return found;
  }
  /// The expression element of the first value of the element named `name`.
  [[nodiscard]] lower::ElementIdx value_element(std::string_view name) const {
    const lower::ElementIdx feature = element(name);
    for (const lower::FeatureValueRow& v : model().tables.feature_values) {
      if (v.feature == feature) return v.expression;
    }
    ADD_FAILURE() << "no value of " << name;
    return UINT32_MAX;
  }
};

inline FixtureBuild build_fixture(const std::vector<FixtureSource>& texts) {
  FixtureBuild build;
  lower::LoweredModel joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto source = syntax::ParsedSource::parse(texts[i].text, texts[i].dialect);
    EXPECT_TRUE(source->output().diagnostics.empty()) << texts[i].text;
    auto lowered = lower::parse_and_lower_document(source, source->dialect_byte());
    EXPECT_TRUE(lowered.ok()) << texts[i].text;
    const auto index = lower::insert_document_row(joined, "file:///" + std::to_string(i) + ".sysml",
                                                  texts[i].source_kind, source->dialect_byte(),
                                                  lower::empty_text_digest(), source, {});
    EXPECT_TRUE(index.ok());
    EXPECT_TRUE(lower::join_lowered_document(joined, index.value(), lowered.value()).ok());
    build.sources.push_back(std::move(source));
  }
  build.finished = lower::lower_finish(std::move(joined));
  return build;
}

inline FixtureBuild build_fixture(std::string text, std::uint8_t source_kind = 0) {
  return build_fixture({FixtureSource{std::move(text), sysml_parser::Dialect::SysML, source_kind}});
}

}  // namespace velmar::sysml_resolution::testing

#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "resolve/results.hpp"
#include "resolution_stand_in.hpp"

namespace velmar::sysml_resolution::testing {

/// A range table with n rows from per-row value lists (rows not listed are
/// empty); values are kept in the order given.
template <class V>
index::RangeTable<V> range_table(std::uint32_t n, const std::vector<std::pair<std::uint32_t, std::vector<V>>>& rows) {
  index::RangeTable<V> table;
  table.rows.resize(n);
  for (std::uint32_t r = 0; r < n; ++r) {
    table.rows[r].start = static_cast<std::uint32_t>(table.values.size());
    for (const auto& [row, values] : rows) {
      if (row == r) table.values.insert(table.values.end(), values.begin(), values.end());
    }
    table.rows[r].end = static_cast<std::uint32_t>(table.values.size());
  }
  return table;
}

/// Resolves every reference of a fixture by the last segment of its path:
/// to the single element of that name, else leaves it unresolved.
inline resolve::ResolutionResults resolve_by_last_name(const FixtureBuild& build) {
  return resolve_model_by_last_name(build.model());
}

}  // namespace velmar::sysml_resolution::testing
