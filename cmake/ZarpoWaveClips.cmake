# The nine wave loops, written at build time by our own generator (tools/WaveClipWriter.cpp) and
# compiled in as the data library of the given name, namespace WaveClipData. The 23 MB of audio
# reach the object file through the assembler's .incbin, so the compiler never parses them as
# numbers; the accessors are those of generated resource data.
#
# The generator is built the same way in every build folder (optimised, no sanitizer), so every
# build writes the same bytes, and quickly.
function (zarpo_add_wave_clip_data target)
    add_executable (zarpo_wave_clip_writer "${PROJECT_SOURCE_DIR}/tools/WaveClipWriter.cpp")
    set_target_properties (zarpo_wave_clip_writer PROPERTIES
        COMPILE_OPTIONS "-O2;-Wall;-Wextra"
        LINK_OPTIONS ""
        RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tools")
    target_compile_features (zarpo_wave_clip_writer PRIVATE cxx_std_20)

    set (out "${CMAKE_CURRENT_BINARY_DIR}/waveclips")
    set (waves)
    foreach (id 01 02 03 04 05 06 07 08 09)
        list (APPEND waves "${out}/${id}.wav")
    endforeach()
    add_custom_command (OUTPUT ${waves} "${out}/WaveClipData.h" "${out}/WaveClipData.cpp"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${out}"
        COMMAND zarpo_wave_clip_writer "${out}"
        DEPENDS zarpo_wave_clip_writer
        COMMENT "Writing the nine wave loops"
        VERBATIM)

    add_library (${target} STATIC "${out}/WaveClipData.cpp")
    set_source_files_properties ("${out}/WaveClipData.cpp" PROPERTIES OBJECT_DEPENDS "${waves}")
    target_include_directories (${target} INTERFACE "${out}")
    set_target_properties (${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
