#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_stdlib(const Cli&, const StdlibCommand& command) {
  return not_available(command_name(Command(command)));
}

} // namespace velmar::server
