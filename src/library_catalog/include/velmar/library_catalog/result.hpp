#pragma once

// The catalog's result shape: a value or an error.

#include "velmar/common/result.hpp"

namespace velmar::library_catalog {

using common::failure;
using common::Failure;
using common::Result;

}  // namespace velmar::library_catalog
