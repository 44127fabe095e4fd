#include <algorithm>
#include <span>
#include <vector>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "lower/limits.hpp"
#include "lower/join.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

// Translates the index fields of a stored document's rows into the build's
// tables. The first failure is latched; rows are checked after each append.
class JoinTranslator {
 public:
  JoinTranslator(std::uint64_t element_base, std::uint64_t reference_base, std::size_t local_elements,
                 std::size_t local_references, const std::vector<TextId>& names, const std::vector<PathId>& paths,
                 DocumentIdx document)
      : element_base_(element_base),
        reference_base_(reference_base),
        local_elements_(local_elements),
        local_references_(local_references),
        names_(names),
        paths_(paths),
        document_(document) {}

  /// Local element indexes past the document's own rows name `rows`, in
  /// order (the rows of a continued document it names outside its own).
  void name_outside(std::span<const ElementIdx> rows) { outside_ = rows; }

  ElementIdx element(std::uint32_t local) {
    if (local >= local_elements_ && local - local_elements_ < outside_.size()) return outside_[local - local_elements_];
    return shift(local, local_elements_, element_base_);
  }
  ReferenceIdx reference(std::uint32_t local) { return shift(local, local_references_, reference_base_); }
  std::optional<ElementIdx> element(const std::optional<ElementIdx>& local) {
    return local ? std::optional<ElementIdx>(element(*local)) : std::nullopt;
  }
  std::optional<ReferenceIdx> reference(const std::optional<ReferenceIdx>& local) {
    return local ? std::optional<ReferenceIdx>(reference(*local)) : std::nullopt;
  }
  TextId name(TextId local) {
    if (local < names_.size()) return names_[local];
    fail(LoweringError::InvalidIdentity);
    return 0;
  }
  std::optional<TextId> name(const std::optional<TextId>& local) {
    return local ? std::optional<TextId>(name(*local)) : std::nullopt;
  }
  PathId path(PathId local) {
    if (local < paths_.size()) return paths_[local];
    fail(LoweringError::InvalidIdentity);
    return 0;
  }
  [[nodiscard]] DocumentIdx document() const noexcept { return document_; }
  void fail(LoweringError error) {
    if (!error_) error_ = error;
  }
  [[nodiscard]] Status status() const noexcept { return error_ ? Status(*error_) : Status::success(); }

 private:
  std::uint32_t shift(std::uint32_t local, std::size_t local_count, std::uint64_t base) {
    if (local >= local_count) {
      fail(LoweringError::InvalidIdentity);
      return 0;
    }
    const std::uint64_t value = base + local;
    if (value > limits::kCounterMax) {
      fail(LoweringError::Capacity);
      return 0;
    }
    return static_cast<std::uint32_t>(value);
  }

  std::uint64_t element_base_;
  std::uint64_t reference_base_;
  std::size_t local_elements_;
  std::size_t local_references_;
  const std::vector<TextId>& names_;
  const std::vector<PathId>& paths_;
  DocumentIdx document_;
  std::span<const ElementIdx> outside_;
  std::optional<LoweringError> error_;
};

// Makes room for `extra` rows, growing geometrically so that joining many
// documents stays linear; `Capacity` past 2^32 rows.
template <class Table>
Status reserve_rows(Table& table, std::size_t extra) {
  const std::size_t needed = table.size() + extra;
  if (needed > limits::kMaxRows) return LoweringError::Capacity;
  if (needed > table.capacity()) table.reserve(std::max(needed, table.capacity() * 2));
  return Status::success();
}

// Appends every row of `from` to `to`, translated by `translate`.
template <class T, class Translate>
Status join_table(LayeredRows<T>& to, const LayeredRows<T>& from, JoinTranslator& t, Translate translate) {
  if (Status s = reserve_rows(to, from.size()); !s.ok()) return s;
  if constexpr (std::is_trivially_copyable_v<T>) {
    if (from.base() == nullptr) {
      // Plain rows are copied in one block and translated where they land;
      // the row that fails is taken back out with those after it.
      std::vector<T>& rows = to.edit_own_rows();
      const std::size_t first = rows.size();
      rows.insert(rows.end(), from.own_rows().begin(), from.own_rows().end());
      for (std::size_t i = first; i < rows.size(); ++i) {
        translate(rows[i]);
        if (Status s = t.status(); !s.ok()) {
          rows.resize(i);
          return s;
        }
      }
      return Status::success();
    }
  }
  // Each row is copied straight into its place and translated there (no
  // second copy to move in and free); a row that fails is taken back out.
  for (const T& row : from) {
    translate(to.emplace_back(row));
    if (Status s = t.status(); !s.ok()) {
      to.pop_back();
      return s;
    }
  }
  return Status::success();
}

