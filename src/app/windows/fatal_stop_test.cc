/*
 * Checks fatalStop by running this same program again as a child with "--stop-fatally main" or
 * "--stop-fatally other". The child stops on the main thread or on a second thread. The parent
 * then checks the fail-fast exit status and that the error stream holds exactly one report naming
 * the stopping thread. Any clean-up or continuation would add a line and fail the comparison.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "app/fatal.h"
#include "support/windows_test_support.h"

// The child's side: started again with "--stop-fatally <how>", it stops fatally and must not
// come back. An exit handler would write to the error stream if it ran.
[[noreturn]] void stopFatally(std::string_view how) {
  // The exit handler's line must never appear; it would show that normal process exit ran.
  std::atexit([] { std::fputs("an exit handler ran\n", stderr); });
  tolvany::app::nameCurrentThread("main");
  if (how == "main") tolvany::app::fatalStop("unable to go on: the reason");
  std::thread([] {
    tolvany::app::nameCurrentThread("tolvany-shell-definition-builder");
    tolvany::app::fatalStop("building the application definition failed");
  }).join();
  // These lines run only if fatalStop returned or ended just its own thread, and either would add
  // text to the expected stream.
  std::fputs("the main thread went on\n", stderr);
  std::exit(0);
}

int main(int argc, char** argv) {
  // Checked before InitGoogleTest, so a child never runs the tests itself.
  if (argc == 3 && std::strcmp(argv[1], "--stop-fatally") == 0) stopFatally(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace tolvany::app {
namespace {

struct StopCase {
  const char* how;
  std::string report;  // the whole error stream, up to the source position's numbers
};

void PrintTo(const StopCase& row, std::ostream* os) { *os << row.how; }

class FatalStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(FatalStop, WritesOneReportThenEndsThroughFailFastWithNoCleanUp) {
  // Each char of the case name is widened on its own, which suffices for these ASCII names.
  const auto outcome = testing::runChild(
      testing::thisProgramWith(
          L"--stop-fatally " +
          std::wstring(GetParam().how, GetParam().how + std::strlen(GetParam().how))),
      std::chrono::seconds(60));
  ASSERT_TRUE(outcome.ended);
  // The status is printed in hex on failure, the form in which such codes are usually compared.
  EXPECT_EQ(outcome.exitCode, testing::kFailFastStatus) << std::hex << outcome.exitCode;
  // Line and column are replaced with L:C, so edits to this file do not break the expected report.
  EXPECT_EQ(testing::withoutSourcePosition(outcome.errorStream, "fatal_stop_test.cc"),
            GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Threads, FatalStop,
    ::testing::Values(StopCase{"main",
                               "thread 'main' stopped at src/app/windows/fatal_stop_test.cc:L:C:\n"
                               "unable to go on: the reason\n"},
                      StopCase{"other",
                               "thread 'tolvany-shell-definition-builder' stopped at "
                               "src/app/windows/fatal_stop_test.cc:L:C:\n"
                               "building the application definition failed\n"}),
    [](const auto& info) { return std::string(info.param.how) + "_thread"; });

}  // namespace
}  // namespace tolvany::app
