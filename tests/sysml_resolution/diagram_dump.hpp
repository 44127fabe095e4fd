/*
 * Turns a view projection into plain text, so that two projections can be compared as strings and
 * read when they differ. The small helpers render an element, an occurrence path, a location and a
 * relationship target, and dump_projection appends one line per record in the order in which the
 * projection holds them. Nothing is sorted on the way, so a change of order alone makes two dumps
 * differ. The publication passed in has to be the one the projection came from, because ordinals
 * are turned into names through it.
 */
#pragma once

// A projection written out as text, field by field, with every element
// named by its qualified name: what the diagram tests compare across runs
// and threads, and read when a case fails.

#include <string>

#include "velmar/sysml_query/diagram_query.hpp"

namespace velmar::sysml_resolution::testing {

namespace dump_impl {

// Ordinal 0 stands for no element and becomes "-". An element without a name, or with an empty
// one, falls back to its ordinal, so ordinal 42 gives "#42" and two unnamed elements stay apart.
inline std::string element(const publication::SemanticPublication& p, std::uint32_t ordinal) {
  if (ordinal == 0) return "-";
  if (auto name = sysml_query::publication_element_qualified_name(p, ordinal); name && !name->empty()) return *name;
  return "#" + std::to_string(ordinal);
}

// Joins the steps from root to leaf, for example "[Rules::car / Rules::Car::front]"; a path
// without steps gives "[]".
inline std::string path(const publication::SemanticPublication& p, const model::DiagramOccurrenceIdentity& id) {
  std::string out = "[";
  for (std::size_t i = 0; i < id.steps.size(); ++i) {
    if (i != 0) out += " / ";
    out += element(p, id.steps[i]);
  }
  return out + "]";
}

// Written as document, start and end: {2, 1, 0, 1, 4, true} becomes "@2:1:0-1:4".
inline std::string location(const model::DiagramLocation& l) {
  if (!l.present) return "@-";
  return "@" + std::to_string(l.document) + ":" + std::to_string(l.start_line) + ":" + std::to_string(l.start_character) +
         "-" + std::to_string(l.end_line) + ":" + std::to_string(l.end_character);
}

// The element is written only for the form that carries one. Candidates go in braces with their
// own form, which keeps them distinct from the target's own occurrences.
inline std::string target(const publication::SemanticPublication& p, const model::RelationshipTarget& t) {
  std::string out = "form" + std::to_string(t.form);
  for (const auto& o : t.occurrences) out += " " + path(p, o);
  if (t.form == model::target_form::kElement) out += " " + element(p, t.element);
  for (const auto& c : t.candidates) {
    out += " {form" + std::to_string(c.form);
    for (const auto& o : c.occurrences) out += " " + path(p, o);
    if (c.form == model::target_form::kElement) out += " " + element(p, c.element);
    out += "}";
  }
  return out;
}

}  // namespace dump_impl

/// Every field of the projection, one record a line.
inline std::string dump_projection(const publication::SemanticPublication& p, const model::ViewProjection& v) {
  namespace d = dump_impl;
  std::string out;
  out += "view " + d::element(p, v.view.view) + " kind " + std::to_string(static_cast<int>(v.view.kind)) + "\n";
  for (const std::uint32_t r : v.roots) out += "root " + d::element(p, r) + "\n";
  for (const auto& n : v.nodes) {
    // Only the length of the key is written, not its bytes; the path in front of it names the same
    // steps.
    out += "node " + d::path(p, n.occurrence) + " key " + std::to_string(n.occurrence.key.size()) + " meta " +
           std::to_string(n.metaclass) + " " + d::location(n.location) + " label " + n.label.value_or("-") +
           " typing " + std::to_string(n.typing.status);
    for (const std::uint32_t t : n.typing.types) out += " " + d::element(p, t);
    out += " dir " + std::to_string(n.direction) + "/" + std::to_string(n.feature_direction) +
           (n.conjugated ? " conjugated" : "") + " sub " + std::to_string(n.state_subaction) + " guard " +
           std::to_string(static_cast<int>(n.guard.state)) + n.guard.text;
    // From here on a part is added only when the node has it, so a missing multiplicity or browser
    // state leaves no trace rather than a default value.
    if (n.required_constraint_text) out += " require " + *n.required_constraint_text;
    if (n.multiplicity) {
      out += " mult " + std::to_string(n.multiplicity->lower.kind) + ":" + std::to_string(n.multiplicity->lower.value) +
             ".." + std::to_string(n.multiplicity->upper.kind) + ":" + std::to_string(n.multiplicity->upper.value);
    }
    if (n.browser) {
      out += " browser " + std::to_string(n.browser->inherited) + "/" + std::to_string(n.browser->disclosure);
    }
    // A compartment shows its kind, provenance and number of members; "[c1p0 3]" has three.
    for (const auto& c : n.compartments) {
      out += " [c" + std::to_string(c.kind) + "p" + std::to_string(c.provenance) + " " +
             std::to_string(c.members.size()) + "]";
    }
    out += "\n";
  }
  for (const auto& r : v.relationships) {
    out += "rel " + d::path(p, r.source) + " " + std::string(sysml_source::model_relationship_kind_name(r.kind)) + ":" +
           std::to_string(r.position) + " prov " + std::to_string(r.provenance) + " " + d::location(r.location) + " -> " +
           d::target(p, r.target) + "\n";
  }
  for (const auto& e : v.edges) {
    // An empty label leaves out its space as well, and the flag appears only when set.
    out += "edge " + std::to_string(e.kind) + (e.label.empty() ? "" : " " + e.label) + " " + d::path(p, e.source) +
           " -> " + d::path(p, e.target) + " node " + std::to_string(e.node_position) + (e.flag ? " flag" : "") + " " +
           d::location(e.location) + "\n";
  }
  for (const auto& f : v.port_families) {
    out += "family general";
    for (const std::uint32_t t : f.general) out += " " + d::element(p, t);
    out += " types";
    for (const std::uint32_t t : f.types) out += " " + d::element(p, t);
    out += " ports";
    for (const auto& port : f.ports) out += " " + d::path(p, port);
    out += "\n";
  }
  const auto& s = v.scene;
  out += "scene " + std::to_string(static_cast<int>(s.kind)) + " frame " + d::element(p, s.frame) + "\n";
  for (const auto& x : s.vertices) {
    out += "vertex " + d::element(p, x.element) + " " + std::to_string(x.kind) + " " + d::location(x.location) + "\n";
  }
  for (const auto& t : s.transitions) {
    // A transition without a guard shows "-", and one that is no edge ends in "initial".
    out += "transition " + d::element(p, t.transition) + " " + d::element(p, t.source_element) + " -> " +
           d::element(p, t.target_element) + " trigger " + std::to_string(t.trigger.kind) + " " + t.trigger.name +
           " effect " + std::to_string(t.effect.kind) + " " + t.effect.name + " guard " +
           (t.guard ? t.guard->text : "-") + (t.is_edge ? "" : " initial") + "\n";
  }
  for (const auto& l : s.lifelines) out += "lifeline " + d::path(p, l) + "\n";
  for (const auto& m : s.messages) {
    out += "message " + std::to_string(m.position) + " " + m.label.value_or("-") + " " + std::to_string(m.source.tag) +
           " " + d::path(p, m.source.lifeline) + " -> " + std::to_string(m.target.tag) + " " +
           d::path(p, m.target.lifeline) + " order " + std::to_string(m.order) + "/" + std::to_string(m.rank) + "\n";
  }
  for (const auto& reason : v.incomplete_reasons) {
    // Of the reasons, only unsupported syntax adds something to its tag: how many diagnostics it
    // holds.
    out += "reason " + std::to_string(reason.tag());
    if (const auto* syntax = std::get_if<model::IncompleteReason::UnsupportedSyntax>(&reason.value)) {
      out += " " + std::to_string(syntax->diagnostics.size());
    }
    out += "\n";
  }
  return out;
}

}  // namespace velmar::sysml_resolution::testing
