// bench_incident_storm ADDS VIEWS PROGRAM
// An incident: ADDS runs of `PROGRAM -addtext` and VIEWS page views (each of
// its own user, CORP\viewer<N>, so each finds every stored message new) all
// start at the same moment, held at a pipe and let go together, adds and
// views interleaved. The environment (HERALDIX_REGISTRY, TZ) is passed on.
// Prints one line: the seconds until the last run ended, then the median and
// the slowest add (start to exit, seconds), the slowest view, and the number
// of runs that did not exit with 0. Exit 0 when all exited with 0, 1 when any
// did not, 2 on bad usage.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace heraldix {

namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Forks one child that waits until `gate` is closed, then runs `program` as
// an add (view < 0) or as the page view of viewer `view`.
pid_t StartHeldChild(int gate[2], const char* program, int view) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  close(gate[1]);
  char byte;
  while (read(gate[0], &byte, 1) > 0) {
  }
  close(gate[0]);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  if (view >= 0) {
    setenv("QUERY_STRING", "view=1", 1);
    setenv("AUTH_USER", ("CORP\\viewer" + std::to_string(view)).c_str(), 1);
    execl(program, program, static_cast<char*>(nullptr));
  } else {
    execl(program, program, "-addtext", "incident add", static_cast<char*>(nullptr));
  }
  std::perror(program);
  _exit(127);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

}  // namespace heraldix

int main(int argc, char** argv) {
  using namespace heraldix;
  const int adds = argc == 4 ? std::atoi(argv[1]) : -1;
  const int views = argc == 4 ? std::atoi(argv[2]) : -1;
  if (adds < 0 || views < 0) {
    std::fputs("usage: bench_incident_storm ADDS VIEWS PROGRAM\n", stderr);
    return 2;
  }
  unsetenv("QUERY_STRING");
  unsetenv("CONTENT_LENGTH");
  int gate[2];
  if (pipe(gate) != 0) return 1;
  std::map<pid_t, bool> isAdd;
  const int total = adds + views;
  for (int i = 0; i < total; ++i) {
    // Views spread evenly among the adds.
    const bool view = views > 0 && i % (total / views) == 0 && i / (total / views) < views;
    pid_t pid = StartHeldChild(gate, argv[3], view ? i / (total / views) : -1);
    if (pid > 0) isAdd[pid] = !view;
  }
  close(gate[0]);
  const double start = Now();
  close(gate[1]);
  std::vector<double> addSeconds;
  double slowestView = 0;
  int failures = total - static_cast<int>(isAdd.size());
  for (std::size_t left = isAdd.size(); left > 0; --left) {
    int status = 0;
    pid_t pid = wait(&status);
    if (pid < 0) break;
    const double took = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    if (isAdd[pid]) {
      addSeconds.push_back(took);
    } else {
      slowestView = std::max(slowestView, took);
    }
  }
  const double all = Now() - start;
  const double slowestAdd = addSeconds.empty() ? 0 : *std::max_element(addSeconds.begin(), addSeconds.end());
  std::printf("%.3f %.3f %.3f %.3f %d\n", all, Median(addSeconds), slowestAdd, slowestView, failures);
  return failures == 0 ? 0 : 1;
}
