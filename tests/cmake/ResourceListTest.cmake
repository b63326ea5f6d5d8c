# Which files below a resources folder are embedded, in a folder whose own path holds hidden
# folders: only names starting with "." inside the resources folder decide what is left out.
#   cmake -DWORK_DIR=<scratch folder> -DMODULE_DIR=<the cmake/ folder> -P ResourceListTest.cmake
include ("${MODULE_DIR}/ZarpoBinaryData.cmake")

set (root "${WORK_DIR}/.hidden/.also hidden/resources")
file (REMOVE_RECURSE "${WORK_DIR}/.hidden")

# relative path | embedded?
set (cases
    "icon.svg|yes"
    "themes/dark.theme.xml|yes"
    "presets.d/pad.xml|yes"
    "name.with.dots|yes"
    "a/b/c/deep.txt|yes"
    ".DS_Store|no"
    ".git/config|no"
    "themes/.dark.theme.xml.swp|no"
    "presets.d/.cache/pad.xml|no"
    "clips/melodic/one.mid|no")   # excluded by the expression below, not by its name
set (expected)
foreach (case IN LISTS cases)
    string (REPLACE "|" ";" parts "${case}")
    list (GET parts 0 relative)
    list (GET parts 1 embedded)
    file (WRITE "${root}/${relative}" "${relative}\n")
    if (embedded STREQUAL "yes")
        list (APPEND expected "${root}/${relative}")
    endif()
endforeach()
list (SORT expected)

zarpo_list_resources (listed "${root}" "^clips/")
file (REMOVE_RECURSE "${WORK_DIR}/.hidden")

if (NOT listed STREQUAL expected)
    list (JOIN expected "\n  " expected_text)
    list (JOIN listed "\n  " listed_text)
    message (FATAL_ERROR "Resources listed:\n  ${listed_text}\nbut expected:\n  ${expected_text}")
endif()
