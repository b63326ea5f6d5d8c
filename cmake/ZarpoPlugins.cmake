# The plug-in builds: "Zarpo FX" (VST3 and LV2, the effect) and "Zarpo" (LV2, the instrument).
# Each binary compiles the framework's plug-in client with its own identity; everything else, the
# framework's modules included, is the program's own libraries, linked in once per binary. Each
# binary exports its entry points only and binds its own symbols first, so a host that links
# the same libraries (our test host does) never mixes the two copies.

if (ZARPO_FUZZ)
    return()
endif()

set (ZARPO_PLUGIN_ENTRY "${CMAKE_CURRENT_SOURCE_DIR}/src/plugin/entry/PluginEntry.cpp")

function (zarpo_add_plugin_variant target)
    cmake_parse_arguments (ARG "" "PRODUCT_NAME;PLUGIN_CODE;LV2URI;IS_EFFECT" "FORMATS" ${ARGN})
    if (ARG_IS_EFFECT)
        set (is_synth FALSE)
        set (vst3_categories Fx)
    else()
        set (is_synth TRUE)
        set (vst3_categories Instrument Synth)
    endif()

    juce_add_plugin (${target}
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        COMPANY_NAME "Quillmarsh"
        VERSION "${PROJECT_VERSION}"
        PLUGIN_MANUFACTURER_CODE Qmsh
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        FORMATS ${ARG_FORMATS}
        IS_SYNTH ${is_synth}
        NEEDS_MIDI_INPUT TRUE
        NEEDS_MIDI_OUTPUT TRUE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        VST3_CATEGORIES ${vst3_categories}
        LV2URI "${ARG_LV2URI}"
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources (${target} PRIVATE "${ZARPO_PLUGIN_ENTRY}")
    if (ARG_IS_EFFECT)
        target_compile_definitions (${target} PRIVATE ZARPO_PLUGIN_IS_EFFECT=1)
    else()
        target_compile_definitions (${target} PRIVATE ZARPO_PLUGIN_IS_EFFECT=0)
    endif()
    # Debian's framework names an LV2 plug-in after its product unless the URI is defined before
    # its own default: every part of the binary sees ours.
    target_compile_definitions (${target} PUBLIC JUCE_VST3_CAN_REPLACE_VST2=0 "JucePlugin_LV2URI=\"${ARG_LV2URI}\"")
    target_link_libraries (${target} PRIVATE zarpo_ui zarpo_core zarpo_juce zarpo_warnings)

    foreach (format ${ARG_FORMATS})
        set (binary ${target}_${format})
        target_link_options (${binary} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:-Bsymbolic"
                             "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/ZarpoPluginExports.map")
        set_property (TARGET ${binary} APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/cmake/ZarpoPluginExports.map")
    endforeach()
endfunction()

zarpo_add_plugin_variant (ZarpoFX
    PRODUCT_NAME "Zarpo FX"
    PLUGIN_CODE ZpFx
    LV2URI "https://quillmarsh.invalid/lv2/ZpFx"
    IS_EFFECT TRUE
    FORMATS VST3 LV2)

zarpo_add_plugin_variant (ZarpoInstrument
    PRODUCT_NAME "Zarpo"
    PLUGIN_CODE ZpIn
    LV2URI "https://quillmarsh.invalid/lv2/ZpIn"
    IS_EFFECT FALSE
    FORMATS LV2)

# Where the bundles land, for the tests and the README
set (ZARPO_FX_VST3_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:ZarpoFX_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
set (ZARPO_FX_LV2_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:ZarpoFX_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
set (ZARPO_INSTRUMENT_LV2_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:ZarpoInstrument_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>")
add_custom_target (zarpo_plugins DEPENDS ZarpoFX_VST3 ZarpoFX_LV2 ZarpoInstrument_LV2)