// The same, taking the rows of a table the join may take: each is
// translated where it is and moved, and the table is released once joined.
// A table with a shared base is only read.
template <class T, class Translate>
Status join_table(LayeredRows<T>& to, LayeredRows<T>& from, JoinTranslator& t, Translate translate) {
  if (from.base() != nullptr) return join_table(to, std::as_const(from), t, translate);
  if (Status s = reserve_rows(to, from.size()); !s.ok()) return s;
  for (T& row : from.edit_own_rows()) {
    translate(row);
    if (Status s = t.status(); !s.ok()) return s;
    to.push_back(std::move(row));
  }
  from.clear();
  from.shrink_to_fit();
  return Status::success();
}

// The fields in the order a failure is latched: the names, the rare links,
// the result feature, the first member.
void translate_detail(ElementDetail& d, JoinTranslator& t) {
  d.short_name = t.name(d.short_name);
  RareDetail* r = d.rare_box.boxed() ? &d.edit_rare() : nullptr;
  if (r != nullptr) {
    r->implied_name = t.name(r->implied_name);
    r->default_source = t.element(r->default_source);
    if (r->then_source.state == 0 || r->then_source.state == 1) {
      r->then_source.element = t.element(r->then_source.element);
    }
    if (r->cross_feature) {
      r->cross_feature = std::make_pair(t.element(r->cross_feature->first), t.element(r->cross_feature->second));
    }
    r->rendered_reference = t.reference(r->rendered_reference);
  }
  d.result_feature = t.element(d.result_feature);
  if (r != nullptr && r->first_member) {
    r->first_member = std::make_pair(t.element(r->first_member->first), t.element(r->first_member->second));
  }
}

void translate_expression(LoweredExpression& e, JoinTranslator& t) {
  e.document = t.document();
  e.element = t.element(e.element);
}

// The element rows and details of `from`: copied from a document that is
// only read (const), taken from one the join may take.
template <class Tables>
Status join_elements(LoweredTables& to, Tables& from, DocumentIdx document, JoinTranslator& t) {
  if (Status s = reserve_rows(to.elements, from.elements.size()); !s.ok()) return s;
  if (Status s = reserve_rows(to.details, from.details.size()); !s.ok()) return s;
  constexpr bool take = !std::is_const_v<Tables>;
  const bool unlayered = from.elements.base() == nullptr && from.details.base() == nullptr;
  const bool in_place = take && unlayered;
  if (!take && unlayered) {
    // A document that is only read: its rows and details are copied in one
    // block each and translated where they land; the element that fails is
    // taken back out with those after it.
    std::vector<ElementRow>& rows = to.elements.edit_own_rows();
    std::vector<ElementDetail>& details = to.details.edit_own_rows();
    const std::size_t first_row = rows.size();
    const std::size_t first_detail = details.size();
    rows.insert(rows.end(), from.elements.own_rows().begin(), from.elements.own_rows().end());
    details.insert(details.end(), from.details.own_rows().begin(), from.details.own_rows().end());
    for (std::size_t i = 0; i < from.elements.size(); ++i) {
      ElementRow& row = rows[first_row + i];
      row.owner = t.element(row.owner);
      row.name = row.name_state == NameState::Interned ? t.name(row.name) : 0;
      row.document = document;
      translate_detail(details[first_detail + i], t);
      if (Status s = t.status(); !s.ok()) {
        rows.resize(first_row + i);
        details.resize(first_detail + i);
        return s;
      }
    }
    return Status::success();
  }
  for (std::size_t i = 0; i < from.elements.size(); ++i) {
    ElementRow row = from.elements[i];
    row.owner = t.element(row.owner);
    row.name = row.name_state == NameState::Interned ? t.name(row.name) : 0;
    row.document = document;
    if constexpr (take) {
      if (in_place) {
        ElementDetail& detail = from.details.edit_own_rows()[i];
        translate_detail(detail, t);
        if (Status s = t.status(); !s.ok()) return s;
        to.elements.push_back(row);
        to.details.push_back(std::move(detail));
        continue;
      }
    }
    translate_detail(to.details.emplace_back(from.details[i]), t);
    if (Status s = t.status(); !s.ok()) {
      to.details.pop_back();
      return s;
    }
    to.elements.push_back(row);
  }
  if constexpr (take) {
    if (in_place) {
      from.elements.clear();
      from.elements.shrink_to_fit();
      from.details.clear();
      from.details.shrink_to_fit();
    }
  }
  return Status::success();
}

