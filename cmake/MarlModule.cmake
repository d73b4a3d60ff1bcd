# marl_module(NAME SOURCES ... DEPS ...): one folder of backend/src as one static library.
# Includes are rooted at backend/src, so every header is reached as <module/File.h>.
function(marl_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(marl_${name} STATIC ${M_SOURCES})
  target_include_directories(marl_${name} PUBLIC ${MARL_SRC_DIR})
  target_link_libraries(marl_${name} PUBLIC ${M_DEPS})
endfunction()

# marl_test(NAME SOURCES ... DEPS ...): one GoogleTest binary, its cases registered with CTest.
function(marl_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${MARL_SRC_DIR} ${MARL_TESTS_DIR})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE MARL_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
                                             MARL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# marl_bench(NAME SOURCES ... DEPS ...): one Google Benchmark program (not run by the tests).
function(marl_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${MARL_SRC_DIR})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE MARL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
endfunction()
