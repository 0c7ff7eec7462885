#include "app/definition_thread.h"

#include <cstring>
#include <exception>
#include <string>

#include "app/fatal.h"

namespace tolvany::app {
namespace {

void* threadEntry(void* argument) {
  nameCurrentThread(kDefinitionThreadName);
  // The system keeps at most 15 bytes of a thread's name and refuses longer ones outright.
  std::string systemName(kDefinitionThreadName.substr(0, 15));
  pthread_setname_np(pthread_self(), systemName.c_str());
  auto& body = *static_cast<std::function<void()>*>(argument);
  try {
    body();
  } catch (const std::exception& error) {
    // A failure while building the record ends the whole process here, so the joining thread
    // never sees a half-built record.
    fatalStop(std::string("building the application definition failed: ") + error.what());
  } catch (...) {
    fatalStop("building the application definition failed");
  }
  return nullptr;
}

std::string systemError(int code) {
  std::string text = std::strerror(code);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace

namespace detail {

void runOnDefinitionThread(std::function<void()> body, ThreadStarter start,
                           std::source_location where) {
  pthread_attr_t attributes;
  int code = pthread_attr_init(&attributes);
  if (code == 0) code = pthread_attr_setstacksize(&attributes, kDefinitionThreadStackSize);
  pthread_t thread{};
  if (code == 0) code = start(&thread, &attributes, &threadEntry, &body);
  pthread_attr_destroy(&attributes);
  if (code != 0) {
    fatalStop(std::string(kThreadStartFailed) + ": " + systemError(code), where);
  }
  // Joining a thread we created and did not detach cannot fail.
  pthread_join(thread, nullptr);
}

}  // namespace detail
}  // namespace tolvany::app
