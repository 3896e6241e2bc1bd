#include "app/view_deadline.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/exit_codes.h"
#include "page/error_response.h"

namespace heraldix {

namespace {

// Made before the timer is set: the signal handler only writes them.
std::string deadlineAnswer;
std::string deadlineNote;

void WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void EndAtDeadline(int) {
  WriteAll(STDERR_FILENO, deadlineNote);
  WriteAll(STDOUT_FILENO, deadlineAnswer);
  // The lock goes with the process; a store left mid-change is recovered by
  // the next run.
  _exit(kExitDone);
}

}  // namespace

void EndViewAfter(unsigned seconds) {
  static timer_t timer{};
  static bool made = false;
  if (!made) {
    deadlineAnswer = ErrorResponse("503 Service Unavailable",
                                   "The notification page took too long; ask again later.",
                                   "Retry-After: 30\n");
    struct sigaction action {};
    action.sa_handler = EndAtDeadline;
    sigemptyset(&action.sa_mask);
    sigaction(SIGRTMIN, &action, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGRTMIN;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return;
    made = true;
  }
  // Blocked while the note changes: the handler never sees half of it.
  sigset_t deadline;
  sigset_t previous;
  sigemptyset(&deadline);
  sigaddset(&deadline, SIGRTMIN);
  sigprocmask(SIG_BLOCK, &deadline, &previous);
  deadlineNote = "The page view outlived its " + std::to_string(seconds) +
                 " seconds and ended, giving the store back.\n";
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(seconds);
  timer_settime(timer, 0, &when, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace heraldix
