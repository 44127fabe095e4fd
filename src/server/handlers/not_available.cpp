/*
 * Builds the failed outcome for a command this build lacks, printing nothing itself.
 */
#include <string>

#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome not_available(std::string_view command) {
  return CommandOutcome::failure("velmar " + std::string(command) + " is not available in this build yet");
}

} // namespace velmar::server
