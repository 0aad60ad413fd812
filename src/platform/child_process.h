// Starting another program and watching it: used by the tests that run the
// gateway as a whole process.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ChildProcessOptions {
  std::string executable;              // path of the program
  std::vector<std::string> arguments;  // after the program's own name
  std::string workingDirectory;        // empty: the caller's
  std::string stdoutPath;              // empty: inherited; otherwise created or truncated
  std::string stderrPath;              // the same for standard error
};

// On Linux the child is killed when the thread that started it ends (so a
// crashed test leaves no child behind): start children from a thread that
// outlives them, such as the test's own.
class ChildProcess {
 public:
  ChildProcess() = default;
  // A child still running is killed and reaped, so a failing test never
  // leaves one behind.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False with a reason when the program cannot be started (not found, not
  // executable, a redirection or the working directory fails).
  bool start(const ChildProcessOptions& options, std::string& errorText);

  bool started() const { return id_ > 0; }
  unsigned long id() const { return id_ > 0 ? static_cast<unsigned long>(id_) : 0; }

  // The interrupt a console's Ctrl+C sends (SIGINT on POSIX; on Windows a
  // best effort, see win32/child_process.cpp).
  bool interrupt();
  // A polite request to end (SIGTERM on POSIX). Windows has none: the child
  // is ended at once, as by forceKill.
  bool terminate();
  // Ends the child at once (SIGKILL, TerminateProcess).
  bool forceKill();

  // Waits up to `timeoutMs` for the child to end; true once it has ended.
  bool waitForExit(int timeoutMs);
  bool hasExited() const { return exited_; }
  // Valid once ended: the exit code, or -1 when a signal ended it.
  int exitCode() const { return exitCode_; }
  // The signal that ended the child; 0 when it exited by itself.
  int endSignal() const { return endSignal_; }

 private:
  bool sendSignal(int signalNumber);
  bool reap(bool block);

  long id_ = 0;
  // The process handle, where the system has one (Windows).
  [[maybe_unused]] void* handle_ = nullptr;
  bool exited_ = false;
  int exitCode_ = -1;
  int endSignal_ = 0;
};

}  // namespace platform
