// Child processes through CreateProcessA. Every child is put in one job
// object of this process that kills its members when the last handle to it
// closes, so a test program that dies takes its children along.
//
// interrupt() sends a real Ctrl+C. Windows sends it to every process of a
// console, not to one process, so each child gets a console of its own
// (hidden) and interrupt() joins that console for the moment of sending.
// This process also receives that Ctrl+C: a handler of its own swallows it.
#include "platform/child_process.h"

#include <mutex>

#include "platform/win32/windows_headers.h"

namespace platform {

namespace {

HANDLE processHandle(void* handle) { return static_cast<HANDLE>(handle); }

// The job every child joins; closed only by the end of this process. Null
// when the system refuses jobs (the child then simply runs on its own).
HANDLE childJob() {
  static HANDLE job = [] {
    HANDLE created = CreateJobObjectA(nullptr, nullptr);
    if (created == nullptr) return created;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    return created;
  }();
  return job;
}

// Serialises interrupt(): a process belongs to one console at a time.
std::mutex& consoleMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// This process's share of the Ctrl+C it sends to a child's console; it is
// delivered later, on a thread of its own, so it stays swallowed.
BOOL WINAPI swallowInterrupt(DWORD event) { return event == CTRL_C_EVENT ? TRUE : FALSE; }

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds blanks or quotes, backslashes doubled before a quote.
std::string quoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string commandLine(const ChildProcessOptions& options) {
  std::string line = quoteArgument(options.executable);
  for (const std::string& argument : options.arguments) line += " " + quoteArgument(argument);
  return line;
}

// An inheritable handle on a new (or truncated) file; the parent keeps
// other processes free to read it while the child writes.
HANDLE openOutput(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string failure(const std::string& what, const std::string& subject) {
  const DWORD code = GetLastError();
  return what + " failed for " + subject + ": " + win32::formatMessageLine(code) + " (" +
         std::to_string(code) + ")";
}

// Closes what start() opened for the child's standard streams.
class OutputFiles {
 public:
  ~OutputFiles() {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  }
  HANDLE out = INVALID_HANDLE_VALUE;
  HANDLE err = INVALID_HANDLE_VALUE;
};

}  // namespace

ChildProcess::~ChildProcess() {
  if (handle_ == nullptr) return;
  if (!exited_) {
    TerminateProcess(processHandle(handle_), 1);
    WaitForSingleObject(processHandle(handle_), INFINITE);
  }
  CloseHandle(processHandle(handle_));
}

bool ChildProcess::start(const ChildProcessOptions& options, std::string& errorText) {
  if (started()) {
    errorText = "child process already started";
    return false;
  }
  OutputFiles files;
  if (!options.stdoutPath.empty()) {
    files.out = openOutput(options.stdoutPath);
    if (files.out == INVALID_HANDLE_VALUE) {
      errorText = failure("open stdout", options.stdoutPath);
      return false;
    }
  }
  if (!options.stderrPath.empty()) {
    files.err = openOutput(options.stderrPath);
    if (files.err == INVALID_HANDLE_VALUE) {
      errorText = failure("open stderr", options.stderrPath);
      return false;
    }
  }

  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;  // the child's own console stays out of sight
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = files.out != INVALID_HANDLE_VALUE ? files.out : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = files.err != INVALID_HANDLE_VALUE ? files.err : GetStdHandle(STD_ERROR_HANDLE);

  std::string line = commandLine(options);
  PROCESS_INFORMATION info = {};
  // A console of its own, for interrupt(). Suspended until it has joined
  // the job, so not even its first instruction runs outside it.
  const DWORD flags = CREATE_NEW_CONSOLE | CREATE_SUSPENDED;
  if (!CreateProcessA(options.executable.c_str(), &line[0], nullptr, nullptr, TRUE, flags, nullptr,
                      options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
                      &startup, &info)) {
    errorText = failure("CreateProcess", options.executable);
    return false;
  }
  HANDLE job = childJob();
  if (job != nullptr) AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);

  handle_ = info.hProcess;
  id_ = static_cast<long>(info.dwProcessId);
  exited_ = false;
  exitCode_ = -1;
  endSignal_ = 0;
  return true;
}

bool ChildProcess::sendSignal(int) { return false; }

bool ChildProcess::interrupt() {
  if (!started() || exited_) return false;
  std::lock_guard<std::mutex> lock(consoleMutex());
  static const bool swallowing = SetConsoleCtrlHandler(swallowInterrupt, TRUE) != 0;
  if (!swallowing) return false;
  FreeConsole();
  bool sent = AttachConsole(static_cast<DWORD>(id_)) &&
              GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  FreeConsole();
  AttachConsole(ATTACH_PARENT_PROCESS);  // the console this process started in, if any
  return sent;
}

// Windows has no polite request to another process: it ends at once.
bool ChildProcess::terminate() { return forceKill(); }

bool ChildProcess::forceKill() {
  if (!started() || exited_) return false;
  return TerminateProcess(processHandle(handle_), 1) != 0;
}

bool ChildProcess::reap(bool block) {
  if (exited_) return true;
  if (WaitForSingleObject(processHandle(handle_), block ? INFINITE : 0) != WAIT_OBJECT_0) {
    return false;
  }
  DWORD code = 0;
  GetExitCodeProcess(processHandle(handle_), &code);
  exited_ = true;
  exitCode_ = static_cast<int>(code);
  return true;
}

bool ChildProcess::waitForExit(int timeoutMs) {
  if (!started()) return false;
  if (exited_) return true;
  const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  if (WaitForSingleObject(processHandle(handle_), wait) != WAIT_OBJECT_0) return false;
  return reap(false);
}

}  // namespace platform
