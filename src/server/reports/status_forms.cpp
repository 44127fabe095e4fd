// The text and JSON forms of the doctor report and the status records.

#include <nlohmann/json.hpp>

#include "reports/report_json.hpp"
#include "velmar/server/status_report.hpp"

namespace velmar::server {
namespace {

using nlohmann::ordered_json;
using report_json::optional_text;
using report_json::text_value;

// Only a missing text becomes "(none)"; one that is present but empty prints as nothing. The view
// points into the optional's string, so the optional must outlive its use.
std::string_view or_none(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view("(none)");
}

std::string_view yes_no(bool flag) { return flag ? "yes" : "no"; }

// Pieces left out are empty and add nothing, and the line feed is always added. The views are read
// before the call returns, so callers may pass temporaries such as the result of `std::to_string`.
void add_line(std::string& out, std::string_view a, std::string_view b = {}, std::string_view c = {},
              std::string_view d = {}) {
  out.append(a).append(b).append(c).append(d).push_back('\n');
}

// An empty vector gives `[]`, not null, so readers find an array in either case.
ordered_json text_list(const std::vector<std::string>& texts) {
  ordered_json list = ordered_json::array();
  for (const std::string& text : texts) list.push_back(text_value(text));
  return list;
}

// Used both for the "sysand" member of the doctor report and for the Sysand status record, so a
// key changed here changes in both. These keys are in camel case, unlike the snake case of the
// doctor report's own members.
ordered_json sysand_json(const SysandStatusRecord& record) {
  ordered_json value = ordered_json::object();
  value["installed"] = record.installed;
  value["executablePath"] = optional_text(record.executable_path);
  value["version"] = optional_text(record.version);
  value["projectRoot"] = optional_text(record.project_root);
  value["manifestPresent"] = record.manifest_present;
  value["lockPresent"] = record.lock_present;
  value["dependencyRoots"] = text_list(record.dependency_roots);
  value["warnings"] = text_list(record.warnings);
  return value;
}

// The members both install status records share, after `value`'s own.
template <typename Status>
void add_status_members(ordered_json& value, const Status& status) {
  value["pinned_version"] = text_value(status.pinned_version);
  value["installed_version"] = optional_text(status.installed_version);
  value["install_path"] = optional_text(status.install_path);
  // The key and the field differ in name: `ready` is written as "is_installed", while the text
  // forms label the same field "ready".
  value["is_installed"] = status.ready;
  // Here "source" holds the kind of source. In a library entry the outer "source" is a different
  // value, and the kind has its own key there.
  value["source"] = optional_text(status.source_kind);
  value["is_canonical_managed"] = status.canonical_managed;
  value["version_matches"] = status.version_matches;
  value["path_matches"] = status.path_matches;
  value["status_message"] = optional_text(status.status_message);
}

// The id and display name appear twice, once for the entry and once from its status record.
// `ordered_json` keeps the order of insertion, so the status object starts with these two and the
// shared members follow.
ordered_json kpar_entry_json(const KparLibraryEntry& entry) {
  ordered_json value = ordered_json::object();
  value["id"] = text_value(entry.id);
  value["display_name"] = text_value(entry.display_name);
  value["path"] = optional_text(entry.path);
  value["source"] = optional_text(entry.source);
  value["source_kind"] = text_value(entry.source_kind);
  ordered_json status = ordered_json::object();
  status["id"] = text_value(entry.status.id);
  status["display_name"] = text_value(entry.status.display_name);
  add_status_members(status, entry.status);
  value["status"] = std::move(status);
  return value;
}

// Only the JSON library's exceptions become a failed result; others, such as running out of
// memory, pass through to the caller. The text of the exception follows `failure` directly, so
// that prefix has to bring its own colon and space.
common::Result<std::string, std::string> dump_record(const ordered_json& value, std::string_view failure) {
  try {
    return value.dump(2) + "\n";
  } catch (const nlohmann::json::exception& error) {
    // Value and error are both `std::string`, so the failure is marked explicitly; a bare string
    // would be taken for the rendered text.
    return common::failure(std::string(failure) + error.what());
  }
}

}  // namespace

// Only joins strings, so it returns the text itself and not a result that can fail. It is a
// shorter view than the JSON form: of the install and Sysand records it prints just a few fields.
std::string render_doctor_text(const DoctorReport& report) {
  std::string out;
  add_line(out, "velmar ", report.version);
  add_line(out, "mode: ", report.mode);
  add_line(out, "config file: ", or_none(report.config_file_used));
  add_line(out, "config dir: ", report.config_dir);
  add_line(out, "data dir: ", report.data_dir);
  add_line(out, "resolved stdlib: ", or_none(report.resolved_stdlib_path));
  // Without roots the whole block is left out. Two roots give the heading "stdlib library roots
  // (2):" and one indented line for each.
  if (!report.stdlib_roots.empty()) {
    add_line(out, "stdlib library roots (", std::to_string(report.stdlib_roots.size()), "):");
    for (const std::string& root : report.stdlib_roots) add_line(out, "  - ", root);
  }
  add_line(out, "stdlib source: ", or_none(report.stdlib_source));
  add_line(out, "stdlib source kind: ", report.stdlib_source_kind);
  add_line(out, "legacy VS Code fallback: ", yes_no(report.used_legacy_vscode_fallback));
  // An empty list is stated on the heading's own line, so no heading stands without entries.
  if (report.kpar_libraries.empty()) {
    add_line(out, "kpar libraries: (none)");
  } else {
    add_line(out, "kpar libraries:");
    for (const KparLibraryEntry& entry : report.kpar_libraries) {
      // `add_line` takes four pieces at most, so the longer parts are joined first. A library
      // without a path or a source reads `  - id (name) path=(none) source=(none) ready=no`. The
      // views are turned into strings because a literal and a view cannot be joined with `+`.
      add_line(out, "  - " + entry.id + " (" + entry.display_name + ")", " path=" + std::string(or_none(entry.path)),
               " source=" + std::string(or_none(entry.source)), " ready=" + std::string(yes_no(entry.status.ready)));
      // Indented by six spaces so that it reads as belonging to the library above it.
      if (entry.status.status_message) add_line(out, "      status: ", *entry.status.status_message);
    }
  }
  add_line(out, "managed stdlib ready: ", yes_no(report.standard_library_status.ready));
  if (report.standard_library_status.status_message) {
    add_line(out, "managed stdlib status: ", *report.standard_library_status.status_message);
  }
  // Printed even when there are no paths, unlike the heading of the stdlib roots.
  add_line(out, "library paths:");
  for (const LibraryPathEntry& entry : report.library_paths) {
    add_line(out, "  - ", entry.path, entry.exists ? " (exists)" : " (missing)");
  }
  add_line(out, "sysand: ", report.sysand.installed ? "installed" : "not installed");
  // The line is dropped when there is no project, where `render_sysand_status_text` prints
  // "(none)".
  if (report.sysand.project_root) add_line(out, "sysand project: ", *report.sysand.project_root);
  return out;
}

// Every member is written whatever the report holds: a missing text becomes null and an empty list
// `[]`, where the text form may drop the line. The keys appear in the order they are assigned, so
// moving a line changes the output.
common::Result<std::string, std::string> render_doctor_json(const DoctorReport& report) {
  ordered_json value = ordered_json::object();
  value["version"] = text_value(report.version);
  value["mode"] = text_value(report.mode);
  value["config_file_used"] = optional_text(report.config_file_used);
  value["config_dir"] = text_value(report.config_dir);
  value["data_dir"] = text_value(report.data_dir);
  value["resolved_stdlib_path"] = optional_text(report.resolved_stdlib_path);
  value["stdlib_roots"] = text_list(report.stdlib_roots);
  value["stdlib_source"] = optional_text(report.stdlib_source);
  value["stdlib_source_kind"] = text_value(report.stdlib_source_kind);
  value["used_legacy_vscode_fallback"] = report.used_legacy_vscode_fallback;
  value["sysand"] = sysand_json(report.sysand);
  ordered_json stdlib = ordered_json::object();
  // The same members as in a library's status, but without an id and a display name, which this
  // object does not write.
  add_status_members(stdlib, report.standard_library_status);
  value["standard_library_status"] = std::move(stdlib);
  ordered_json libraries = ordered_json::array();
  for (const KparLibraryEntry& entry : report.kpar_libraries) libraries.push_back(kpar_entry_json(entry));
  value["kpar_libraries"] = std::move(libraries);
  ordered_json paths = ordered_json::array();
  for (const LibraryPathEntry& entry : report.library_paths) {
    ordered_json path = ordered_json::object();
    path["path"] = text_value(entry.path);
    path["exists"] = entry.exists;
    paths.push_back(std::move(path));
  }
  value["library_paths"] = std::move(paths);
  return dump_record(value, "Failed to serialize doctor report as JSON: ");
}

std::string render_sysand_status_text(const SysandStatusRecord& record) {
  std::string out;
  add_line(out, "sysand: ", record.installed ? "installed" : "not installed");
  add_line(out, "executable: ", or_none(record.executable_path));
  // Written out instead of using `or_none`, because a missing version reads "(unknown)" here and
  // not "(none)".
  add_line(out, "version: ", record.version ? std::string_view(*record.version) : std::string_view("(unknown)"));
  add_line(out, "project root: ", or_none(record.project_root));
  add_line(out, "manifest present: ", record.manifest_present ? "true" : "false");
  add_line(out, "lock present: ", record.lock_present ? "true" : "false");
  // The heading stays even without roots. Warnings have no heading: each is a line of its own, and
  // without warnings nothing is printed.
  add_line(out, "dependency roots:");
  for (const std::string& root : record.dependency_roots) add_line(out, "  - ", root);
  for (const std::string& warning : record.warnings) add_line(out, "warning: ", warning);
  return out;
}

// The record stands at the top level here, with the same members the doctor report nests under
// "sysand".
common::Result<std::string, std::string> render_sysand_status_json(const SysandStatusRecord& record) {
  return dump_record(sysand_json(record), "Failed to serialize Sysand status: ");
}

namespace {

// The status lines both install kinds print, each after `indent`.
template <typename Status>
std::string status_lines(const Status& status, std::string_view indent) {
  // The indent takes the first of the four pieces of `add_line`, which leaves room for a label and
  // a value. With an indent of two spaces a ready install gives `  ready: yes`.
  std::string out;
  add_line(out, indent, "pinned version: ", status.pinned_version);
  add_line(out, indent, "installed version: ", or_none(status.installed_version));
  add_line(out, indent, "install path: ", or_none(status.install_path));
  add_line(out, indent, "ready: ", yes_no(status.ready));
  add_line(out, indent, "source: ", or_none(status.source_kind));
  add_line(out, indent, "canonical managed: ", yes_no(status.canonical_managed));
  // The only line that can be missing; the other optional fields print "(none)".
  if (status.status_message) add_line(out, indent, "status: ", *status.status_message);
  return out;
}

}  // namespace

std::string render_stdlib_status_text(const StdlibStatusRecord& status) { return status_lines(status, ""); }

// Prints the same lines as the stdlib form, moved right by two spaces. The record's id and display
// name are not among them, because `status_lines` uses just the fields both kinds of record have.
std::string render_kpar_library_status_text(const KparLibraryStatusRecord& status) {
  return status_lines(status, "  ");
}

}  // namespace velmar::server
