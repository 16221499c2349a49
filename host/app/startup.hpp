// The start-up sequence of the desktop host.
#pragma once

namespace vanoku::app {

// Runs the program; returns the process exit code (0 after Quit, 101 when the context or
// the shell fails).
int run(int argc, char** argv);

}  // namespace vanoku::app
