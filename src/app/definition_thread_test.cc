/*
 * Checks the definition thread from both sides: the body runs on a separate thread with the 8 MiB
 * stack and both names, and its result comes back by move. A refused start, an exception inside
 * the body and fatalStop itself each end the process with the exact report.
 */
#include "app/definition_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/fatal.h"

namespace tolvany::app {
namespace {

// Filled inside the thread and returned, so the checks below run on the caller's thread after the
// join.
struct SeenInside {
  std::size_t stackSize = 0;
  std::string systemName;
  std::string reportName;
  bool otherThread = false;
};

TEST(DefinitionThread, RunsOnItsOwnThreadWithAnEightMebibyteStackAndItsName) {
  pthread_t caller = pthread_self();
  auto seen = buildOnDefinitionThread([&] {
    SeenInside inside;
    pthread_attr_t attributes;
    EXPECT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    // 8'388'608 bytes is 8 × 1024 × 1024.
    pthread_attr_getstacksize(&attributes, &inside.stackSize);
    pthread_attr_destroy(&attributes);
    // The system keeps at most 15 bytes plus the terminator, so "tolvany-shell-d" is the first 15
    // bytes of the 32-byte report name.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    inside.systemName = name;
    inside.reportName = currentThreadName();
    inside.otherThread = !pthread_equal(pthread_self(), caller);
    return inside;
  });
  EXPECT_TRUE(seen.otherThread);
  EXPECT_EQ(seen.stackSize, 8'388'608u);
  EXPECT_EQ(seen.reportName, "tolvany-shell-definition-builder");
  EXPECT_EQ(seen.reportName.size(), 32u);
  EXPECT_EQ(seen.systemName, "tolvany-shell-d");
}

TEST(DefinitionThread, HandsItsResultBackByMove) {
  // A unique_ptr cannot be copied, so this compiles only because the result is moved out of the
  // optional.
  auto result = buildOnDefinitionThread([] { return std::make_unique<std::string>("record"); });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "record");
}

// A thread starter that refuses, as pthread_create does when the system is out of threads.
template <int Code>
int refuse(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) {
  // Returns the error without calling the entry function, so the body never runs.
  return Code;
}

struct StartFailure {
  const char* error;  // the refusal's name, as the test's name
  ThreadStarter starter;
  const char* expected;
};

void PrintTo(const StartFailure& row, std::ostream* os) { *os << row.error; }

class DefinitionThreadStart : public ::testing::TestWithParam<StartFailure> {};

TEST_P(DefinitionThreadStart, StopsFatallyWithTheSystemsError) {
  // The threadsafe style re-runs the test program in the child process, which suits a process that
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  bool ran = false;
  EXPECT_DEATH(buildOnDefinitionThread([&] { return ran = true; }, GetParam().starter),
               GetParam().expected);
  EXPECT_FALSE(ran);
}

// Only the EAGAIN row checks the whole report. Its position names this test file because `where`
// defaults to the call site of buildOnDefinitionThread.
INSTANTIATE_TEST_SUITE_P(
    Errors, DefinitionThreadStart,
    ::testing::Values(
        StartFailure{"EAGAIN", &refuse<EAGAIN>,
                     "thread '[^']+' stopped at src/app/definition_thread_test.cc:[0-9]+:[0-9]+:\n"
                     "unable to create thread with 8MiB stack: Resource temporarily "
                     "unavailable \\(os error 11\\)\n"},
        StartFailure{"EPERM", &refuse<EPERM>,
                     "unable to create thread with 8MiB stack: Operation not permitted "
                     "\\(os error 1\\)"},
        StartFailure{"EINVAL", &refuse<EINVAL>,
                     "unable to create thread with 8MiB stack: Invalid argument "
                     "\\(os error 22\\)"}),
    [](const auto& info) { return std::string(info.param.error); });

TEST(DefinitionThread, AFailureInsideStopsTheProcessFromThatThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The full 32-byte name, set by nameCurrentThread, rather than the shortened system name.
  EXPECT_DEATH(buildOnDefinitionThread([]() -> int { throw std::runtime_error("out of ink"); }),
               "thread 'tolvany-shell-definition-builder' stopped at .*\n"
               "building the application definition failed: out of ink");
}

TEST(FatalStop, WritesOneReportWithThreadPositionAndMessageThenAbortsWithoutUnwinding) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Unwound {
    ~Unwound() { std::fputs("unwound\n", stderr); }
  };
  // The pattern is anchored at both ends, so the destructor's "unwound" line must never appear.
  EXPECT_EXIT(
      {
        Unwound local;
        nameCurrentThread("main");
        fatalStop("something broke");
      },
      ::testing::KilledBySignal(SIGABRT),
      "^thread 'main' stopped at src/app/definition_thread_test.cc:[0-9]+:[0-9]+:\n"
      "something broke\n$");
}

}  // namespace
}  // namespace tolvany::app