// A table of a model joined onto a finished base: base's rows, read in
// place, and room for `total` rows.
template <class T>
void start_from_base(LayeredRows<T>& table, const LayeredRows<T>& from, std::size_t total) {
  table = LayeredRows<T>::over(from);
  table.reserve(total);
}

bool tables_empty(const LoweredTables& tables) {
  bool empty = true;
  for_each_lowered_table([&](const char*, auto member) { empty = empty && (tables.*member).empty(); });
  return empty;
}

// Room in the pools for the texts and paths of `documents`.
void reserve_joined_pools(LoweredModel& model, std::span<const LoweredDocument* const> documents) {
  std::size_t texts = 0;
  std::size_t bytes = 0;
  std::size_t paths = 0;
  std::size_t values = 0;
  for (const LoweredDocument* document : documents) {
    texts += document->texts.size();
    bytes += document->texts.bytes().size();
    paths += document->paths.size();
    values += document->paths.values().size();
  }
  // Names repeat across documents: room for half of them is enough to start.
  model.texts.reserve(texts / 2, bytes / 2);
  model.paths.reserve(paths / 2, values / 2);
}

}  // namespace

void reserve_joined_rows(LoweredModel& model, std::span<const LoweredDocument* const> documents) {
  LoweredTables& to = model.tables;
  for_each_lowered_table([&](const char*, auto member) {
    std::size_t total = (to.*member).size();
    for (const LoweredDocument* document : documents) total += (document->tables.*member).size();
    (to.*member).reserve(total);
  });
  reserve_joined_pools(model, documents);
}

