// A generator that writes one Markdown file per package of the workspace:
// packages/<qualified name, "::" as "/">.md with the package's members,
// each with its metaclass, and for a typed member its type. Library
// packages are left out.
//
//   velmar generate package_pages.wasm MODEL --output OUT

#include "velmar_generator.h"

// The file name of a package: "packages/" and its qualified name with each
// "::" made a "/", a name's quotes dropped, and ".md". Characters that no
// file system takes in a name become "_".
static const char* file_name(const vg_element* package) {
  vg_buf path = {0};
  vg_buf_cstr(&path, "packages/");
  vg_str name = package->qualified_name.length ? package->qualified_name : package->name;
  for (vg_u32 i = 0; i < name.length; ++i) {
    char c = name.data[i];
    if (c == ':' && i + 1 < name.length && name.data[i + 1] == ':') {
      vg_buf_byte(&path, '/');
      ++i;
    } else if (c == '\'') {
      continue;
    } else if (c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
               (unsigned char)c < 0x20) {
      vg_buf_byte(&path, '_');
    } else {
      vg_buf_byte(&path, (vg_u8)c);
    }
  }
  vg_buf_cstr(&path, ".md");
  vg_buf_byte(&path, 0);
  return path.failed ? 0 : (const char*)path.data;
}

static int write_package(vg_files* files, const vg_element* package) {
  vg_elements members;
  if (!vg_child_elements(package->handle, &members)) return 0;
  vg_buf page = {0};
  vg_buf_cstr(&page, "# Package ");
  vg_buf_str(&page, package->qualified_name);
  vg_buf_cstr(&page, "\n\n");
  vg_u32 listed = 0;
  for (vg_u32 i = 0; i < members.count; ++i) {
    const vg_element* member = &members.items[i];
    if (!member->has_name) continue;  // comments, imports and the like
    vg_buf_cstr(&page, "- `");
    vg_buf_str(&page, member->name);
    vg_buf_cstr(&page, "` ");
    vg_buf_str(&page, vg_metaclass_name(member));
    int typed = 0;
    vg_element type;
    if (!vg_direct_typing(member->handle, &typed, &type)) {
      vg_diagnostic(VG_WARNING, vg_error(), member);
    } else if (typed && type.has_name) {
      vg_buf_cstr(&page, " : `");
      vg_buf_str(&page, type.name);
      vg_buf_cstr(&page, "`");
    }
    vg_buf_cstr(&page, "\n");
    ++listed;
  }
  if (listed == 0) vg_buf_cstr(&page, "No named members.\n");
  const char* name = file_name(package);
  if (!name) return vg_fail(vg_cstr("out of memory"));
  return vg_files_add(files, name, &page);
}

static int generate(vg_args args, vg_files* files) {
  (void)args;
  vg_elements packages;
  if (!vg_elements_by_metaclass("Package", &packages)) return 0;
  for (vg_u32 i = 0; i < packages.count; ++i) {
    if (packages.items[i].library) continue;
    if (!write_package(files, &packages.items[i])) return 0;
  }
  return 1;
}

VELMAR_GENERATOR(generate)
