# clang with LLVM's C++ library (libc++), the toolchain of a macOS build, on Linux:
#   cmake -S . -B build-clang -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/clang-libcxx.cmake
# Debian's GoogleTest is built against libstdc++, so the tests build it from its sources
# (CORVANE_GTEST_SOURCE_DIR). Its cpp-httplib is too, and no Debian package has its sources: the
# emulator and the tests that need an HTTP server (client, emulator, e2e) are left out here.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CORVANE_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
    "GoogleTest's sources, built with this toolchain's C++ library")
set(CORVANE_HTTPLIB OFF CACHE BOOL "Build what needs cpp-httplib (built against libstdc++)")
