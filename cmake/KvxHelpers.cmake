# Shared compile settings and small helpers for module targets.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(kvx_warnings INTERFACE)
target_compile_options(kvx_warnings INTERFACE -Wall -Wextra)
if(KVX_WERROR)
  target_compile_options(kvx_warnings INTERFACE -Werror)
endif()

# kvx_module(NAME DIR [DEPS ...]): a static library from every .cpp in src/DIR,
# with *_win.cpp only on Windows and *_posix.cpp only elsewhere.
function(kvx_module name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp")
  if(WIN32)
    list(FILTER _srcs EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER _srcs EXCLUDE REGEX "_win\\.cpp$")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARGN} PRIVATE kvx_warnings)
endfunction()

# kvx_test(NAME DIR DEPS...): one gtest executable from every *_test.cpp in tests/DIR.
function(kvx_test name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${dir}/*_test.cpp")
  if(WIN32)
    list(FILTER _srcs EXCLUDE REGEX "_posix_test\\.cpp$")
  else()
    list(FILTER _srcs EXCLUDE REGEX "_win_test\\.cpp$")
  endif()
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/tools")
  target_link_libraries(${name} PRIVATE ${ARGN} kvx_test_support GTest::gtest GTest::gmock GTest::gtest_main kvx_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
