# Outside libraries, all from Debian packages installed by scripts/bootstrap.
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_path(TL_EXPECTED_INCLUDE_DIR tl/expected.hpp REQUIRED)

if(CORVANE_TESTS)
  find_package(GTest REQUIRED)
endif()

# cpp-httplib and nlohmann-json serve only the emulator and the test servers.
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
find_package(nlohmann_json 3 QUIET)
# zlib: the emulator gzips replies itself (and its tests inflate them).
find_package(ZLIB QUIET)
