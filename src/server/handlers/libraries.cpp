#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_libraries(const Cli&, const LibrariesCommand& command) {
  return not_available(command_name(Command(command)));
}

} // namespace velmar::server
