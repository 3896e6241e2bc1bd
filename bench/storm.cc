// bench_storm COUNT PROGRAM [ARG...]
// Starts COUNT copies of PROGRAM at the same moment and waits for all of
// them. The children are forked first and held at a pipe; closing it lets
// them all exec at once. Prints the seconds from that moment to the last
// exit, then a blank and the number of children that did not exit with 0.
// Exit 0 when all exited with 0, 1 when any did not, 2 on bad usage.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace heraldix {

namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Forks one child that waits until `gate` is closed, then runs the program.
pid_t StartHeldChild(int gate[2], char** program) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  close(gate[1]);
  char byte;
  while (read(gate[0], &byte, 1) > 0) {
  }
  close(gate[0]);
  execvp(program[0], program);
  std::perror(program[0]);
  _exit(127);
}

}  // namespace

}  // namespace heraldix

int main(int argc, char** argv) {
  using namespace heraldix;
  int count = argc > 2 ? std::atoi(argv[1]) : 0;
  if (count <= 0) {
    std::fputs("usage: bench_storm COUNT PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  int gate[2];
  if (pipe(gate) != 0) {
    std::perror("pipe");
    return 1;
  }
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t pid = StartHeldChild(gate, argv + 2);
    if (pid < 0) {
      std::perror("fork");
      break;
    }
    children.push_back(pid);
  }
  close(gate[0]);
  const double start = Now();
  close(gate[1]);
  int failures = count - static_cast<int>(children.size());
  for (pid_t pid : children) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failures;
    }
  }
  std::printf("%.6f %d\n", Now() - start, failures);
  return failures == 0 ? 0 : 1;
}
