# The CLAP builds "Zarpo FX.clap" (effect) and "Zarpo.clap" (instrument): our own thin wrapper in
# src/plugin/clap between the CLAP plug-in ABI and the processor, one MODULE per variant that
# exports nothing but clap_entry. Copy them to ~/.clap (or a folder on CLAP_PATH) to use them.

if (ZARPO_FUZZ)
    return()
endif()

# The wrapper's objects, compiled once; the variant's descriptor and the shell's factory
# (ZARPO_PLUGIN_ENTRY, with the variant constant) are compiled into each module.
file (GLOB zarpo_clap_wrapper_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/plugin/clap/*.cpp" "${PROJECT_SOURCE_DIR}/src/plugin/clap/*.h")
list (FILTER zarpo_clap_wrapper_sources EXCLUDE REGEX "/ClapVariant\\.cpp$")
add_library (zarpo_clap_wrapper OBJECT ${zarpo_clap_wrapper_sources})
target_include_directories (zarpo_clap_wrapper PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries (zarpo_clap_wrapper PUBLIC zarpo_juce zarpo_warnings)

set (ZARPO_CLAP_OUTPUT_DIR "${PROJECT_BINARY_DIR}/clap" CACHE INTERNAL "")

# zarpo_add_clap_module (<target> NAME <file name> EXPORTS <version script> SOURCES ... LIBRARIES ...)
function (zarpo_add_clap_module target)
    cmake_parse_arguments (ARG "" "NAME;EXPORTS;OUTPUT_DIRECTORY" "SOURCES;LIBRARIES" ${ARGN})
    if (NOT ARG_EXPORTS)
        set (ARG_EXPORTS "${PROJECT_SOURCE_DIR}/cmake/ClapExports.map")
    endif()
    if (NOT ARG_OUTPUT_DIRECTORY)
        set (ARG_OUTPUT_DIRECTORY "${ZARPO_CLAP_OUTPUT_DIR}")
    endif()
    add_library (${target} MODULE ${ARG_SOURCES})
    target_link_libraries (${target} PRIVATE zarpo_clap_wrapper ${ARG_LIBRARIES} zarpo_juce zarpo_warnings)
    target_link_options (${target} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:-Bsymbolic"
                         "LINKER:--version-script=${ARG_EXPORTS}" "LINKER:--no-undefined")
    set_target_properties (${target} PROPERTIES PREFIX "" SUFFIX ".clap" OUTPUT_NAME "${ARG_NAME}"
                           CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                           LINK_DEPENDS "${ARG_EXPORTS}"
                           LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
endfunction()

zarpo_add_clap_module (zarpo_clap_fx NAME "Zarpo FX"
                       SOURCES "${PROJECT_SOURCE_DIR}/src/plugin/clap/ClapVariant.cpp" "${ZARPO_PLUGIN_ENTRY}"
                       LIBRARIES zarpo_ui zarpo_core)
target_compile_definitions (zarpo_clap_fx PRIVATE ZARPO_PLUGIN_IS_EFFECT=1)
zarpo_add_clap_module (zarpo_clap_instrument NAME "Zarpo"
                       SOURCES "${PROJECT_SOURCE_DIR}/src/plugin/clap/ClapVariant.cpp" "${ZARPO_PLUGIN_ENTRY}"
                       LIBRARIES zarpo_ui zarpo_core)
target_compile_definitions (zarpo_clap_instrument PRIVATE ZARPO_PLUGIN_IS_EFFECT=0)
add_custom_target (zarpo_clap_plugins DEPENDS zarpo_clap_fx zarpo_clap_instrument)
