# Tests of the binaries as shipped. What they need from the system, held to
# what every distribution the package and the portable archive are for has
# (scripts/package.sh holds what it packs to the same); the two cases after
# it show the check catches what it is for: a module needing another library,
# and a binary above the glibc floor.
if (GLIMRA_BUILD_TESTS AND TARGET Glimra_VST3 AND TARGET glimra-render)
    find_package (Python3 REQUIRED COMPONENTS Interpreter)
    set (neededLibraries "${PROJECT_SOURCE_DIR}/tests/binaries/needed_libraries.py")
    add_test (NAME NeededLibraries
        COMMAND Python3::Interpreter "${neededLibraries}"
            "$<TARGET_GENEX_EVAL:Glimra_VST3,$<TARGET_PROPERTY:Glimra_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
            "$<TARGET_GENEX_EVAL:Glimra_LV2,$<TARGET_PROPERTY:Glimra_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
            "$<TARGET_FILE:glimra-render>")

    find_file (GLIMRA_SYSTEM_FREETYPE libfreetype.so PATHS "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}" NO_DEFAULT_PATH REQUIRED)
    add_test (NAME NeededLibrariesCatchesAnotherLibrary
        COMMAND Python3::Interpreter "${neededLibraries}" "${GLIMRA_SYSTEM_FREETYPE}")
    set_tests_properties (NeededLibrariesCatchesAnotherLibrary PROPERTIES
        PASS_REGULAR_EXPRESSION "FAIL [^\n]*libfreetype.so: plug-in module needs lib(png16|z|brotlidec)")
    add_test (NAME NeededLibrariesCatchesAHigherGlibc
        COMMAND Python3::Interpreter "${neededLibraries}" --glibc 2.17 "$<TARGET_FILE:glimra-render>")
    set_tests_properties (NeededLibrariesCatchesAHigherGlibc PROPERTIES
        PASS_REGULAR_EXPRESSION "FAIL [^\n]*glimra-render: needs GLIBC_2\\.[0-9]+, above GLIBC_2\\.17")

    # glimra-render run by name finds the VST3 installed beside it. It runs
    # the tool directly, so not in a cross build.
    if (NOT CMAKE_CROSSCOMPILING)
        add_test (NAME RenderToolFindsTheBundleBesideIt
            COMMAND "${PROJECT_SOURCE_DIR}/tests/binaries/finds_installed_bundle.sh"
                "$<TARGET_FILE:glimra-render>"
                "$<TARGET_GENEX_EVAL:Glimra_VST3,$<TARGET_PROPERTY:Glimra_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
    endif()
endif()
