/*
 * Passes the command line to `program_main` and exits with its result.
 */
#include "velmar/server/entry.hpp"

int main(int argc, char** argv) { return velmar::server::program_main(argc, argv); }
