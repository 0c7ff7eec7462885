# Start-up: the fatal stop, the definition thread and the run road.
# The report is shared; how the process ends is the platform's.
if(WIN32)
  set(TOLVANY_FATAL_STOP ${CMAKE_CURRENT_LIST_DIR}/windows/fatal.cc)
else()
  set(TOLVANY_FATAL_STOP ${CMAKE_CURRENT_LIST_DIR}/fatal.cc)
endif()
add_library(tolvany_fatal STATIC ${CMAKE_CURRENT_LIST_DIR}/fatal_report.cc ${TOLVANY_FATAL_STOP})
target_include_directories(tolvany_fatal PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tolvany_fatal PUBLIC Threads::Threads)

add_library(tolvany_startup STATIC
  ${CMAKE_CURRENT_LIST_DIR}/definition_thread.cc
  ${CMAKE_CURRENT_LIST_DIR}/startup.cc
  ${CMAKE_CURRENT_LIST_DIR}/run.cc)
target_include_directories(tolvany_startup PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tolvany_startup PUBLIC tolvany_fatal tolvany_shell tolvany_opener tolvany_definition
                      tolvany_builtin_assets Threads::Threads)

# These tests use Linux's threads and death tests; the Windows build tests its own pieces.
if(WIN32)
  return()
endif()

add_executable(startup_test
  ${CMAKE_CURRENT_LIST_DIR}/definition_thread_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/startup_test.cc)
target_link_libraries(startup_test PRIVATE tolvany_startup GTest::gtest_main)
target_include_directories(startup_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/host)
gtest_discover_tests(startup_test PROPERTIES LABELS cpp)
