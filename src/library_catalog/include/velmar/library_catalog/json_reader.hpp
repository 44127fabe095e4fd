#pragma once

// The strict JSON reader lives in common (velmar/common/json_reader.hpp);
// these names keep the catalogue's callers compiling unchanged.

#include "velmar/common/json_reader.hpp"
#include "velmar/library_catalog/result.hpp"

namespace velmar::library_catalog {

using common::FunctionRef;
using common::JsonError;
using common::JsonKind;
using common::JsonReader;
using common::JsonRecordShape;
using common::JsonResult;
using common::JsonStatus;
using common::kJsonReadDepthLimit;
using common::read_json_list;
using common::read_json_map;
using common::read_json_optional_bool;
using common::read_json_optional_string;
using common::read_json_record;
using common::read_json_string;
using common::read_json_string_list;

}  // namespace velmar::library_catalog
