# The Windows build: cross-compiled with mingw-w64 (toolchain file cmake/mingw-w64.cmake), its
# tests run under Wine. Debian has no Windows builds of the host's libraries, so they come from
# source: brotli from .deps/brotli (scripts/fetch-brotli-source.sh), GoogleTest from Debian's
# googletest sources, nlohmann-json (header-only) from its Debian headers. The build-time tool
# that stores the front end comes from a native build of the same tree (TOLVANY_HOST_BUILD),
# and so does the front end in dist/.

set(TOLVANY_HOST_BUILD "${PROJECT_SOURCE_DIR}/build" CACHE PATH
    "A native build of this tree; the Windows build runs its tools")
set(TOLVANY_BROTLI_SOURCE "${PROJECT_SOURCE_DIR}/.deps/brotli" CACHE PATH
    "brotli's sources, as scripts/fetch-brotli-source.sh leaves them")
set(TOLVANY_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")

# The front end is built by the native build; this one stores what is in dist/, again whenever
# the page there changes (its script names change with every new build).
set(TOLVANY_BUILD_WEB OFF CACHE BOOL "" FORCE)
set(TOLVANY_PREBUILT_WEB_FILES ${PROJECT_SOURCE_DIR}/dist/index.html)

# Everything static: the programs run under Wine without the toolchain's DLLs beside them.
add_link_options(-static)
# Windows 10 and later: the system functions of the host's Windows pieces.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

enable_language(C)
enable_language(RC)
find_package(Threads REQUIRED)

# brotli: the decoder for the product, the encoder for the tests' tables.
if(NOT EXISTS ${TOLVANY_BROTLI_SOURCE}/c/include/brotli/decode.h)
  message(FATAL_ERROR "brotli's sources are missing in ${TOLVANY_BROTLI_SOURCE}: "
                      "run scripts/fetch-brotli-source.sh")
endif()
file(GLOB TOLVANY_BROTLI_COMMON ${TOLVANY_BROTLI_SOURCE}/c/common/*.c)
file(GLOB TOLVANY_BROTLI_DEC ${TOLVANY_BROTLI_SOURCE}/c/dec/*.c)
file(GLOB TOLVANY_BROTLI_ENC ${TOLVANY_BROTLI_SOURCE}/c/enc/*.c)
add_library(tolvany_brotli STATIC
            ${TOLVANY_BROTLI_COMMON} ${TOLVANY_BROTLI_DEC} ${TOLVANY_BROTLI_ENC})
target_include_directories(tolvany_brotli SYSTEM PUBLIC ${TOLVANY_BROTLI_SOURCE}/c/include)
target_compile_options(tolvany_brotli PRIVATE -w)
add_library(PkgConfig::BROTLI ALIAS tolvany_brotli)

# nlohmann-json: the Debian headers alone, through a folder that holds nothing else.
set(TOLVANY_JSON_INCLUDE ${CMAKE_BINARY_DIR}/include-json)
file(MAKE_DIRECTORY ${TOLVANY_JSON_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${TOLVANY_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(tolvany_json INTERFACE)
target_include_directories(tolvany_json SYSTEM INTERFACE ${TOLVANY_JSON_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS tolvany_json)

# GoogleTest, built for the target (it defines GTest::gtest and GTest::gtest_main).
add_subdirectory(${TOLVANY_GOOGLETEST_SOURCE}/googletest ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)

# Tests and test discovery run the programs under Wine, in a scratch prefix of this build.
find_program(TOLVANY_WINE wine64 PATHS /usr/lib/wine REQUIRED)
find_program(TOLVANY_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
set(TOLVANY_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(TOLVANY_OPEN_LOG ${CMAKE_BINARY_DIR}/opened-addresses.log)
set(TOLVANY_OPEN_RECORDER ${CMAKE_BINARY_DIR}/open-recorder.sh)
configure_file(${PROJECT_SOURCE_DIR}/cmake/open-recorder.sh.in ${TOLVANY_OPEN_RECORDER}
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
# Wine's first start makes the prefix (some seconds); do it once here rather than in a test.
execute_process(COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh RESULT_VARIABLE TOLVANY_WINE_READY
                TIMEOUT 300)
if(NOT TOLVANY_WINE_READY EQUAL 0)
  message(FATAL_ERROR "Wine could not prepare its prefix in ${TOLVANY_WINE_PREFIX}")
endif()

# Icon files for the resources are written by a Node script (Node builds the front end anyway).
find_program(TOLVANY_NODE node REQUIRED)
set(TOLVANY_ICON_FILES ${PROJECT_SOURCE_DIR}/tools/windows/icon_files.mjs)

# Discovery lists each test program's tests under Wine, whose start takes longer than a native
# one when the machine is busy: allow more than GoogleTest's default 5 seconds.
function(gtest_discover_tests target)
  _gtest_discover_tests(${target} ${ARGN} DISCOVERY_TIMEOUT 60)
endfunction()

# Every test of this build carries the label "windows".
set_property(DIRECTORY PROPERTY LABELS windows)

# The tool that stores the front end, from the native build.
function(tolvany_import_host_tools)
  set(tool ${TOLVANY_HOST_BUILD}/tools/embed_assets)
  if(NOT EXISTS ${tool})
    message(FATAL_ERROR "${tool} is missing: build the native configuration first "
                        "(cmake -S . -B build && cmake --build build)")
  endif()
  if(NOT EXISTS ${TOLVANY_DIST_DIR}/index.html)
    message(FATAL_ERROR "${TOLVANY_DIST_DIR} holds no built front end: build the native "
                        "configuration first")
  endif()
  add_executable(embed_assets IMPORTED GLOBAL)
  set_target_properties(embed_assets PROPERTIES IMPORTED_LOCATION ${tool})
endfunction()
