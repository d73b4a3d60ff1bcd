# The system DLLs that Windows does not keep among its known DLLs, which the loader would look for
# in the program's folder first, before the program runs: another user may have put a file of
# that name beside marl.exe (an unpacked download, a shared folder). Each is linked as a
# delay-loaded import instead, loaded at its first call, after the program's first step has left
# the system's folder as the only one searched (SetDefaultDllDirectories).
#
# Each one's delay-import library is made here from mingw-w64's import library and put first where
# the build looks for libraries, so every `-lNAME` and pkg-config's libraries find it; the delay
# loader's helper (__delayLoadHelper2) comes from mingw-w64's libdelayimp.
set(MARL_DELAY_LOADED_DLLS dwmapi mswsock crypt32 bcrypt winhttp)

string(REGEX REPLACE "gcc(-posix)?$" "" marl_tool_prefix "${CMAKE_C_COMPILER}")
find_program(MARL_DLLTOOL NAMES ${marl_tool_prefix}dlltool REQUIRED)
find_program(MARL_NM NAMES ${marl_tool_prefix}nm REQUIRED)

set(MARL_DELAY_IMPORTS_ROOT ${CMAKE_BINARY_DIR}/delay-imports)
file(MAKE_DIRECTORY ${MARL_DELAY_IMPORTS_ROOT}/lib)
get_cmake_property(marl_cache_variables CACHE_VARIABLES)
foreach(name ${MARL_DELAY_LOADED_DLLS})
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${name}.a
    OUTPUT_VARIABLE import_library OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${import_library}")
    message(FATAL_ERROR "mingw-w64 has no import library for ${name}.dll")
  endif()
  set(delay_library ${MARL_DELAY_IMPORTS_ROOT}/lib/lib${name}.a)
  if(NOT EXISTS ${delay_library} OR ${import_library} IS_NEWER_THAN ${delay_library})
    # The DLL's functions as its import library names them (__imp_NAME, one each).
    execute_process(COMMAND ${MARL_NM} ${import_library}
      OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    list(REMOVE_DUPLICATES imports)
    set(definitions "LIBRARY ${name}.dll\nEXPORTS\n")
    foreach(import ${imports})
      string(REPLACE " I __imp_" "" function "${import}")
      string(APPEND definitions "${function}\n")
    endforeach()
    file(WRITE ${MARL_DELAY_IMPORTS_ROOT}/${name}.def "${definitions}")
    execute_process(COMMAND ${MARL_DLLTOOL} --input-def ${MARL_DELAY_IMPORTS_ROOT}/${name}.def
      --dllname ${name}.dll --output-delaylib ${delay_library}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  # A tree configured before found the import library itself for pkg-config's libraries.
  foreach(variable ${marl_cache_variables})
    if(variable MATCHES "^pkgcfg_lib_.*_${name}$" AND NOT "${${variable}}" STREQUAL "${delay_library}")
      unset(${variable} CACHE)
    endif()
  endforeach()
endforeach()

list(PREPEND CMAKE_FIND_ROOT_PATH ${MARL_DELAY_IMPORTS_ROOT})
link_directories(BEFORE ${MARL_DELAY_IMPORTS_ROOT}/lib)
string(APPEND CMAKE_C_STANDARD_LIBRARIES " -ldelayimp")
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -ldelayimp")
