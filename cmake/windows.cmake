# What the Windows build adds: DLL and program names as a Windows host expects them, and the
# exports of a plug-in that keeps C++ linkage named as Microsoft's compiler names them.
# Libraries found in another prefix of cross-built libraries are looked up again.
if(NOT "${TOLVANA_MINGW_PREFIX}" STREQUAL "${TOLVANA_MINGW_PREFIX_CONFIGURED}")
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(variable IN LISTS cached)
    if(variable MATCHES "^__pkg_config_checked_|^pkgcfg_lib_|^GTest_DIR$")
      unset(${variable} CACHE)
    endif()
  endforeach()
  set(TOLVANA_MINGW_PREFIX_CONFIGURED "${TOLVANA_MINGW_PREFIX}" CACHE INTERNAL "")
endif()

set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")
# The C library's printf family as C99 has it (the system's lacks %zu and prints numbers
# unlike the Linux build).
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
# A DLL exports its own functions only, never those of the static libraries linked into it
# (the compiler's run-time above all, which each module keeps to itself).
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:--exclude-libs,ALL>")

find_program(TOLVANA_CLANG NAMES clang++-14 clang++ REQUIRED)
find_program(TOLVANA_LLVM_NM NAMES llvm-nm-14 llvm-nm REQUIRED)
find_program(TOLVANA_MINGW_NM NAMES ${CMAKE_CXX_COMPILER_TARGET}-nm x86_64-w64-mingw32-nm REQUIRED)

# Exports every function of `header` whose name starts with `prefix` under the linkage name
# a host built with Microsoft's compiler binds: the names are read off clang's Microsoft
# target and the functions off this compiler, both from the header's own declarations, and
# joined in a generated .def file. Both names of each function land in a generated header,
# `names_header`, for our host.
function(tolvana_msvc_named_exports target header prefix names_header)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_msvc_exports)
  # The declarations may use any of the interface's types.
  file(GLOB interface_headers ${PROJECT_SOURCE_DIR}/include/*.h ${PROJECT_SOURCE_DIR}/platform/win32/*.h)
  add_custom_command(
    OUTPUT ${out}.def ${names_header}
    COMMAND ${CMAKE_COMMAND}
      -DHEADER=${header} -DPREFIX=${prefix} -DWORK=${out}
      -DINCLUDES=${PROJECT_SOURCE_DIR}/include$<SEMICOLON>${PROJECT_SOURCE_DIR}/platform
      -DCLANG=${TOLVANA_CLANG} -DLLVM_NM=${TOLVANA_LLVM_NM}
      -DGXX=${CMAKE_CXX_COMPILER} -DGNU_NM=${TOLVANA_MINGW_NM}
      -DLIBRARY=$<TARGET_FILE_NAME:${target}> -DDEF=${out}.def -DNAMES_HEADER=${names_header}
      -P ${PROJECT_SOURCE_DIR}/cmake/msvc_export_names.cmake
    DEPENDS ${header} ${interface_headers} ${PROJECT_SOURCE_DIR}/cmake/msvc_export_names.cmake
    COMMENT "Naming ${target}'s exports as Microsoft's compiler does"
    VERBATIM)
  add_custom_target(${target}_msvc_exports DEPENDS ${out}.def ${names_header})
  add_dependencies(${target} ${target}_msvc_exports)
  target_sources(${target} PRIVATE ${out}.def)
  # The .def file alone names the exports: the functions' own GNU names stay inside.
  target_compile_definitions(${target} PRIVATE PLUGIN_EXPORT=)
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${out}.def)
endfunction()
