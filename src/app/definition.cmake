# The application definition: the compiled-in configuration of the host.
add_library(tolvany_definition STATIC
  ${CMAKE_CURRENT_LIST_DIR}/application_definition.cc
  ${CMAKE_CURRENT_LIST_DIR}/semver.cc)
target_include_directories(tolvany_definition PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(tolvany_definition
  PUBLIC tolvany_assets tolvany_capability tolvany_icon_loader nlohmann_json::nlohmann_json)

add_executable(application_definition_test ${CMAKE_CURRENT_LIST_DIR}/application_definition_test.cc
                                           ${CMAKE_CURRENT_LIST_DIR}/semver_test.cc)
target_link_libraries(application_definition_test
  PRIVATE tolvany_definition PkgConfig::BROTLI GTest::gtest_main)
gtest_discover_tests(application_definition_test PROPERTIES LABELS cpp)
