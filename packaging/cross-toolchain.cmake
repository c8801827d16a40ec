# tovik cross-compiled for arm64 or armhf in a Debian root of several architectures
# (scripts/lib/roots.sh, cross_root): CMake runs on this machine, the root's cross compiler,
# strip and objcopy through the wrappers that scripts/release-linux.sh writes, which run
# them in the root. pkg-config and CMake's searches read the root's multiarch folders;
# the paths they find carry the root's folder in front, which the wrappers take off again,
# so that the tools see them as the root has them.
#   -DCMAKE_TOOLCHAIN_FILE=packaging/cross-toolchain.cmake
#   -DTOVIK_CROSS_ARCHITECTURE=arm64|armhf -DTOVIK_CROSS_ROOT=ROOT -DTOVIK_CROSS_BIN=WRAPPERS
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOVIK_CROSS_ARCHITECTURE TOVIK_CROSS_ROOT TOVIK_CROSS_BIN)
set(CMAKE_SYSTEM_NAME Linux)
if(TOVIK_CROSS_ARCHITECTURE STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(triplet aarch64-linux-gnu)
  set(TOVIK_RPM_ARCHITECTURE aarch64)
elseif(TOVIK_CROSS_ARCHITECTURE STREQUAL "armhf")
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  set(triplet arm-linux-gnueabihf)
  set(TOVIK_RPM_ARCHITECTURE armv7hl)
else()
  message(FATAL_ERROR "TOVIK_CROSS_ARCHITECTURE is arm64 or armhf, not '${TOVIK_CROSS_ARCHITECTURE}'")
endif()
set(TOVIK_DEB_ARCHITECTURE ${TOVIK_CROSS_ARCHITECTURE})
set(CMAKE_CXX_COMPILER ${TOVIK_CROSS_BIN}/${triplet}-g++)
set(CMAKE_STRIP ${TOVIK_CROSS_BIN}/${triplet}-strip)
set(CMAKE_OBJCOPY ${TOVIK_CROSS_BIN}/${triplet}-objcopy)
set(CMAKE_FIND_ROOT_PATH ${TOVIK_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TOVIK_CROSS_ROOT}/usr/lib/${triplet}/pkgconfig:${TOVIK_CROSS_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TOVIK_CROSS_ROOT})
# The libraries found in the root are the system's on the target: no run path to them.
set(CMAKE_SKIP_RPATH ON)
