# Cross build for 64-bit ARM Linux on a Debian machine of another architecture:
# Debian's cross compilers (crossbuild-essential-arm64), the :arm64 libraries
# installed through multiarch, and qemu-user to run what the build and the
# tests run. scripts/setup.sh --arch arm64 installs all of it.
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# JUCE builds its juceaide for the build machine by itself in a nested
# configure that leaves this file out.

set (CMAKE_SYSTEM_NAME Linux)
set (CMAKE_SYSTEM_PROCESSOR aarch64)
set (CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set (CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set (CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set (CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "")
set (CMAKE_OBJDUMP aarch64-linux-gnu-objdump CACHE FILEPATH "")

# Headers and libraries from the multiarch folders and the cross toolchain's
# own; programs (pkg-config, python3) from the build machine.
set (CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config sees only the arm64 .pc files and the architecture-free ones.
set (ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set (ENV{PKG_CONFIG_PATH} "")

# What the build runs (the Turtle writer, JUCE's VST3 manifest helper) and
# CTest's tests run under the emulator. It takes the arm64 loader and C
# library that multiarch installs (/lib/ld-linux-aarch64.so.1 and
# /lib/aarch64-linux-gnu), not the cross toolchain's copies in
# /usr/aarch64-linux-gnu (qemu's -L): those are an older build of glibc, and
# its loader with the multiarch libc hangs in pthread_create.
find_program (GLIMRA_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set (CMAKE_CROSSCOMPILING_EMULATOR "${GLIMRA_QEMU_AARCH64}")
