# The files below resources/ compiled into one static library of binary data.
#
# Hidden files and folders are left out by their names inside resources/, so the folder the
# checkout lives in never decides what is embedded. The sources are generated only when a
# resource or the list of resources changed: a configure that finds the same list leaves the
# generated files alone, so a second build does no compile and no link step. EXCLUDE is a regular
# expression for paths inside FOLDER that another library embeds.

# The sorted full paths of the files below folder that are embedded, into the variable out: names
# are matched inside folder, so only a file or folder whose own name starts with "." is left out.
function (zarpo_list_resources out folder exclude)
    set (recheck CONFIGURE_DEPENDS)
    if (CMAKE_SCRIPT_MODE_FILE)
        set (recheck)   # a script (the test of this list) has no build that could glob again
    endif()
    file (GLOB_RECURSE found ${recheck} LIST_DIRECTORIES false RELATIVE "${folder}" "${folder}/*")
    set (resources)
    foreach (relative IN LISTS found)
        if (exclude AND relative MATCHES "${exclude}")
            continue()
        endif()
        if (NOT relative MATCHES "(^|/)\\.")
            list (APPEND resources "${folder}/${relative}")
        endif()
    endforeach()
    list (SORT resources)
    set (${out} "${resources}" PARENT_SCOPE)
endfunction()

function (zarpo_add_binary_data target)
    cmake_parse_arguments (ARG "" "FOLDER;NAMESPACE;HEADER_NAME;EXCLUDE" "" ${ARGN})

    zarpo_list_resources (resources "${ARG_FOLDER}" "${ARG_EXCLUDE}")
    list (LENGTH resources count)
    if (count EQUAL 0)
        message (FATAL_ERROR "No resources found below ${ARG_FOLDER}")
    endif()

    set (out "${CMAKE_CURRENT_BINARY_DIR}/binarydata_${target}")
    set (outputs)
    foreach (index RANGE 1 ${count})
        list (APPEND outputs "${out}/BinaryData${index}.cpp")
    endforeach()
    list (APPEND outputs "${out}/${ARG_HEADER_NAME}")

    # Written through a scratch copy so the list's time stamp moves only when its text does.
    list (JOIN resources "\n" listed)
    file (WRITE "${out}/input_file_list.new" "${listed}\n")
    file (COPY_FILE "${out}/input_file_list.new" "${out}/input_file_list" ONLY_IF_DIFFERENT)

    add_custom_command (OUTPUT ${outputs}
        COMMAND juce::juceaide binarydata "${ARG_NAMESPACE}" "${ARG_HEADER_NAME}" "${out}" "${out}/input_file_list"
        DEPENDS "${out}/input_file_list" ${resources}
        COMMENT "Embedding ${count} resource files"
        VERBATIM)

    add_library (${target} STATIC ${outputs})
    target_include_directories (${target} INTERFACE "${out}")
    target_compile_features (${target} PRIVATE cxx_std_17)
endfunction()
