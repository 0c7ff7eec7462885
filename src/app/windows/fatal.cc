#include "app/fatal.h"

#include <windows.h>

#include <algorithm>

namespace tolvany::app {
namespace {

// The fatal-exit code of the system's fail-fast.
constexpr unsigned kFastFailFatalAppExit = 7;

void writeAll(HANDLE stream, std::string_view bytes) {
  // A GUI program has no error stream unless whoever started it redirected one.
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(stream, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

// The system's fail-fast: the process ends at once with the fail-fast status, without
// unwinding, exit handlers or error-reporting dialogs of the program's own. The interrupt with
// the code in ECX is how the system's fail-fast is raised on x86-64.
[[noreturn]] void failFast(unsigned code) {
  __asm__ volatile("int $0x29" : : "c"(code) : "memory");
  __builtin_unreachable();
}

}  // namespace

void fatalStop(std::string_view message, std::source_location where) {
  writeAll(GetStdHandle(STD_ERROR_HANDLE), detail::fatalReport(message, where));
  failFast(kFastFailFatalAppExit);
}

}  // namespace tolvany::app
