# Cross-build for 64-bit Windows with Debian's mingw-w64 (GCC 12, POSIX threads, as the Linux build).
# MARL_WINDOWS_DEPS names the prefix that scripts/build-windows cross-builds the libraries into;
# pkg-config and the find_* calls look there and in the mingw-w64 runtime only, never at the build
# machine's own libraries. Programs are linked statically, so marl.exe and every suite import only
# Windows' own DLLs, and run under Wine for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# try_compile projects read this file again without the cache: the prefix is handed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MARL_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${MARL_WINDOWS_DEPS})
set(CMAKE_PREFIX_PATH ${MARL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static libraries throughout: pkg-config answers with their private flags and libraries too.
if(MARL_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${MARL_WINDOWS_DEPS}/lib/pkgconfig:${MARL_WINDOWS_DEPS}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/pkg-config-static CACHE FILEPATH "pkg-config for static libraries")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Built programs (test discovery, the suites) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