namespace {

// Joins `lowered` under `document`: its rows copied from a const document,
// taken from one the join may take.
template <class Document>
Status join_document(LoweredModel& model, DocumentIdx document, Document& lowered,
                     std::span<const ElementIdx> outside = {}) {
  if (document >= model.documents.size()) return LoweringError::InvalidIdentity;
  if (outside.size() != lowered.outside.size()) return LoweringError::InvalidIdentity;
  auto& from = lowered.tables;
  LoweredTables& to = model.tables;
  if (from.elements.size() != from.details.size()) return LoweringError::InvalidIdentity;

  // 1. Names: every local text, interned into the build's pool. The
  // document's own texts are found there by the hash tags its pool holds
  // (both pools hash alike), so none is hashed again.
  if (lowered.texts.size() > limits::kCounterMax) return LoweringError::Capacity;
  std::vector<TextId> names;
  names.reserve(lowered.texts.size());
  const TextId first_own = lowered.texts.base_size();
  const std::vector<std::uint32_t> tags =
      lowered.texts.hashes_like(model.texts) ? lowered.texts.own_tags() : std::vector<std::uint32_t>();
  for (TextId local = 0; local < lowered.texts.size(); ++local) {
    const auto text = lowered.texts.text(local);
    if (!text) return LoweringError::InvalidIdentity;
    const bool tagged = local >= first_own && local - first_own < tags.size();
    auto id = tagged ? model.texts.intern_tagged(*text, tags[local - first_own]) : model.texts.intern(*text);
    if (!id.ok()) return id.error();
#ifndef NDEBUG
    // In builds with checks, hashing the text finds the id the tag gave.
    if (model.texts.find(*text) != id.value()) {
      throw std::logic_error("join: a text interned by its tag is not where hashing finds it");
    }
#endif
    names.push_back(id.value());
  }
  // 2. Paths, with their segments translated.
  std::vector<PathId> paths;
  paths.reserve(lowered.paths.size());
  std::vector<TextId> segments;
  const std::vector<TextId>& values = lowered.paths.values();
  for (const PathEntry& entry : lowered.paths.entries()) {
    if (entry.length == 0 || static_cast<std::uint64_t>(entry.start) + entry.length > values.size()) {
      return LoweringError::InvalidIdentity;
    }
    segments.clear();
    for (std::uint32_t i = 0; i < entry.length; ++i) {
      const TextId local = values[entry.start + i];
      if (local >= names.size()) return LoweringError::InvalidIdentity;
      segments.push_back(names[local]);
    }
    auto id = model.paths.intern(segments, entry.flag);
    if (!id.ok()) return id.error();
    paths.push_back(id.value());
  }

  // 3. Bases.
  JoinTranslator t(to.elements.size(), to.references.size(), from.elements.size(), from.references.size(), names,
                   paths, document);
  t.name_outside(outside);

  // 4. Tables, in order.
  if (Status s = join_elements(to, from, document, t); !s.ok()) return s;
  Status s = join_table(to.memberships, from.memberships, t, [&](MembershipEntry& r) { r.member = t.element(r.member); });
  if (!s.ok()) return s;
  s = join_table(to.references, from.references, t, [&](ReferenceRow& r) {
    r.operand_text = t.name(r.operand_text);
    if (!r.steps.empty()) {
      for (ReferenceStep& step : r.steps.edit()) {
        step.id = step.kind == StepKind::Element ? t.element(step.id) : t.reference(step.id);
      }
    }
    r.document = document;
    r.element = t.element(r.element);
    r.path = t.path(r.path);
  });
  if (!s.ok()) return s;
  s = join_table(to.reference_pairs, from.reference_pairs, t, [&](ReferencePair& r) {
    r.first = t.reference(r.first);
    r.second = t.reference(r.second);
  });
  if (!s.ok()) return s;
  s = join_table(to.textual_annotations, from.textual_annotations, t, [&](TextualAnnotation& r) {
    r.locale = t.name(r.locale);
    r.language = t.name(r.language);
    r.element = t.element(r.element);
    r.body = t.name(r.body);
  });
  if (!s.ok()) return s;
  s = join_table(to.feature_values, from.feature_values, t, [&](FeatureValueRow& r) {
    r.feature = t.element(r.feature);
    r.expression = t.element(r.expression);
    r.result = t.element(r.result);
  });
  if (!s.ok()) return s;
  s = join_table(to.operand_lists, from.operand_lists, t, [&](OperandList& r) {
    r.expression = t.element(r.expression);
    r.result = t.element(r.result);
  });
  if (!s.ok()) return s;
  s = join_table(to.operand_entries, from.operand_entries, t, [&](OperandEntry& r) {
    r.expression = t.element(r.expression);
    r.operand = t.element(r.operand);
    r.operand_result = t.element(r.operand_result);
  });
  if (!s.ok()) return s;
  const auto pair = [&](ExpressionPair& r) {
    r.expression = t.element(r.expression);
    r.result = t.element(r.result);
  };
  if (s = join_table(to.body_expressions, from.body_expressions, t, pair); !s.ok()) return s;
  s = join_table(to.chain_features, from.chain_features, t, [&](ChainFeatures& r) {
    r.expression = t.element(r.expression);
    r.result = t.element(r.result);
    r.first = t.element(r.first);
    r.second = t.element(r.second);
    r.third = t.element(r.third);
  });
  if (!s.ok()) return s;
  if (s = join_table(to.name_expressions, from.name_expressions, t, pair); !s.ok()) return s;
  s = join_table(to.annotation_links, from.annotation_links, t, [&](AnnotationLink& r) {
    r.annotating = t.element(r.annotating);
    r.annotated = t.element(r.annotated);
  });
  if (!s.ok()) return s;
  s = join_table(to.skipped_members, from.skipped_members, t, [&](SkippedMember& r) { r.document = document; });
  if (!s.ok()) return s;
  s = join_table(to.recovered_member_spans, from.recovered_member_spans, t,
                 [&](RecoveredMemberSpan& r) { r.document = document; });
  if (!s.ok()) return s;
  s = join_table(to.retained_expressions, from.retained_expressions, t,
                 [&](LoweredExpression& r) { translate_expression(r, t); });
  if (!s.ok()) return s;
  s = join_table(to.quantity_units, from.quantity_units, t, [&](QuantityUnit& r) {
    r.element = t.element(r.element);
    r.document = document;
    r.unit_text = t.name(r.unit_text);
  });
  if (!s.ok()) return s;
  s = join_table(to.filter_conditions, from.filter_conditions, t, [&](FilterCondition& r) {
    r.owner = t.element(r.owner);
    r.document = document;
    translate_expression(r.expression, t);
  });
  if (!s.ok()) return s;
  s = join_table(to.invocations, from.invocations, t, [&](InvocationRow& r) {
    r.expression = t.element(r.expression);
    r.document = document;
    r.callee = t.reference(r.callee);
  });
  if (!s.ok()) return s;
  s = join_table(to.expression_checks, from.expression_checks, t,
                 [&](ExpressionCheck& r) { r.element = t.element(r.element); });
  if (!s.ok()) return s;
  s = join_table(to.triggers, from.triggers, t, [&](TriggerRow& r) {
    if (r.form == trigger_form::kReference) r.value = t.reference(r.value);
    r.expression = t.element(r.expression);
  });
  if (!s.ok()) return s;
  s = join_table(to.assignments, from.assignments, t, [&](AssignmentRow& r) {
    r.target = t.reference(r.target);
    r.assign = t.element(r.assign);
    r.parameter = t.element(r.parameter);
    r.feature = t.element(r.feature);
    r.ref = t.element(r.ref);
  });
  if (!s.ok()) return s;
  return join_table(to.ownership_links, from.ownership_links, t, [&](OwnershipLink& r) {
    switch (r.kind) {
      case end_kind::kElement: r.first = t.element(r.first); break;
      case end_kind::kReference: r.first = t.reference(r.first); break;
      case end_kind::kElementAndReference:
        r.first = t.element(r.first);
        r.second = t.reference(r.second);
        break;
      default: t.fail(LoweringError::InvalidIdentity); break;
    }
    r.owner = t.element(r.owner);
  });
}

// Whether `taken` is empty or names, per document, either nothing or that
// document.
bool taken_fits(std::span<const LoweredDocument* const> documents, std::span<LoweredDocument* const> taken) {
  if (taken.empty()) return true;
  if (taken.size() != documents.size()) return false;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (taken[i] != nullptr && taken[i] != documents[i]) return false;
  }
  return true;
}

