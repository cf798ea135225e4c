# The JUCE shell around the engine: JUCE itself, the plug-in's static library
# (processor, editor, UI kit) and the VST3 made of it. CMakeLists.txt includes
# it unless only the engine is built.

# JUCE's source lives outside git; scripts/setup.sh fetches it.
set (GLIMRA_JUCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/third_party/juce" CACHE PATH "JUCE 8 source tree")
if (NOT EXISTS "${GLIMRA_JUCE_DIR}/CMakeLists.txt")
    message (FATAL_ERROR "JUCE not found in ${GLIMRA_JUCE_DIR}. Run scripts/setup.sh first "
                         "(or pass -DGLIMRA_JUCE_DIR=/path/to/JUCE).")
endif()

add_subdirectory ("${GLIMRA_JUCE_DIR}" juce EXCLUDE_FROM_ALL)

juce_add_plugin (Glimra
    PRODUCT_NAME "${GLIMRA_PRODUCT_NAME}"
    PLUGIN_NAME "${GLIMRA_PRODUCT_NAME}"
    COMPANY_NAME "${GLIMRA_MAKER}"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    BUNDLE_ID "com.qelaudio.glimra"
    PLUGIN_MANUFACTURER_CODE Qelm
    PLUGIN_CODE Glm1
    VERSION ${PROJECT_VERSION}
    FORMATS VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    VST3_AUTO_MANIFEST TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources (Glimra PRIVATE
    src/ParameterText.cpp
    src/StateFormat.cpp
    src/PluginProcessor.cpp
    src/PluginEditor.cpp
    src/Presets.cpp
    src/ProgramStatus.cpp
    src/ui/QelLookAndFeel.cpp
    src/ui/LabeledKnob.cpp
    src/ui/MeterComponent.cpp
    src/ui/PresetBox.cpp
    src/ui/DesktopScale.cpp
    src/ui/WindowFocus.cpp
    src/ui/RuntimeXlib.cpp)

target_include_directories (Glimra PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/src")

target_compile_definitions (Glimra
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_MODAL_LOOPS_PERMITTED=0)

target_link_libraries (Glimra
    PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_basics
        juce::juce_recommended_warning_flags
    PUBLIC
        GlimraDsp
        juce::juce_recommended_config_flags)

# Resolve every symbol when the host loads a module, not on first use: the
# first block would otherwise run the dynamic linker's lookups (and its lock)
# on the audio thread.
target_link_options (Glimra_VST3 PRIVATE -Wl,-z,now)

if (GLIMRA_LTO)
    target_link_libraries (Glimra PUBLIC juce::juce_recommended_lto_flags)
endif()
