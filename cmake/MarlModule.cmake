# marl_module(NAME SOURCES ... DEPS ...): one folder of backend/src as one static library.
# Includes are rooted at backend/src, so every header is reached as <module/File.h>.
function(marl_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(marl_${name} STATIC ${M_SOURCES})
  target_include_directories(marl_${name} PUBLIC ${MARL_SRC_DIR})
  target_link_libraries(marl_${name} PUBLIC ${M_DEPS})
endfunction()

# marl_test(NAME SOURCES ... DEPS ... [PROPERTIES ...]): one GoogleTest binary, its cases registered
# with CTest, each with the CTest properties given.
function(marl_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${MARL_SRC_DIR} ${MARL_TESTS_DIR})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE MARL_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
                                             MARL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${T_PROPERTIES})
endfunction()

# marl_bench(NAME SOURCES ... DEPS ...): one Google Benchmark program (not run by the tests).
function(marl_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${MARL_SRC_DIR})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE MARL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
endfunction()

# Each platform facility is one header, Name.h, with NameLinux.cpp and NameWindows.cpp beside it;
# the build takes the one for the system it builds for.
if(WIN32)
  set(MARL_PLATFORM Windows)
else()
  set(MARL_PLATFORM Linux)
endif()

# marl_platform_sources(VAR Name... [CASES Name...]): appends Name${MARL_PLATFORM}.cpp of each
# facility to VAR, and for each name after CASES a suite's Name${MARL_PLATFORM}Test.cpp, the cases
# that face of the facility has alone. A name without its file for this system stops the configure
# step. A file that only one system has is listed under if(WIN32) instead.
function(marl_platform_sources var)
  cmake_parse_arguments(P "" "" "CASES" ${ARGN})
  set(files)
  foreach(name ${P_UNPARSED_ARGUMENTS})
    list(APPEND files ${name}${MARL_PLATFORM}.cpp)
  endforeach()
  foreach(name ${P_CASES})
    list(APPEND files ${name}${MARL_PLATFORM}Test.cpp)
  endforeach()
  foreach(file ${files})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      message(FATAL_ERROR "missing platform source in ${CMAKE_CURRENT_SOURCE_DIR}: ${file}")
    endif()
  endforeach()
  set(${var} ${${var}} ${files} PARENT_SCOPE)
endfunction()
