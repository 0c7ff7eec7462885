/*
 * Starts a child whose standard output and error share one pipe, and collects what it writes on a
 * reader thread. waitForEnd waits, terminates an overrunning child, joins the reader and returns
 * the exit code with the text; the destructor does the same without waiting.
 */
#include "support/windows_test_support.h"

namespace tolvany::testing {

std::wstring thisProgramWith(std::wstring_view arguments) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  // The program path is quoted so any spaces in it stay one argument.
  return L"\"" + path + L"\" " + std::wstring(arguments);
}

ChildProcess::ChildProcess(std::wstring commandLine) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd_, &writeEnd, &inheritable, 0)) {
    ADD_FAILURE() << "cannot make a pipe (" << GetLastError() << ")";
    return;
  }
  // Only the write end is inheritable, so the child never holds the read end.
  SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  const BOOL created = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // Closing the parent's copy right after CreateProcessW, whether it succeeded or not, leaves the
  // child as the only writer.
  CloseHandle(writeEnd);
  if (!created) {
    ADD_FAILURE() << "cannot start the child (" << GetLastError() << ")";
    return;
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  id_ = process.dwProcessId;
  // The pipe ends when the child ends, the only other holder of its write end.
  reader_ = std::thread([this] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      output_.append(buffer, got);
    }
  });
}

ChildOutcome ChildProcess::waitForEnd(std::chrono::milliseconds timeout) {
  ChildOutcome outcome;
  if (!process_) return outcome;
  outcome.ended =
      WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
  if (!outcome.ended) TerminateProcess(process_, 1);
  // Waiting after termination makes the exit code final and lets the pipe close.
  WaitForSingleObject(process_, INFINITE);
  GetExitCodeProcess(process_, &outcome.exitCode);
  // The reader appends to output_ until the pipe ends, so it is joined before output_ is copied.
  if (reader_.joinable()) reader_.join();
  outcome.errorStream = output_;
  return outcome;
}

ChildProcess::~ChildProcess() {
  if (process_) {
    // A zero timeout terminates a child that is still running.
    waitForEnd(std::chrono::milliseconds(0));
    CloseHandle(process_);
  }
  if (reader_.joinable()) reader_.join();
  if (readEnd_) CloseHandle(readEnd_);
}

}  // namespace tolvany::testing
