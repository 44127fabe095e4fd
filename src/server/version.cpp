#include "velmar/server/version.hpp"
