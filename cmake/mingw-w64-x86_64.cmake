# Cross toolchain: Debian 12 mingw-w64 (posix threads) -> x86_64 Windows, tests run under wine.
# Use: cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${MINGW_TRIPLE}-windres)

# Only search the mingw sysroot for libs/headers/packages; never the Linux /usr tree.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not answer with Linux libraries (pugixml, avahi): only the sysroot.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Header-only deps from Debian packages (libboost1.81-dev, nlohmann-json3-dev, libfmt-dev,
# libpugixml-dev): expose ONLY their subtrees via a private dir of symlinks. Never add
# -I/usr/include: glibc headers would shadow mingw's (bits/libc-header-start.h error).
set(MINGW_HEADER_DEPS_DIR "${CMAKE_BINARY_DIR}/mingw-header-deps" CACHE PATH "symlinked header-only deps")
foreach(_d boost nlohmann fmt pugixml.hpp pugiconfig.hpp)
  if(EXISTS "/usr/include/${_d}" AND NOT EXISTS "${MINGW_HEADER_DEPS_DIR}/${_d}")
    file(MAKE_DIRECTORY "${MINGW_HEADER_DEPS_DIR}")
    file(CREATE_LINK "/usr/include/${_d}" "${MINGW_HEADER_DEPS_DIR}/${_d}" SYMBOLIC)
  endif()
endforeach()
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES   "${MINGW_HEADER_DEPS_DIR}")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${MINGW_HEADER_DEPS_DIR}")

# find_package() for those header-only deps: Boost through FindBoost pointed at the
# symlink folder; nlohmann_json and fmt through tiny config files written here (their
# Debian config files would add -I/usr/include). The headers are already on every
# compile line, so the targets only need to exist.
set(Boost_NO_BOOST_CMAKE ON)
set(Boost_INCLUDE_DIR "${MINGW_HEADER_DEPS_DIR}" CACHE PATH "Boost headers for the cross build")
foreach(_pkg_target nlohmann_json:nlohmann_json fmt:fmt)
  string(REPLACE ":" ";" _pt "${_pkg_target}")
  list(GET _pt 0 _pkg)
  list(GET _pt 1 _tgt)
  set(_cfg_dir "${MINGW_HEADER_DEPS_DIR}/cmake/${_pkg}")
  if(NOT EXISTS "${_cfg_dir}/${_pkg}Config.cmake")
    file(MAKE_DIRECTORY "${_cfg_dir}")
    file(WRITE "${_cfg_dir}/${_pkg}Config.cmake"
      "if(NOT TARGET ${_pkg}::${_tgt})\n  add_library(${_pkg}::${_tgt} INTERFACE IMPORTED)\nendif()\n")
    file(WRITE "${_cfg_dir}/${_pkg}ConfigVersion.cmake"
      "set(PACKAGE_VERSION 99)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  endif()
  set(${_pkg}_DIR "${_cfg_dir}" CACHE PATH "header-only ${_pkg} for the cross build")
endforeach()

# GoogleTest built for mingw by scripts/test-windows.sh (Debian ships only its sources).
set(KVX_MINGW_GTEST_PREFIX "${CMAKE_BINARY_DIR}/deps/gtest" CACHE PATH "GoogleTest installed for mingw")
if(EXISTS "${KVX_MINGW_GTEST_PREFIX}/lib/cmake/GTest")
  set(GTest_DIR "${KVX_MINGW_GTEST_PREFIX}/lib/cmake/GTest" CACHE PATH "GoogleTest for mingw")
endif()

# Windows 10 API level; fmt header-only; big-obj for Beast/Asio objects.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DFMT_HEADER_ONLY -Wa,-mbig-obj")
set(CMAKE_C_FLAGS_INIT   "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
# -O0 Beast objects overflow the COFF string table ("file too big") even with -mbig-obj: debug = -Og.
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-Og -g")
# Release at -O2: GCC 12's -O3 inlining raises false -Wrestrict errors inside std::string.
# (A cache default: the platform files append their -O3 to any *_INIT value.)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags for the cross build")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags for the cross build")
# Static libgcc/libstdc++/winpthread: binaries run under wine (or ship) without extra DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# ctest / add_test() runs the .exe through wine.
find_program(WINE_EXECUTABLE NAMES wine wine64 PATHS /usr/bin /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(WINE_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${WINE_EXECUTABLE}")
endif()
