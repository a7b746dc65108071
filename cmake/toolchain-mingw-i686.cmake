# Cross build for 32-bit Windows with mingw-w64 (the -posix variants: GoogleTest needs std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the Windows test binaries under Wine; the test script sets WINEPREFIX.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# The runtime (libstdc++, libgcc) built for the win32 thread model. The extractor links against
# it so that it carries no thread library: its one worker thread is started through the C
# runtime, and nothing it uses needs std::mutex or std::thread.
execute_process(COMMAND i686-w64-mingw32-gcc-win32 -print-libgcc-file-name
                OUTPUT_VARIABLE VN_WIN32_THREADS_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(VN_WIN32_THREADS_RUNTIME_DIR "${VN_WIN32_THREADS_LIBGCC}" DIRECTORY)
