# Start-up: the fatal stop, the definition thread and the run road.
add_library(tolvany_fatal STATIC ${CMAKE_CURRENT_LIST_DIR}/fatal.cc)
target_include_directories(tolvany_fatal PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tolvany_fatal PUBLIC Threads::Threads)

add_library(tolvany_startup STATIC
  ${CMAKE_CURRENT_LIST_DIR}/definition_thread.cc
  ${CMAKE_CURRENT_LIST_DIR}/startup.cc
  ${CMAKE_CURRENT_LIST_DIR}/run.cc)
target_include_directories(tolvany_startup PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tolvany_startup PUBLIC tolvany_fatal tolvany_shell tolvany_opener tolvany_definition
                      tolvany_builtin_assets Threads::Threads)

add_executable(startup_test
  ${CMAKE_CURRENT_LIST_DIR}/definition_thread_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/startup_test.cc)
target_link_libraries(startup_test PRIVATE tolvany_startup GTest::gtest_main)
target_include_directories(startup_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/host)
gtest_discover_tests(startup_test PROPERTIES LABELS cpp)
