// The writers of the catalog's JSON documents. They are the only users of
// the full JSON library in this module, kept in one translation unit.

#include <nlohmann/json.hpp>

#include "velmar/library_catalog/meta.hpp"
#include "velmar/library_catalog/project.hpp"
#include "velmar/library_catalog/stdlib_catalog.hpp"

namespace velmar::library_catalog {
namespace {

using ordered_json = nlohmann::ordered_json;

// Two spaces per level, ": " after keys, line feeds only. Ill-formed UTF-8
// is replaced rather than refused, so writing never fails.
std::string dump_document(const ordered_json& value) {
  // The false keeps non-ASCII characters as UTF-8 instead of escaping them. No line feed follows
  // the last bracket.
  return value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

// Starting from array() makes an empty list come out as [] and not as null.
ordered_json string_list_json(const std::vector<std::string>& values) {
  ordered_json list = ordered_json::array();
  for (const auto& value : values) list.push_back(value);
  return list;
}

}  // namespace

// Keys appear in the order they are assigned here. Name and version are always written; optional
// fields are left out when unset, and lists when empty.
std::string write_project_document(const Project& project) {
  ordered_json document = ordered_json::object();
  document["name"] = project.name;
  document["version"] = project.version;
  if (project.description) document["description"] = *project.description;
  if (project.license) document["license"] = *project.license;
  if (project.publisher) document["publisher"] = *project.publisher;
  if (!project.maintainer.empty()) document["maintainer"] = string_list_json(project.maintainer);
  if (project.website) document["website"] = *project.website;
  if (!project.topic.empty()) document["topic"] = string_list_json(project.topic);
  if (!project.usage.empty()) {
    ordered_json usages = ordered_json::array();
    for (const auto& usage : project.usage) {
      ordered_json entry = ordered_json::object();
      entry["resource"] = usage.resource;
      // A usage without a constraint has no such key at all, unlike the null that
      // serialize_dependency_state writes.
      if (usage.version_constraint) entry["versionConstraint"] = *usage.version_constraint;
      usages.push_back(std::move(entry));
    }
    document["usage"] = std::move(usages);
  }
  return dump_document(document);
}

// The index and the creation time are always written, the other keys only when there is something
// to say.
std::string write_meta_document(const Meta& meta) {
  ordered_json document = ordered_json::object();
  // Made an object at once, so that an empty index is written as {} and not as null.
  ordered_json index = ordered_json::object();
  for (const auto& [key, path] : meta.index) index[key] = path;
  document["index"] = std::move(index);
  document["created"] = meta.created;
  if (meta.metamodel) document["metamodel"] = *meta.metamodel;
  // Tests whether the flag is set, not its value: an explicit false is written too.
  if (meta.includes_derived) document["includesDerived"] = *meta.includes_derived;
  if (meta.includes_implied) document["includesImplied"] = *meta.includes_implied;
  if (!meta.checksum.empty()) {
    ordered_json checksums = ordered_json::object();
    for (const auto& [key, entry] : meta.checksum) {
      ordered_json value = ordered_json::object();
      value["value"] = entry.value;
      value["algorithm"] = entry.algorithm;
      checksums[key] = std::move(value);
    }
    document["checksum"] = std::move(checksums);
  }
  return dump_document(document);
}

// Writes one record per project, in list order. All four keys are always present, even with empty
// values.
std::string write_stdlib_catalog_list(const std::vector<StandardLibraryProjectConfig>& list) {
  ordered_json document = ordered_json::array();
  for (const auto& config : list) {
    ordered_json record = ordered_json::object();
    record["archive"] = config.archive;
    record["name"] = config.name;
    record["resources"] = string_list_json(config.resources);
    record["version"] = config.version;
    document.push_back(std::move(record));
  }
  return dump_document(document);
}

}  // namespace velmar::library_catalog
