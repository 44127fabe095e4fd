/*
 * Holds the built-in list of standard-library archives as JSON text and turns such text into
 * project records. default_stdlib_catalog feeds the built-in text through
 * read_stdlib_catalog_list, the same reader that callers can use on a list of their own. The two
 * differ in failure: the reader returns its error, while the default catalog throws.
 */
#include "velmar/library_catalog/stdlib_catalog.hpp"

#include <array>
#include <stdexcept>

namespace velmar::library_catalog {
namespace {

// The position of a key here is the field number that read_stdlib_catalog_list switches on, so a
// reordering must be made in both places. The order in the JSON text is a separate matter: there
// resources comes before version.
constexpr std::array<std::string_view, 4> catalog_record_keys = {"archive", "name", "version", "resources"};

// The archives of the pinned release, as one compact JSON array (keys in
// the order archive, name, resources, version). Adjacent literals keep the
// source readable; the text has no line breaks.
constexpr std::string_view builtin_catalog_list_text =
    R"json([)json"
    R"json({"archive":"Kernel_Semantic_Library-1.0.0.kpar","name":"Kernel Semantic Library","resources":["https://www.omg.org/spec/KerML/20250201/Semantic-Library.kpar"],"version":"1.0.0"},)json"
    R"json({"archive":"Kernel_Data_Type_Library-1.0.0.kpar","name":"Kernel Data Type Library","resources":["https://www.omg.org/spec/KerML/20250201/Data-Type-Library.kpar"],"version":"1.0.0"},)json"
    R"json({"archive":"Kernel_Function_Library-1.0.0.kpar","name":"Kernel Function Library","resources":["https://www.omg.org/spec/KerML/20250201/Function-Library.kpar"],"version":"1.0.0"},)json"
    R"json({"archive":"SysML_Systems_Library-2.0.0.kpar","name":"SysML Systems Library","resources":["https://www.omg.org/spec/SysML/20250201/Systems-Library.kpar"],"version":"2.0.0"},)json"
    R"json({"archive":"SysML_Quantities_and_Units_Library-2.0.0.kpar","name":"SysML Quantities and Units Library","resources":["https://www.omg.org/spec/SysML/20250201/Quantities-and-Units-Library.kpar","https://www.omg.org/spec/KerML/20250201/Quantities-and-Units-Library.kpar"],"version":"2.0.0"},)json"
    R"json({"archive":"SysML_Analysis_Library-2.0.0.kpar","name":"SysML Analysis Library","resources":["https://www.omg.org/spec/SysML/20250201/Analysis-Library.kpar"],"version":"2.0.0"},)json"
    R"json({"archive":"SysML_Cause_and_Effect_Library-2.0.0.kpar","name":"SysML Cause and Effect Library","resources":["https://www.omg.org/spec/SysML/20250201/Cause-and-Effect-Library.kpar"],"version":"2.0.0"},)json"
    R"json({"archive":"SysML_Geometry_Library-2.0.0.kpar","name":"SysML Geometry Library","resources":["https://www.omg.org/spec/SysML/20250201/Geometry-Library.kpar"],"version":"2.0.0"},)json"
    R"json({"archive":"SysML_Metadata_Library-2.0.0.kpar","name":"SysML Metadata Library","resources":["https://www.omg.org/spec/SysML/20250201/Metadata-Library.kpar"],"version":"2.0.0"},)json"
    R"json({"archive":"SysML_Requirement_Derivation_Library-2.0.0.kpar","name":"SysML Requirement Derivation Library","resources":["https://www.omg.org/spec/SysML/20250201/Requirement-Derivation-Library.kpar"],"version":"2.0.0"})json"
    R"json(])json";

}  // namespace

// The view points at static storage, so it stays valid for the whole run.
std::string_view builtin_stdlib_catalog_list() { return builtin_catalog_list_text; }

// Parses the text again on each call and hands the records over to the result.
StandardLibraryCatalog default_stdlib_catalog() {
  // A failure here can only come from the text compiled in, not from input, hence a logic_error
  // and not a returned error. An edit that breaks the JSON, such as a comma after the last record,
  // shows up at run time in this call.
  auto projects = read_stdlib_catalog_list(builtin_catalog_list_text);
  if (!projects) throw std::logic_error("generated standard-library project config");
  return StandardLibraryCatalog{"2026-04", "Systems-Modeling/SysML-v2-Release", "sysml.library.kpar", "kpar",
                                std::move(*projects)};
}

JsonResult<std::vector<StandardLibraryProjectConfig>> read_stdlib_catalog_list(std::string_view text) {
  JsonReader reader(text);
  std::vector<StandardLibraryProjectConfig> list;
  auto read = read_json_list(reader, [&]() -> JsonStatus {
    // Declared inside the callback, so each record starts fresh and no field carries over from the
    // one before.
    StandardLibraryProjectConfig config;
    const JsonRecordShape shape{"StandardLibraryProjectConfig", catalog_record_keys, 4};
    auto record = read_json_record(reader, shape, [&](std::size_t field) -> JsonStatus {
      switch (field) {
        case 0:
          return read_json_string(reader, config.archive);
        case 1:
          return read_json_string(reader, config.name);
        case 2:
          return read_json_string(reader, config.version);
        // Field 3, resources, is the one list among the four; a project may have several, as the
        // Quantities and Units record does.
        default:
          return read_json_string_list(reader, config.resources);
      }
    });
    if (!record) return record;
    // Reached only after the whole record was read, so no half-filled one enters the list.
    list.push_back(std::move(config));
    return {};
  });
  if (!read) return std::move(read).error();
  // The list alone is not enough: the reader must also accept the end of the text, or the records
  // already read are dropped and its error is returned.
  auto end = reader.finish();
  if (!end) return std::move(end).error();
  return list;
}

}  // namespace velmar::library_catalog
