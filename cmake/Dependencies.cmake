# Every library the build links is found here, once, and named Marl::NAME for the modules, the
# suites and the benchmarks. pkg-config finds them on both systems: the cross-build points it at
# the libraries cross-built for Windows (cmake/mingw-w64.cmake).

# marl_dependency(NAME PACKAGE...): the pkg-config packages as the one target Marl::NAME.
function(marl_dependency name)
  string(TOUPPER "MARL_DEP_${name}" prefix)
  string(REPLACE "-" "_" prefix "${prefix}")
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  add_library(Marl::${name} ALIAS PkgConfig::${prefix})
endfunction()

marl_dependency(fmt fmt)
marl_dependency(icu icu-uc)
marl_dependency(sodium libsodium)
marl_dependency(httplib cpp-httplib)
marl_dependency(curl libcurl)
marl_dependency(pcre2 libpcre2-8)
marl_dependency(brotlidec libbrotlidec)
marl_dependency(brotlienc libbrotlienc)
if(NOT WIN32)
  marl_dependency(secret libsecret-1)
  marl_dependency(notify libnotify)
  marl_dependency(gtk gtk+-3.0)
  marl_dependency(webkit webkit2gtk-4.1)
endif()

if(MARL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  if(NOT WIN32)
    # The loopback HTTPS server's certificate is made in memory.
    marl_dependency(openssl openssl)
  endif()
  # The native smoke test's X11 client is built where its libraries are installed.
  pkg_check_modules(MARL_DEP_X11_PROBE IMPORTED_TARGET GLOBAL x11 gdk-pixbuf-2.0)
  if(MARL_DEP_X11_PROBE_FOUND)
    add_library(Marl::x11_probe ALIAS PkgConfig::MARL_DEP_X11_PROBE)
  endif()
endif()
if(MARL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  find_package(nlohmann_json REQUIRED)
endif()
if(WIN32 AND MARL_BUILD_PROGRAM)
  # The build machine's Python makes the program's icon and reads the image it built.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()
