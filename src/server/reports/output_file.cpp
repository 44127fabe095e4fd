// A named output file of a command, with the message its failure prints.

#include <string>

#include "velmar/common/output_file.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/server/diagram_listing.hpp"

namespace velmar::server {

common::Result<void, std::string> write_named_output(const std::filesystem::path& path, std::string_view text) {
  if (auto written = common::write_output_file(path, text); !written) {
    return "could not write " + common::lossy_utf8(path.native()) + ": " +
           written.error().code.message();
  }
  return {};
}

}  // namespace velmar::server
