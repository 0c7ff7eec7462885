// The definition thread on Windows: its own thread, with a stack of 8 MiB.

#include "app/definition_thread.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "app/fatal.h"

namespace tolvany::app {
namespace {

TEST(WindowsDefinitionThread, RunsOnAThreadOfItsOwnWithAnEightMebibyteStack) {
  const DWORD caller = GetCurrentThreadId();
  struct Seen {
    DWORD thread = 0;
    ULONG_PTR stack = 0;
    std::string name;
  };
  const Seen seen = buildOnDefinitionThread([] {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return Seen{GetCurrentThreadId(), high - low, currentThreadName()};
  });
  EXPECT_NE(seen.thread, caller);
  EXPECT_EQ(seen.stack, 8'388'608u);
  EXPECT_EQ(seen.name, kDefinitionThreadName);
}

}  // namespace
}  // namespace tolvany::app
