# JUCE's modules, compiled from a copy of the system's module sources (Debian's
# juce-modules-source) made in the build tree at configure time, with the patches of
# cmake/patches applied to it. Only the copy becomes module targets, so only its headers are
# on any include path: JUCE's headers use #pragma once, and two copies of them would clash.
# The copy is made again whenever a patch changes.

set(VEXO_JUCE_VERSION 7.0.5)

find_path(VEXO_JUCE_CMAKE_DIR JUCEModuleSupport.cmake
    HINTS ${JUCE_DIR}
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake /usr/lib/cmake /usr/local/lib/cmake
    PATH_SUFFIXES JUCE-${VEXO_JUCE_VERSION}
    NO_DEFAULT_PATH)
find_path(VEXO_JUCE_SYSTEM_MODULES_DIR juce_core/juce_core.h
    PATHS /usr/share/juce/modules /usr/local/share/juce/modules
    NO_DEFAULT_PATH)
find_program(VEXO_JUCEAIDE juceaide
    PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/juce /usr/lib/juce /usr/local/lib/juce
    NO_DEFAULT_PATH)
find_program(VEXO_PATCH_PROGRAM patch)

if(NOT VEXO_JUCE_CMAKE_DIR OR NOT VEXO_JUCE_SYSTEM_MODULES_DIR OR NOT VEXO_JUCEAIDE)
    message(FATAL_ERROR "JUCE ${VEXO_JUCE_VERSION} (juce-modules-source) not found: run scripts/setup.sh")
endif()
if(NOT VEXO_PATCH_PROGRAM)
    message(FATAL_ERROR "patch not found: run scripts/setup.sh")
endif()

file(GLOB VEXO_JUCE_PATCHES ${CMAKE_SOURCE_DIR}/cmake/patches/*.patch)
list(SORT VEXO_JUCE_PATCHES)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${VEXO_JUCE_PATCHES} ${CMAKE_SOURCE_DIR}/cmake/patches)

set(VEXO_JUCE_COPY_DIR ${CMAKE_BINARY_DIR}/juce/modules)
set(VEXO_JUCE_STAMP ${CMAKE_BINARY_DIR}/juce/patched.stamp)

# The files a set of patches changes, as named on their "+++ b/..." lines.
function(vexo_files_patched_by out_var)
    set(files)
    foreach(patch_file IN LISTS ARGN)
        file(STRINGS ${patch_file} targets REGEX "^\\+\\+\\+ ")
        foreach(line IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t\r]*).*$" "\\1" path "${line}")
            list(APPEND files ${path})
        endforeach()
    endforeach()
    set(${out_var} ${files} PARENT_SCOPE)
endfunction()

set(stamp_text "${VEXO_JUCE_SYSTEM_MODULES_DIR}")
foreach(patch_file IN LISTS VEXO_JUCE_PATCHES)
    file(SHA256 ${patch_file} patch_hash)
    string(APPEND stamp_text "\n${patch_hash}")
endforeach()
vexo_files_patched_by(patched_files ${VEXO_JUCE_PATCHES})
string(APPEND stamp_text "\nfiles: ${patched_files}")

set(previous_stamp_text "")
if(EXISTS ${VEXO_JUCE_STAMP})
    file(READ ${VEXO_JUCE_STAMP} previous_stamp_text)
endif()

if(NOT previous_stamp_text STREQUAL stamp_text OR NOT EXISTS ${VEXO_JUCE_COPY_DIR}/juce_core/juce_core.h)
    message(STATUS "Copying JUCE's modules to ${VEXO_JUCE_COPY_DIR} and patching them")
    file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/juce)
    # The copy keeps the sources' times, so an untouched file does not look newer than what
    # was built from it.
    file(COPY ${VEXO_JUCE_SYSTEM_MODULES_DIR}/ DESTINATION ${VEXO_JUCE_COPY_DIR})

    foreach(patch_file IN LISTS VEXO_JUCE_PATCHES)
        execute_process(COMMAND ${VEXO_PATCH_PROGRAM} -p1 --forward --batch --input=${patch_file}
            WORKING_DIRECTORY ${VEXO_JUCE_COPY_DIR}
            RESULT_VARIABLE patch_result OUTPUT_VARIABLE patch_output ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/juce)
            message(FATAL_ERROR "Applying ${patch_file} to JUCE's modules failed:\n${patch_output}")
        endif()
    endforeach()

    # What a patch changes now or changed before must be rebuilt, also where an older patch's
    # change is taken back and the file gets its old time again.
    string(REGEX REPLACE "^.*\nfiles: ([^\n]*)$" "\\1" previously_patched "${previous_stamp_text}")
    foreach(path IN LISTS patched_files previously_patched)
        if(EXISTS ${VEXO_JUCE_COPY_DIR}/${path})
            file(TOUCH ${VEXO_JUCE_COPY_DIR}/${path})
        endif()
    endforeach()

    file(WRITE ${VEXO_JUCE_STAMP} "${stamp_text}")
endif()

# What JUCE's own package configuration sets up, with the copy in place of the system's modules.
set(JUCE_MODULES_DIR ${VEXO_JUCE_COPY_DIR} CACHE INTERNAL "The path to JUCE modules")

if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION ${VEXO_JUCEAIDE})
endif()

include(${VEXO_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake)
include(${VEXO_JUCE_CMAKE_DIR}/JUCEUtils.cmake)

file(GLOB VEXO_JUCE_MODULE_HEADERS ${VEXO_JUCE_COPY_DIR}/*/juce_*.h)
foreach(module_header IN LISTS VEXO_JUCE_MODULE_HEADERS)
    get_filename_component(module_dir ${module_header} DIRECTORY)
    get_filename_component(module_name ${module_dir} NAME)
    get_filename_component(header_name ${module_header} NAME_WE)
    if(header_name STREQUAL module_name)
        juce_add_module(${module_dir} ALIAS_NAMESPACE juce)
    endif()
endforeach()
