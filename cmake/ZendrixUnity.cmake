# Unity builds: the hand-written .cpp files of a target are compiled in
# batches, each batch one translation unit that includes them in turn. The
# Qt, libtorrent and Boost headers dominate the cost of every file, and a
# batch parses them once: on two cores this is what makes a build from an
# empty compiler cache fit CI's time. CMake's own unity files include the
# sources by absolute path, which would keep the compiler cache from reusing
# a batch in another clone; these include them by a path relative to the
# batch file, so a clone at another place compiles the same text.
#   zendrix_unity(<target>)   (called at the end of the target's folder)
# A file that cannot share a translation unit stays on its own: one that
# includes its own .moc, or one marked in its folder's CMakeLists with
# set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# (names of its own that clash with another file's, or a file-wide
# using-directive). Files whose names clash only with files of the main
# batches can share batches of their own: give them the same UNITY_GROUP
# source property (a short word) instead. -DZENDRIX_UNITY_BATCH=0 compiles every file on its own.
set(ZENDRIX_UNITY_BATCH 12 CACHE STRING "Source files per unity translation unit (0: no unity build)")

function(zendrix_unity target)
    if(NOT ZENDRIX_UNITY_BATCH GREATER 1)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(members)
    set(groups)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_tree)
        if(NOT in_tree OR NOT EXISTS "${path}")
            continue()
        endif()
        get_source_file_property(alone "${path}" SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(definitions "${path}" COMPILE_DEFINITIONS)
        get_source_file_property(options "${path}" COMPILE_OPTIONS)
        file(STRINGS "${path}" own_moc REGEX "^#include \"[^\"]*\\.moc\"")
        if(alone OR definitions OR options OR own_moc)
            continue()
        endif()
        get_source_file_property(group "${path}" UNITY_GROUP)
        if(NOT group)
            set(group main)
        endif()
        list(APPEND groups "${group}")
        list(APPEND group_${group} "${path}")
        list(APPEND members "${path}")
    endforeach()
    list(REMOVE_DUPLICATES groups)

    set(unity_dir "${CMAKE_CURRENT_BINARY_DIR}/unity")
    set(unity_files)
    set(batched)
    foreach(group IN LISTS groups)
        set(paths ${group_${group}})
        list(SORT paths)
        list(LENGTH paths count)
        if(count LESS 2)
            continue()
        endif()
        list(APPEND batched ${paths})
        set(batch 0)
        set(content "")
        set(in_batch 0)
        set(index 0)
        foreach(path IN LISTS paths)
            file(RELATIVE_PATH relative "${unity_dir}" "${path}")
            string(APPEND content "#include \"${relative}\"\n")
            math(EXPR in_batch "${in_batch} + 1")
            math(EXPR index "${index} + 1")
            if(in_batch EQUAL ZENDRIX_UNITY_BATCH OR index EQUAL count)
                if(group STREQUAL "main")
                    set(unity_file "${unity_dir}/${target}_${batch}.cpp")
                else()
                    set(unity_file "${unity_dir}/${target}_${group}${batch}.cpp")
                endif()
                # Written only when it changes, so an unchanged batch is not rebuilt.
                file(CONFIGURE OUTPUT "${unity_file}" CONTENT "${content}" @ONLY)
                list(APPEND unity_files "${unity_file}")
                # GCC takes an included file for a header and warns about its
                # test fixtures in anonymous namespaces, which are fine in a .cpp.
                if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
                    set_source_files_properties("${unity_file}" PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
                endif()
                math(EXPR batch "${batch} + 1")
                set(content "")
                set(in_batch 0)
            endif()
        endforeach()
    endforeach()
    if(NOT batched)
        return()
    endif()
    # Out of the target's own list, not marked as headers: the property would
    # hold for every target of the folder that compiles the same file.
    set(kept)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
        list(FIND batched "${path}" found)
        if(found EQUAL -1)
            list(APPEND kept "${source}")
        endif()
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${unity_files})
endfunction()

# Schedules zendrix_unity(<target>) for the end of the current folder, after
# its CMakeLists has added all of the target's sources.
macro(zendrix_unity_later target)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL zendrix_unity [[${target}]])")
endmacro()
