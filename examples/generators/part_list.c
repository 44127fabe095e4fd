// A generator that writes parts.md: every part definition of the workspace
// (not of the libraries) in the order the host lists them, each with its
// features (its own and those it inherits from workspace definitions; not
// those every part inherits from the library), their metaclass and type.
//
//   velmar generate part_list.wasm MODEL --output OUT
//
// An argument after `--` names the file instead of parts.md.

#include "velmar_generator.h"

// A name as the page shows it: the declared name, else "(unnamed)".
static vg_str shown_name(const vg_element* element) {
  return element->has_name ? element->name : vg_cstr("(unnamed)");
}

// A type by its qualified name, else its name.
static vg_str type_name(const vg_element* type) {
  return type->qualified_name.length ? type->qualified_name : shown_name(type);
}

static int list_features(vg_buf* page, const vg_element* definition) {
  vg_elements features;
  vg_u32 listed = 0;
  if (!vg_effective_features(definition->handle, &features)) return 0;
  for (vg_u32 i = 0; i < features.count; ++i) {
    const vg_element* feature = &features.items[i];
    // What every part inherits from the library's Part is left out.
    if (feature->library) continue;
    ++listed;
    vg_buf_cstr(page, "  - `");
    vg_buf_str(page, shown_name(feature));
    vg_buf_cstr(page, "` (");
    vg_buf_str(page, vg_metaclass_name(feature));
    vg_buf_cstr(page, ")");
    int typed = 0;
    vg_element type;
    if (!vg_direct_typing(feature->handle, &typed, &type)) {
      // Said in the report (a feature of several types, for one), and the
      // list goes on.
      vg_diagnostic(VG_WARNING, vg_error(), feature);
    } else if (typed) {
      vg_buf_cstr(page, ": `");
      vg_buf_str(page, type_name(&type));
      vg_buf_cstr(page, "`");
    }
    vg_buf_cstr(page, "\n");
  }
  if (listed == 0) vg_buf_cstr(page, "  - no features of its own\n");
  return 1;
}

static int generate(vg_args args, vg_files* files) {
  vg_model_info info;
  if (!vg_model_information(&info)) return 0;
  vg_elements definitions;
  if (!vg_elements_by_metaclass("PartDefinition", &definitions)) return 0;

  vg_buf page = {0};
  vg_buf_cstr(&page, "# Part definitions\n\nModel `");
  vg_buf_str(&page, info.model_digest);
  vg_buf_cstr(&page, "`.\n\n");
  vg_u32 shown = 0;
  for (vg_u32 i = 0; i < definitions.count; ++i) {
    const vg_element* definition = &definitions.items[i];
    if (definition->library) continue;
    vg_buf_cstr(&page, "- **");
    vg_buf_str(&page, definition->qualified_name.length ? definition->qualified_name : shown_name(definition));
    vg_buf_cstr(&page, "**\n");
    if (!list_features(&page, definition)) return 0;
    ++shown;
  }
  if (shown == 0) vg_buf_cstr(&page, "No part definitions.\n");
  vg_diagnostic(VG_INFO, vg_cstr("listed the part definitions"), 0);
  const char* name = args.count > 0 ? 0 : "parts.md";
  if (!name) {
    // The argument as a NUL-terminated path.
    vg_buf path = {0};
    vg_buf_str(&path, args.items[0]);
    vg_buf_byte(&path, 0);
    if (path.failed) return vg_fail(vg_cstr("out of memory"));
    name = (const char*)path.data;
  }
  return vg_files_add(files, name, &page);
}

VELMAR_GENERATOR(generate)