// Joins the jobs' documents in order, taking those that `taken` names.
// The job of document `continued` may name rows of that document in the
// base past its own (`LoweredDocument::outside`): `continued_first` is
// where that document's rows begin in the base.
JoinOutcome join_jobs(LoweredModel& model, std::span<const DocumentIdx> indexes,
                      std::span<const LoweredDocument* const> documents, std::span<LoweredDocument* const> taken,
                      std::optional<DocumentIdx> continued = std::nullopt, ElementIdx continued_first = 0,
                      ElementIdx continued_end = 0) {
  std::vector<ElementIdx> outside;
  for (std::size_t job = 0; job < documents.size(); ++job) {
    outside.clear();
    if (continued && indexes[job] == *continued) {
      for (const ElementIdx local : documents[job]->outside) {
        if (std::uint64_t{continued_first} + local >= continued_end) return JoinOutcome{LoweringError::InvalidIdentity, job};
        outside.push_back(continued_first + local);
      }
    }
    LoweredDocument* const own = taken.empty() ? nullptr : taken[job];
    const Status s = own != nullptr ? join_document(model, indexes[job], *own, outside)
                                    : join_document(model, indexes[job], *documents[job], outside);
    if (!s.ok()) return JoinOutcome{s, job};
  }
  return JoinOutcome{};
}

}  // namespace

Status join_lowered_document(LoweredModel& model, DocumentIdx document, const LoweredDocument& lowered) {
  return join_document(model, document, lowered);
}

JoinOutcome join_lowered_documents(LoweredModel& model, std::span<const DocumentIdx> indexes,
                                   std::span<const LoweredDocument* const> documents) {
  return join_lowered_documents(model, indexes, documents, {});
}

