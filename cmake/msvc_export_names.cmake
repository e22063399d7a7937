# Run with cmake -P by tolvana_msvc_named_exports (cmake/windows.cmake): writes a .def file
# exporting each function of HEADER whose name starts with PREFIX under the name Microsoft's
# compiler gives it, as an alias of the function this compiler built, and a header of those
# names for our host.
file(READ ${HEADER} text)
string(REGEX MATCHALL "${PREFIX}[A-Za-z0-9_]+[ \t\r\n]*\\(" calls "${text}")
set(functions "")
foreach(call IN LISTS calls)
  string(REGEX REPLACE "[ \t\r\n]*\\($" "" name "${call}")
  list(APPEND functions ${name})
endforeach()
list(REMOVE_DUPLICATES functions)
list(SORT functions)
if(NOT functions)
  message(FATAL_ERROR "no ${PREFIX} functions declared in ${HEADER}")
endif()

# A unit that takes every function's address: each stays an undefined symbol of the object,
# under the name its compiler gives it.
get_filename_component(header_name ${HEADER} NAME)
set(probe "#include \"${header_name}\"\nextern void* const exportProbe[] = {\n")
foreach(name IN LISTS functions)
  string(APPEND probe "    reinterpret_cast<void*>(&${name}),\n")
endforeach()
string(APPEND probe "};\n")
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/probe.cpp "${probe}")

set(include_flags "")
foreach(dir IN LISTS INCLUDES)
  list(APPEND include_flags -I${dir})
endforeach()

# clang for Microsoft's target, over the MinGW C and C++ headers (no Microsoft headers are
# needed for declarations).
execute_process(COMMAND ${GXX} -E -x c++ -v /dev/null
                ERROR_VARIABLE search OUTPUT_QUIET RESULT_VARIABLE status)
string(REGEX MATCH "#include <...> search starts here:\n(.*)End of search list" found "${search}")
string(STRIP "${CMAKE_MATCH_1}" found)
string(REGEX REPLACE "[ \t]*\n[ \t]*" ";" system_dirs "${found}")
set(system_flags "")
foreach(dir IN LISTS system_dirs)
  # The compiler's own intrinsic headers are gcc's; clang brings its own.
  if(dir AND NOT dir MATCHES "/lib/gcc/[^/]+/[^/]+/include(-fixed)?$")
    list(APPEND system_flags -isystem ${dir})
  endif()
endforeach()
execute_process(
  COMMAND ${CLANG} --target=x86_64-pc-windows-msvc -fno-ms-compatibility -std=c++20 -nostdinc++
          "-Wno-#warnings" ${system_flags} ${include_flags} -c ${WORK}/probe.cpp -o ${WORK}/probe_msvc.obj
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status)
  message(FATAL_ERROR "clang for Microsoft's target failed on ${HEADER}:\n${errors}")
endif()
execute_process(COMMAND ${GXX} -std=c++20 ${include_flags} -c ${WORK}/probe.cpp -o ${WORK}/probe_gnu.o
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status)
  message(FATAL_ERROR "${GXX} failed on ${HEADER}:\n${errors}")
endif()
execute_process(COMMAND ${LLVM_NM} --undefined-only ${WORK}/probe_msvc.obj
                OUTPUT_VARIABLE msvc_symbols RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "${LLVM_NM} failed")
endif()
execute_process(COMMAND ${GNU_NM} --undefined-only ${WORK}/probe_gnu.o
                OUTPUT_VARIABLE gnu_symbols RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "${GNU_NM} failed")
endif()
# nm prints "U name" per line.
string(REGEX REPLACE "[ \t]*U[ \t]+" "" msvc_symbols "${msvc_symbols}")
string(REGEX REPLACE "[ \t]*U[ \t]+" "" gnu_symbols "${gnu_symbols}")
string(REPLACE "\n" ";" msvc_symbols "${msvc_symbols}")
string(REPLACE "\n" ";" gnu_symbols "${gnu_symbols}")

set(def "LIBRARY ${LIBRARY}\nEXPORTS\n")
set(names "// Generated from ${header_name}: each function's GNU linkage name and the name under\n// which a host built with Microsoft's compiler binds it.\n#pragma once\n\n")
string(APPEND names "namespace riplhost::windows_names {\n\nstruct ExportName {\n    const char* gnu;\n    const char* msvc;\n};\n\ninline constexpr ExportName Exports[] = {\n")
foreach(name IN LISTS functions)
  set(msvc "")
  foreach(symbol IN LISTS msvc_symbols)
    string(FIND "${symbol}" "?${name}@@" at)
    if(at EQUAL 0)
      set(msvc "${symbol}")
    endif()
  endforeach()
  string(LENGTH "${name}" length)
  set(gnu "")
  foreach(symbol IN LISTS gnu_symbols)
    string(FIND "${symbol}" "_Z${length}${name}" at)
    if(at EQUAL 0 OR symbol STREQUAL name)
      set(gnu "${symbol}")
    endif()
  endforeach()
  if(NOT msvc OR NOT gnu)
    message(FATAL_ERROR "no linkage name found for ${name} ('${msvc}', '${gnu}')")
  endif()
  string(APPEND def "    \"${msvc}\" = ${gnu}\n")
  string(APPEND names "    {\"${gnu}\", \"${msvc}\"},\n")
endforeach()
string(APPEND names "};\n\n}  // namespace riplhost::windows_names\n")
file(WRITE ${DEF} "${def}")
file(WRITE ${NAMES_HEADER} "${names}")
