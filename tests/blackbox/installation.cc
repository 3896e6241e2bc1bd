#include "tests/blackbox/installation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/blackbox/store_dump.h"

namespace {

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

// Feeds `input` to `inFd` while draining `outFd` and `errFd`, so that neither
// side blocks on a full pipe.
void Exchange(int inFd, const std::string& input, int outFd, int errFd, std::string* out,
              std::string* err) {
  std::size_t written = 0;
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        (i == 0 ? out : err)->append(buffer, count);
      } else {
        close(fds[i].fd);
        (i == 0 ? outFd : errFd) = -1;
      }
    }
    if (inFd >= 0 && fds[2].revents != 0) {
      ssize_t count = write(inFd, input.data() + written, input.size() - written);
      if (count > 0) written += count;
      if (count < 0 || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

Installation::Installation() {
  char pattern[] = "/tmp/heraldix-test-XXXXXX";
  dir_ = mkdtemp(pattern);
  chmod(dir_.c_str(), 0755);  // readable by the unprivileged runs of some tests
  WriteRegistry(RegistryText(dir_));
}

Installation::~Installation() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

std::string Installation::RegistryText(const std::string& rootDir, int wait1, int wait2) {
  char waits[128];
  std::snprintf(waits, sizeof waits, "\"browserwait1\"=dword:%08x\n\"browserwait2\"=dword:%08x\n",
                static_cast<unsigned>(wait1), static_cast<unsigned>(wait2));
  return "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n\"rootdir\"=\"" +
         rootDir + "\"\n\"url\"=\"http://localhost/\"\n" + waits;
}

void Installation::WriteRegistry(const std::string& text) const { WriteFile("heraldix.reg", text); }

void Installation::WriteFile(const std::string& name, const std::string& content) const {
  std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string Installation::ReadFile(const std::string& name) const {
  return ReadWholeFile(dir_ + "/" + name);
}

std::vector<std::string> Installation::EnvironmentFor(const Environment& env) const {
  Environment all = {
      {"PATH", "/usr/bin:/bin"}, {"TZ", timeZone}, {"HERALDIX_REGISTRY", registryPath()}};
  for (const auto& entry : env) all[entry.first] = entry.second;
  std::vector<std::string> entries;
  for (const auto& entry : all) entries.push_back(entry.first + "=" + entry.second);
  return entries;
}

RunResult Installation::Run(const std::vector<std::string>& args, const Environment& env,
                            const std::string& input) const {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return RunResult{};
  }
  std::vector<std::string> argv = {HERALDIX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = EnvironmentFor(env);
  const bool asNobody = env.count("HERALDIX_TEST_RUN_AS_NOBODY") != 0;
  pid_t pid = fork();
  if (pid == 0) {
    if (asNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(HERALDIX_BINARY, PointersTo(argv).data(), PointersTo(envp).data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunResult result;
  Exchange(in[1], input, out[0], err[0], &result.out, &result.err);
  result.exitCode = Wait(pid);
  return result;
}

pid_t Installation::Start(const std::vector<std::string>& args, const Environment& env,
                          int* inputFd) const {
  std::vector<std::string> argv = {HERALDIX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = EnvironmentFor(env);
  int input[2] = {-1, -1};
  if (inputFd != nullptr && pipe2(input, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(inputFd != nullptr ? input[0] : null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(HERALDIX_BINARY, PointersTo(argv).data(), PointersTo(envp).data());
    _exit(127);
  }
  if (inputFd != nullptr) {
    close(input[0]);
    *inputFd = input[1];
  }
  return pid;
}

int Installation::Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Installation::Add(const std::string& text) const {
  RunResult result = Run({"-addtext", text});
  ASSERT_EQ(result.exitCode, 0) << result.err;
}

namespace {

// One line of db_load's -T text: printable bytes as they are, "\\" for a
// backslash, "\hh" for anything else.
std::string LoadLine(const std::string& bytes) {
  std::string line;
  char hex[4];
  for (unsigned char c : bytes) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      line.push_back(static_cast<char>(c));
    } else {
      std::snprintf(hex, sizeof hex, "\\%02x", c);
      line += hex;
    }
  }
  return line + "\n";
}

}  // namespace

void Installation::LoadStore(
    const std::vector<std::pair<std::string, std::string>>& records) const {
  std::string text;
  for (const auto& record : records) text += LoadLine(record.first) + LoadLine(record.second);
  WriteFile("load.txt", text);
  std::string command = "db5.3_load -T -t btree -f '" + dir_ + "/load.txt' '" + storePath() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<std::pair<std::string, std::string>> Installation::Records() const {
  return DumpStore(storePath());
}
