# Cross-compiles for Windows x86-64 with Debian's mingw-w64 toolchain, in its posix-threads
# variant (std::thread and std::mutex need it). Only the module and the host runtime build
# there (FFmpeg, and so media, export, timeline and the tool, are the build machine's):
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DKERFIX_HOST_MEDIA=OFF -DKERFIX_BUILD_TOOL=OFF -DKERFIX_BUILD_TESTS=OFF -DKERFIX_BUILD_BENCHMARKS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost serves as headers only (function, circular_buffer, date_time's clock), which are the
# same for every target. Debian's are offered on their own: the rest of /usr/include is the
# build machine's C library.
set(_kerfix_boost_headers ${CMAKE_BINARY_DIR}/boost-headers)
if(NOT EXISTS ${_kerfix_boost_headers}/boost)
  file(MAKE_DIRECTORY ${_kerfix_boost_headers})
  file(CREATE_LINK /usr/include/boost ${_kerfix_boost_headers}/boost SYMBOLIC)
endif()
set(Boost_INCLUDE_DIR ${_kerfix_boost_headers} CACHE PATH "Boost headers of the cross build")
set(Boost_NO_BOOST_CMAKE ON)
