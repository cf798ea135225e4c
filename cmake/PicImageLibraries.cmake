# libpng and libjpeg-turbo for the plug-in modules, built position-independent
# from Debian 12's own source packages (scripts/setup.sh fetches them into
# third_party). Debian's static archives of the two cannot go into a shared
# object: their error handlers (pngerror.o, jerror.c.o) reach libc's stderr
# through PC-relative relocations, which ld refuses in a module. JUCE's
# graphics module calls both libraries (its image formats), so the modules
# need them one way or another; built in, they need neither libpng16.so.16 nor
# libjpeg.so.62, which other distributions name differently or lack.
#
# Included by cmake/StaticLibraries.cmake, which links these in place of the
# system's copies. The headers stay Debian's (the same versions).

include (ExternalProject)

set (GLIMRA_LIBPNG_SOURCE "${PROJECT_SOURCE_DIR}/third_party/libpng" CACHE PATH "Debian 12's libpng source")
set (GLIMRA_LIBJPEG_SOURCE "${PROJECT_SOURCE_DIR}/third_party/libjpeg-turbo" CACHE PATH "Debian 12's libjpeg-turbo source")
foreach (source GLIMRA_LIBPNG_SOURCE GLIMRA_LIBJPEG_SOURCE)
    if (NOT EXISTS "${${source}}/CMakeLists.txt")
        message (FATAL_ERROR "No source in ${${source}}: run scripts/setup.sh first.")
    endif()
endforeach()

# The same compilers, target and launcher as this build.
set (glimraPicArgs
    -G Ninja
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER})
if (CMAKE_TOOLCHAIN_FILE)
    list (APPEND glimraPicArgs -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
endif()
if (CMAKE_C_COMPILER_LAUNCHER)
    list (APPEND glimraPicArgs -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
endif()

set (glimraPicRoot "${CMAKE_BINARY_DIR}/pic-image-libraries")

# Only the static library is built, and used where it is built.
ExternalProject_Add (GlimraLibpngBuild
    SOURCE_DIR "${GLIMRA_LIBPNG_SOURCE}"
    BINARY_DIR "${glimraPicRoot}/libpng"
    CMAKE_ARGS ${glimraPicArgs}
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build . --target png_static
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${glimraPicRoot}/libpng/libpng16.a"
    EXCLUDE_FROM_ALL TRUE)

# The libjpeg 6b interface Debian's libjpeg62-turbo has; no SIMD (it would
# need nasm, and the modules decode no JPEG in their audio path).
ExternalProject_Add (GlimraLibjpegBuild
    SOURCE_DIR "${GLIMRA_LIBJPEG_SOURCE}"
    BINARY_DIR "${glimraPicRoot}/libjpeg"
    CMAKE_ARGS ${glimraPicArgs}
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
        -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build . --target jpeg-static
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${glimraPicRoot}/libjpeg/libjpeg.a"
    EXCLUDE_FROM_ALL TRUE)

# What cmake/StaticLibraries.cmake links for png16 and jpeg.
add_library (GlimraPicPng INTERFACE)
target_link_libraries (GlimraPicPng INTERFACE "${glimraPicRoot}/libpng/libpng16.a")
add_dependencies (GlimraPicPng GlimraLibpngBuild)

add_library (GlimraPicJpeg INTERFACE)
target_link_libraries (GlimraPicJpeg INTERFACE "${glimraPicRoot}/libjpeg/libjpeg.a")
add_dependencies (GlimraPicJpeg GlimraLibjpegBuild)
