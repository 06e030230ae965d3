/*
 * Hands the process arguments to rv::main::main and gives its result back as the exit code.
 */
#include "gui/start.h"

int main(int argc, char** argv) { return rv::main::main(argc, argv); }
