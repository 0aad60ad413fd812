#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace platform {

namespace {

// What the child writes into the pipe when it cannot exec; the parent reads
// it to tell "could not start" from "started and exited".
struct SpawnFailure {
  int stage;  // index into kStageNames
  int error;  // errno
};
const char* const kStageNames[] = {"chdir", "open stdout", "open stderr", "exec"};

[[noreturn]] void failInChild(int pipeFd, int stage) {
  SpawnFailure failure{stage, errno};
  ssize_t ignored = write(pipeFd, &failure, sizeof(failure));
  (void)ignored;
  _exit(127);
}

// Runs between fork and exec: async-signal-safe calls only.
void redirectInChild(const char* path, int targetFd, int pipeFd, int stage) {
  if (path == nullptr) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) failInChild(pipeFd, stage);
  if (fd != targetFd) {
    if (dup2(fd, targetFd) < 0) failInChild(pipeFd, stage);
    close(fd);
  }
}

// Runs between fork and exec: async-signal-safe calls only.
[[noreturn]] void execInChild(const ChildProcessOptions& options, char* const* argv, int pipeFd,
                              pid_t parent) {
#ifdef __linux__
  // A test program that dies (a crash, a timeout kill) takes its child along
  // instead of leaving it running. Tied to the thread that started the child.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
#else
  (void)parent;
#endif
  // The parent may block or ignore signals (the gateway's own tests do);
  // the child starts with the system's defaults.
  struct sigaction defaults;
  std::memset(&defaults, 0, sizeof(defaults));
  defaults.sa_handler = SIG_DFL;
  sigaction(SIGINT, &defaults, nullptr);
  sigaction(SIGTERM, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
    failInChild(pipeFd, 0);
  }
  redirectInChild(options.stdoutPath.empty() ? nullptr : options.stdoutPath.c_str(), STDOUT_FILENO,
                  pipeFd, 1);
  redirectInChild(options.stderrPath.empty() ? nullptr : options.stderrPath.c_str(), STDERR_FILENO,
                  pipeFd, 2);
  execv(argv[0], argv);
  failInChild(pipeFd, 3);
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (started() && !exited_) {
    sendSignal(SIGKILL);
    reap(true);
  }
}

bool ChildProcess::start(const ChildProcessOptions& options, std::string& errorText) {
  if (started()) {
    errorText = "child process already started";
    return false;
  }
  // Everything the child needs is prepared before fork: it may not allocate.
  std::vector<std::string> words;
  words.push_back(options.executable);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    errorText = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    errorText = std::string("fork: ") + std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (pid == 0) {
    close(pipeFds[0]);
    execInChild(options, argv.data(), pipeFds[1], parent);
  }
  close(pipeFds[1]);
  id_ = pid;
  exited_ = false;
  exitCode_ = -1;
  endSignal_ = 0;

  // The pipe closes on a successful exec; a report means the child failed.
  SpawnFailure failure{0, 0};
  ssize_t count;
  do {
    count = read(pipeFds[0], &failure, sizeof(failure));
  } while (count < 0 && errno == EINTR);
  close(pipeFds[0]);
  if (count == static_cast<ssize_t>(sizeof(failure))) {
    reap(true);
    id_ = 0;
    errorText = std::string(kStageNames[failure.stage]) + " failed for " + options.executable +
                ": " + std::strerror(failure.error);
    return false;
  }
  return true;
}

bool ChildProcess::sendSignal(int signalNumber) {
  if (!started() || exited_) return false;
  return kill(static_cast<pid_t>(id_), signalNumber) == 0;
}

bool ChildProcess::interrupt() { return sendSignal(SIGINT); }

bool ChildProcess::terminate() { return sendSignal(SIGTERM); }

bool ChildProcess::forceKill() { return sendSignal(SIGKILL); }

bool ChildProcess::reap(bool block) {
  if (exited_) return true;
  int status = 0;
  pid_t result;
  do {
    result = waitpid(static_cast<pid_t>(id_), &status, block ? 0 : WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result != static_cast<pid_t>(id_)) return false;
  exited_ = true;
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    endSignal_ = WTERMSIG(status);
  }
  return true;
}

bool ChildProcess::waitForExit(int timeoutMs) {
  if (!started()) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (reap(false)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace platform
