// SPDX-License-Identifier: MIT
#pragma once

namespace klonyx {

// Makes SIGTERM, SIGHUP and SIGINT (a logout or shutdown, a closed terminal, Ctrl+C) requests to
// end rather than an end wherever the program stands: an erase in flight then finishes, or puts
// its file back, before the program ends. Each such signal writes its number to a pipe; returns
// the pipe's read end (non-blocking, not inherited by programs started later) for whoever runs
// the program's events to watch and end the program, or -1 when no pipe could be had: the signals
// then end the program as before. Called once, early in main; programs started later get the
// default actions back.
int CatchEndRequests();

}  // namespace klonyx
