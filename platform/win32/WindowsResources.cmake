# add_windows_resources(<target> <file.rc> [INCLUDE_DIRECTORIES <dir>...] [DEPENDS <file-or-target>...])
#
# Builds a resource script into <target>. On Windows the script is simply one of the
# target's sources. Elsewhere a real resource compiler (MinGW's windres) compiles it into
# a .res image, whose bytes are embedded in the target with a generated source that
# registers them with the win32 layer when the library or program is loaded; the
# layer's FindResourceA, CreateDialogParamA and LoadImageA then find them through the
# module handle of that library. The target must link win32layer.
#
# The script may include "win32/win32.h" for the style constants. Files it names (such
# as a bitmap made at build time) are looked up in the script's folder, the current
# binary folder and INCLUDE_DIRECTORIES; list generated ones under DEPENDS.
if(NOT WIN32)
  find_program(WINDRES_EXECUTABLE NAMES x86_64-w64-mingw32-windres windres
               DOC "resource compiler (Debian: binutils-mingw-w64-x86-64)")
  if(NOT WINDRES_EXECUTABLE)
    message(FATAL_ERROR "No resource compiler: install binutils-mingw-w64-x86-64 (scripts/setup.sh)")
  endif()
endif()

function(add_windows_resources target rc_file)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "INCLUDE_DIRECTORIES;DEPENDS")
  get_filename_component(rc_path "${rc_file}" ABSOLUTE)
  if(WIN32)
    target_sources(${target} PRIVATE "${rc_path}")
    return()
  endif()
  get_filename_component(rc_dir "${rc_path}" DIRECTORY)
  get_filename_component(rc_name "${rc_path}" NAME_WE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
  set(res_file "${out_dir}/${rc_name}.res")
  set(source_file "${out_dir}/${rc_name}_res.cpp")
  set(include_flags "-I${rc_dir}" "-I${CMAKE_CURRENT_BINARY_DIR}" "-I${PROJECT_SOURCE_DIR}/platform")
  foreach(dir IN LISTS ARG_INCLUDE_DIRECTORIES)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND include_flags "-I${dir}")
  endforeach()
  # The build's own C compiler preprocesses the script, as the resource compiler expects.
  add_custom_command(
    OUTPUT "${res_file}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
    COMMAND "${WINDRES_EXECUTABLE}" "--preprocessor=${CMAKE_C_COMPILER}" --preprocessor-arg=-E
            --preprocessor-arg=-xc-header --preprocessor-arg=-DRC_INVOKED ${include_flags}
            -O res -i "${rc_path}" -o "${res_file}"
    DEPENDS "${rc_path}" "${PROJECT_SOURCE_DIR}/platform/win32/win32.h"
            "${PROJECT_SOURCE_DIR}/platform/win32/kernel.h"
            "${PROJECT_SOURCE_DIR}/platform/win32/user_gdi.h" ${ARG_DEPENDS}
    WORKING_DIRECTORY "${rc_dir}"
    COMMENT "Compiling resources ${rc_name}.rc"
    VERBATIM)
  add_custom_command(
    OUTPUT "${source_file}"
    COMMAND ${CMAKE_COMMAND} "-DRES_FILE=${res_file}" "-DSOURCE_FILE=${source_file}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedResources.cmake"
    DEPENDS "${res_file}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedResources.cmake"
    COMMENT "Embedding resources ${rc_name}.res"
    VERBATIM)
  target_sources(${target} PRIVATE "${source_file}")
endfunction()
