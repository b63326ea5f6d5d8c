# Adds every C++ source below a folder to a target. New files join the build at the next
# configure (CONFIGURE_DEPENDS re-globs on every build), so nobody edits a list by hand.
function (zarpo_add_sources target folder)
    file (GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
    if (sources)
        target_sources (${target} PRIVATE ${sources})
    endif()
    # A static library needs at least one object file, even before its folder has any code.
    get_target_property (kind ${target} TYPE)
    get_target_property (existing ${target} SOURCES)
    if (kind STREQUAL "STATIC_LIBRARY" AND NOT existing)
        set (placeholder "${PROJECT_BINARY_DIR}/generated/${target}_anchor.cpp")
        if (NOT EXISTS "${placeholder}")
            file (WRITE "${placeholder}" "namespace { [[maybe_unused]] int ${target}_anchor = 0; }\n")
        endif()
        target_sources (${target} PRIVATE "${placeholder}")
    endif()
endfunction()
