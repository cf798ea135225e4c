# The Debian package: the VST3 in /usr/lib/vst3, the LV2 in /usr/lib/lv2,
# the CLAP in /usr/lib/clap, glimra-render in /usr/bin with its man page, the README and its pages as documentation.
# scripts/package.sh builds it with CPack and checks it.

include (GNUInstallDirs)

set (GLIMRA_MAINTAINER "QEL Audio <support@qel.audio>" CACHE STRING "The package's Maintainer field")

get_target_property (glimraVst3 Glimra_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property (glimraLv2 Glimra_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property (glimraClap Glimra_CLAP JUCE_PLUGIN_ARTEFACT_FILE)

install (DIRECTORY "${glimraVst3}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install (DIRECTORY "${glimraLv2}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install (PROGRAMS "${glimraClap}" DESTINATION lib/clap)

# CPACK_STRIP_FILES strips installed targets only; the plug-in modules arrive
# as bundle folders, so they are stripped here, as Debian wants shared objects,
# with the strip of the target's toolchain (a cross build's is its own).
install (CODE "set (glimraStrip \"${CMAKE_STRIP}\")")
install (CODE [[
    file (GLOB_RECURSE modules "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/*.so" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/*.so"
                               "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/clap/*.clap")
    foreach (module IN LISTS modules)
        execute_process (COMMAND "${glimraStrip}" --strip-unneeded "${module}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
]])

if (TARGET glimra-render)
    install (TARGETS glimra-render RUNTIME DESTINATION bin)
endif()

# Debian wants the man page, the changelog and the copyright compressed or in place.
set (packageDoc "${CMAKE_CURRENT_BINARY_DIR}/package-doc")
add_custom_command (OUTPUT "${packageDoc}/glimra-render.1.gz" "${packageDoc}/changelog.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${packageDoc}"
    COMMAND gzip -9n -c "${PROJECT_SOURCE_DIR}/docs/glimra-render.1" > "${packageDoc}/glimra-render.1.gz"
    COMMAND gzip -9n -c "${PROJECT_SOURCE_DIR}/packaging/changelog" > "${packageDoc}/changelog.gz"
    DEPENDS "${PROJECT_SOURCE_DIR}/docs/glimra-render.1" "${PROJECT_SOURCE_DIR}/packaging/changelog"
    VERBATIM)
add_custom_target (GlimraPackageDocs ALL DEPENDS "${packageDoc}/glimra-render.1.gz" "${packageDoc}/changelog.gz")

install (FILES "${packageDoc}/glimra-render.1.gz" DESTINATION share/man/man1)
# Why libpng and zlib are built in (see the file).
install (FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides" DESTINATION share/lintian/overrides RENAME qel-glimra)
install (FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/packaging/copyright" "${packageDoc}/changelog.gz"
         DESTINATION share/doc/qel-glimra)
# The pages the README links to, with their pictures.
install (DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION share/doc/qel-glimra/docs
         FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME qel-glimra)
set (CPACK_PACKAGE_VENDOR "QEL Audio")
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_CONTACT "${GLIMRA_MAINTAINER}")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_STRIP_FILES ON)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLIMRA_MAINTAINER}")
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build is packaged for its target; scripts/package.sh --arch runs
# CPack with DEB_HOST_ARCH set, so dpkg-shlibdeps reads the target's
# libraries with the target's objdump.
if (CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set (CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set (CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "harmonic exciter audio plug-in (VST3, LV2 and CLAP)")
# JUCE opens the X11 libraries at run time for the editor, so shlibdeps cannot see them.
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set (CPACK_DEBIAN_PACKAGE_DESCRIPTION "QEL GLIMRA adds harmonics to the top of a mono or stereo signal: it splits
off the band above a corner frequency, drives it into an anti-aliased soft
saturator and adds the result back to the untouched input. Four parameters
(Freq, Amount, Mix, Bypass) and five factory presets.
.
This package holds the VST3 plug-in, the LV2 plug-in with its X11 editor,
the CLAP plug-in, and glimra-render, which renders audio files through any
of them.")

include (CPack)
