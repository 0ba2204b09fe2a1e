# CMake toolchain: 64-bit Windows from this machine with mingw-w64's g++, in its
# posix thread model (in g++ 12 only that one has std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