JoinOutcome join_lowered_documents(LoweredModel& model, std::span<const DocumentIdx> indexes,
                                   std::span<const LoweredDocument* const> documents,
                                   std::span<LoweredDocument* const> taken) {
  if (indexes.size() != documents.size()) return JoinOutcome{LoweringError::InvalidIdentity, 0};
  for (const LoweredDocument* document : documents) {
    if (document == nullptr) return JoinOutcome{LoweringError::InvalidIdentity, 0};
  }
  if (!taken_fits(documents, taken)) return JoinOutcome{LoweringError::InvalidIdentity, 0};
  reserve_joined_rows(model, documents);
  return join_jobs(model, indexes, documents, taken);
}

JoinOutcome join_onto_finished(LoweredModel& model, const FrozenLoweredModel& base,
                               std::span<const DocumentIdx> indexes,
                               std::span<const LoweredDocument* const> documents) {
  return join_onto_finished(model, base, indexes, documents, {});
}

JoinOutcome join_onto_finished(LoweredModel& model, const FrozenLoweredModel& base,
                               std::span<const DocumentIdx> indexes,
                               std::span<const LoweredDocument* const> documents,
                               std::span<LoweredDocument* const> taken,
                               std::optional<DocumentIdx> continued, bool leading_registered) {
  const JoinOutcome refused{LoweringError::InvalidIdentity, 0};
  if (indexes.size() != documents.size()) return refused;
  for (const LoweredDocument* document : documents) {
    if (document == nullptr) return refused;
  }
  if (!taken_fits(documents, taken)) return refused;
  // 1. The model is empty and begins with base's documents.
  const std::vector<DocumentPositionIndex>& leading = base.positions;
  if (!tables_empty(model.tables) || model.texts.size() != 0 || model.paths.size() != 0 ||
      model.documents.size() < leading.size()) {
    return refused;
  }
  // (Documents the caller registered as base's are compared in builds
  // with checks only.)
#ifdef NDEBUG
  constexpr bool kChecked = false;
#else
  constexpr bool kChecked = true;
#endif
  if (!leading_registered || kChecked) {
    for (std::size_t d = 0; d < leading.size(); ++d) {
      if (model.documents[d].identity == leading[d].identity) continue;
      if (leading_registered) {
        throw std::logic_error("join_onto_finished: a document registered as the base's has another URI");
      }
      return refused;
    }
  }
  if (continued && *continued >= leading.size()) return refused;
  std::size_t continuing_jobs = 0;
  for (const DocumentIdx index : indexes) {
    if (continued && index == *continued) {
      ++continuing_jobs;
    } else if (index < leading.size()) {
      return refused;
    }
  }
  if (continued && continuing_jobs != 1) return refused;
  if (base.tables.elements.size() != base.tables.details.size()) return refused;

  // 2. Base's rows, read in place, in tables that have room for every
  // document.
  LoweredTables& to = model.tables;
  for_each_lowered_table([&](const char*, auto member) {
    const auto& from = base.tables.*member;
    auto& table = to.*member;
    std::size_t total = from.size();
    for (const LoweredDocument* document : documents) total += (document->tables.*member).size();
    start_from_base(table, from, total);
  });
  // 3. Base's pools, ids and hash indexes as they are: a base's texts and
  // paths are shared, only a pool's own ones are copied.
  model.texts = TextInterner(base.texts);
  model.paths = PathInterner(base.paths);
  reserve_joined_pools(model, documents);

  // 4. The documents after base's; the continued one may name its rows in
  // base (the base's rows are in document order).
  ElementIdx continued_first = 0;
  ElementIdx continued_end = 0;
  if (continued) {
    const auto& elements = base.tables.elements;
    const auto before = [&](DocumentIdx d) {
      std::size_t lo = 0;
      std::size_t hi = elements.size();
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (elements[mid].document < d) lo = mid + 1;
        else hi = mid;
      }
      return static_cast<ElementIdx>(lo);
    };
    continued_first = before(*continued);
    continued_end = before(*continued + 1);
  }
  return join_jobs(model, indexes, documents, taken, continued, continued_first, continued_end);
}

}  // namespace velmar::sysml_resolution::lower
