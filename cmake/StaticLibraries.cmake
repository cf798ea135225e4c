# The libraries whose names differ between Linux distributions, or between
# Debian 12 and 13 (libFLAC.so.12 became .so.14, libpng16-16 became
# libpng16-16t64), are linked from Debian's own static archives (libpng and
# libjpeg from Debian's source, built position-independent), so the
# plug-in modules and glimra-render need nothing of them at run time: the
# modules keep only glibc, GCC's C++ runtime, FreeType and Fontconfig, and
# glimra-render adds libebur128 and libsoxr, which keep their names in both
# releases (the portable archive carries them beside the tool).
# tests/binaries/needed_libraries.py holds every shipped binary to that.
#
# Included after every target is defined: it rewrites the link interfaces
# that name these libraries (JUCE's zlib and image libraries, the hosting
# kit's audio-file libraries, FFTW 3) to name the archives instead.

# (SLEEF, the NEON kernel's vector math on ARM, has no static archive in
# Debian: libsleef3 is in both releases, and the portable archive carries it.)
set (glimraStaticNames z FLAC vorbisenc vorbisfile vorbis ogg fftw3)

# What each archive needs after it on the link line (and libm, which all of
# them use): as imported targets, CMake orders them as their needs want.
set (glimraStaticNeeds_FLAC ogg)
set (glimraStaticNeeds_vorbisenc vorbis)
set (glimraStaticNeeds_vorbisfile vorbis)
set (glimraStaticNeeds_vorbis ogg)

foreach (name IN LISTS glimraStaticNames)
    find_library (GLIMRA_STATIC_${name} NAMES "lib${name}.a" REQUIRED)
    add_library (GlimraStatic::${name} STATIC IMPORTED GLOBAL)
    set_target_properties (GlimraStatic::${name} PROPERTIES IMPORTED_LOCATION "${GLIMRA_STATIC_${name}}")
endforeach()
foreach (name IN LISTS glimraStaticNames)
    set (needs "${glimraStaticNeeds_${name}}")
    list (TRANSFORM needs PREPEND "GlimraStatic::")
    set_target_properties (GlimraStatic::${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${needs};m")
endforeach()

# libpng and libjpeg built position-independent from Debian's source, as
# Debian's archives of them cannot go into a module.
if (NOT GLIMRA_ENGINE_ONLY)
    include ("${CMAKE_CURRENT_LIST_DIR}/PicImageLibraries.cmake")
    target_link_libraries (GlimraPicPng INTERFACE GlimraStatic::z m)
    add_library (GlimraStatic::png16 ALIAS GlimraPicPng)
    add_library (GlimraStatic::jpeg ALIAS GlimraPicJpeg)
    list (APPEND glimraStaticNames png16 jpeg)
endif()

# The archive standing for one link item, or the item
# unchanged: a bare name (png, z), a shared object's path, or the render
# tool's pkg-config target for FFTW 3.
function (glimra_static_item out item)
    set (inner "${item}")
    set (linkOnly FALSE)
    if (item MATCHES "^\\$<LINK_ONLY:(.*)>$")
        set (inner "${CMAKE_MATCH_1}")
        set (linkOnly TRUE)
    endif()

    set (name "")
    if (inner STREQUAL "png")
        set (name png16)
    elseif (inner STREQUAL "PkgConfig::FFTW3")
        set (name fftw3)
    elseif (inner IN_LIST glimraStaticNames)
        set (name "${inner}")
    elseif (inner MATCHES "/lib([A-Za-z0-9_]+)\\.so(\\.[0-9.]+)?$" AND CMAKE_MATCH_1 IN_LIST glimraStaticNames)
        set (name "${CMAKE_MATCH_1}")
    endif()

    if (name STREQUAL "")
        set (${out} "${item}" PARENT_SCOPE)
        return()
    endif()

    set (items "GlimraStatic::${name}")
    if (linkOnly)
        set (items "$<LINK_ONLY:${items}>")
    endif()
    set (${out} "${items}" PARENT_SCOPE)
endfunction()

function (glimra_static_rewrite target property)
    get_target_property (items ${target} ${property})
    if (NOT items)
        return()
    endif()
    set (rewritten "")
    foreach (item IN LISTS items)
        glimra_static_item (replacement "${item}")
        list (APPEND rewritten ${replacement})
    endforeach()
    if (NOT rewritten STREQUAL items)
        set_property (TARGET ${target} PROPERTY ${property} "${rewritten}")
    endif()
endfunction()

function (glimra_static_sweep directory)
    get_property (targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach (target IN LISTS targets)
        glimra_static_rewrite (${target} INTERFACE_LINK_LIBRARIES)
        get_target_property (type ${target} TYPE)
        if (NOT type STREQUAL "INTERFACE_LIBRARY")
            glimra_static_rewrite (${target} LINK_LIBRARIES)
        endif()
    endforeach()
    get_property (subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach (subdirectory IN LISTS subdirectories)
        glimra_static_sweep ("${subdirectory}")
    endforeach()
endfunction()

glimra_static_sweep ("${PROJECT_SOURCE_DIR}")

# The archives' symbols stay inside each module: a host loading it with its
# own zlib or libpng keeps its own, and the module keeps ours.
foreach (module Glimra_VST3 GlimraLv2Ui GlimraLv2Dsp)
    if (TARGET ${module})
        target_link_options (${module} PRIVATE "LINKER:--exclude-libs,ALL")
    endif()
endforeach()
