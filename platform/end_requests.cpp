// SPDX-License-Identifier: MIT
#include "end_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace klonyx {

namespace {

int request_pipe = -1;  // the write end

void RequestEnd(int signal) {
  const int saved = errno;
  const char number = static_cast<char>(signal);
  // Non-blocking: a full pipe already holds a request.
  [[maybe_unused]] const ssize_t written = ::write(request_pipe, &number, 1);
  errno = saved;
}

}  // namespace

int CatchEndRequests() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  request_pipe = ends[1];
  struct sigaction request {};
  request.sa_handler = RequestEnd;
  request.sa_flags = SA_RESTART;
  sigemptyset(&request.sa_mask);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    // A signal ignored from the start (nohup) stays ignored.
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &request, nullptr);
  }
  return ends[0];
}

}  // namespace klonyx
