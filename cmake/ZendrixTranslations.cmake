# Translations are compiled at build time with lrelease from the .ts sources
# kept in the repository, and embedded in a library as Qt resources.
find_program(ZENDRIX_LRELEASE lrelease
    HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin
    DOC "Qt 6 lrelease (Debian package qt6-l10n-tools)")
if(NOT ZENDRIX_LRELEASE)
    message(FATAL_ERROR "lrelease is missing: install qt6-l10n-tools (scripts/setup.sh does)")
endif()

#   zendrix_translations(<target> <resource name> PREFIX <resource folder>
#                        SOURCES <folder> PATTERN <glob>)
# compiles every <folder>/<glob> to a .qm of the same base name and embeds
# them in <target> as "<resource folder>/<base name>.qm".
function(zendrix_translations target resource_name)
    cmake_parse_arguments(ARG "" "PREFIX;SOURCES;PATTERN" "" ${ARGN})
    file(GLOB ts_files CONFIGURE_DEPENDS "${ARG_SOURCES}/${ARG_PATTERN}")
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${resource_name}")
    file(MAKE_DIRECTORY "${out_dir}")
    set(qm_files "")
    foreach(ts IN LISTS ts_files)
        get_filename_component(base "${ts}" NAME_WLE)
        set(qm "${out_dir}/${base}.qm")
        add_custom_command(OUTPUT "${qm}"
            COMMAND "${ZENDRIX_LRELEASE}" -silent "${ts}" -qm "${qm}"
            DEPENDS "${ts}"
            VERBATIM)
        list(APPEND qm_files "${qm}")
    endforeach()
    qt_add_resources(${target} ${resource_name} PREFIX "${ARG_PREFIX}" BASE "${out_dir}" FILES ${qm_files})
endfunction()
