# The framework's modules, compiled once into one static library that every target links,
# so a change to our own code never recompiles them. Codecs come from the system's libraries.

pkg_check_modules (ZARPO_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
pkg_check_modules (ZARPO_IMAGE REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

add_library (zarpo_juce STATIC)

target_link_libraries (zarpo_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_opengl
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_osc
    PUBLIC
        PkgConfig::ZARPO_CODECS
        PkgConfig::ZARPO_IMAGE
        Threads::Threads
        ${CMAKE_DL_LIBS})

target_compile_definitions (zarpo_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_PLUGINHOST_LADSPA=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_AU=0)

# Our code sees the same include paths and definitions the modules were compiled with.
target_include_directories (zarpo_juce INTERFACE
    $<TARGET_PROPERTY:zarpo_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions (zarpo_juce INTERFACE
    $<TARGET_PROPERTY:zarpo_juce,COMPILE_DEFINITIONS>)

# Warnings for our own code only
add_library (zarpo_warnings INTERFACE)
target_compile_options (zarpo_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
