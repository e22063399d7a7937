# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix thread model: std::thread and
# std::mutex need it). TOLVANA_MINGW_PREFIX names the prefix holding the cross-built codec,
# tag and test libraries (scripts/setup-windows.sh prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_AR ${mingw_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triple}-ranlib CACHE FILEPATH "")

set(TOLVANA_MINGW_PREFIX "$ENV{TOLVANA_MINGW_PREFIX}" CACHE PATH "prefix of the cross-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVANA_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
if(TOLVANA_MINGW_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TOLVANA_MINGW_PREFIX})
  # pkg-config must see the cross-built libraries only, never the machine's own.
  set(ENV{PKG_CONFIG_LIBDIR} "${TOLVANA_MINGW_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A host loads the DLLs from its own folder: nothing of the compiler's run-time may be needed
# beside them. "-static" takes libgcc, libstdc++ and winpthread from their archives; the system
# DLLs still come through their import archives, our own DLLs through their import libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")

find_program(TOLVANA_WINE wine)
if(TOLVANA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVANA_WINE})
endif()
