# The fonts the look and feel embeds, taken from Debian's fonts-inter and
# fonts-material-design-icons-iconfont packages (zarpo.sh installs them) and compiled in as
# the data library zarpo_fonts, namespace FontData. Each file is copied under the name its
# resource is known by, with the packages' licence texts beside them.
set (ZARPO_FONT_DIR "/usr/share/fonts" CACHE PATH "Folder holding the installed Debian fonts")

function (zarpo_add_font_data target)
    set (staged "${CMAKE_CURRENT_BINARY_DIR}/fontdata_staged")
    set (pairs
        "opentype/inter/Inter-Light.otf=Inter_24pt-Light.ttf"
        "opentype/inter/Inter-Regular.otf=Inter_24pt-Regular.ttf"
        "opentype/inter/Inter-Medium.otf=Inter_24pt-Medium.ttf"
        "opentype/inter/Inter-SemiBold.otf=Inter_24pt-SemiBold.ttf"
        "opentype/inter/Inter-Bold.otf=Inter_24pt-Bold.ttf"
        "truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf=MaterialIcons-Regular.ttf")
    foreach (pair IN LISTS pairs)
        string (REPLACE "=" ";" parts "${pair}")
        list (GET parts 0 source)
        list (GET parts 1 name)
        if (NOT EXISTS "${ZARPO_FONT_DIR}/${source}")
            message (FATAL_ERROR "Font ${ZARPO_FONT_DIR}/${source} is missing: install fonts-inter and "
                                 "fonts-material-design-icons-iconfont (./zarpo.sh does)")
        endif()
        configure_file ("${ZARPO_FONT_DIR}/${source}" "${staged}/${name}" COPYONLY)
    endforeach()
    foreach (package fonts-inter fonts-material-design-icons-iconfont)
        if (EXISTS "/usr/share/doc/${package}/copyright")
            configure_file ("/usr/share/doc/${package}/copyright" "${staged}/${package}-copyright.txt" COPYONLY)
        endif()
    endforeach()
    zarpo_add_binary_data (${target} FOLDER "${staged}" NAMESPACE FontData HEADER_NAME FontData.h)
endfunction()
