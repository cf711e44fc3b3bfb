# Cross-building for 64-bit Windows with Debian's mingw-w64. The -posix compilers use the winpthreads thread
# model: the default win32 model has no std::mutex or std::thread, which JUCE needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VARNELO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNELO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNELO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNELO_MINGW_PREFIX}-windres)
set(CMAKE_AR ${VARNELO_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VARNELO_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VARNELO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# JUCE's module files compile to more than the 32767 sections a plain COFF object can hold.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")
