# Outside libraries, all from Debian packages installed by scripts/bootstrap.
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_path(TL_EXPECTED_INCLUDE_DIR tl/expected.hpp REQUIRED)

# GoogleTest: Debian's libraries, or built here from its sources (the googletest package) where
# the C++ library differs from the one they were built with (libc++).
set(CORVANE_GTEST_SOURCE_DIR "" CACHE PATH "Build GoogleTest from these sources (e.g. /usr/src/googletest)")
if(CORVANE_TESTS AND CORVANE_GTEST_SOURCE_DIR)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${CORVANE_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL
                   SYSTEM)  # it names its targets GTest::gtest, GTest::gmock, ... itself
elseif(CORVANE_TESTS)
  find_package(GTest REQUIRED)
endif()

# cpp-httplib and nlohmann-json serve only the emulator and the test servers. Debian builds
# cpp-httplib as a library against libstdc++: a build with another C++ library leaves out what
# needs it (CORVANE_HTTPLIB=OFF).
option(CORVANE_HTTPLIB "Build what needs cpp-httplib: the emulator and the tests' HTTP servers" ON)
if(CORVANE_HTTPLIB)
  pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
endif()
find_package(nlohmann_json 3 QUIET)
# zlib: the emulator gzips replies itself (and its tests inflate them).
find_package(ZLIB QUIET)
