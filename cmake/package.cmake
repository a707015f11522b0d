# The Debian package: the installed tree of cmake/install.cmake under /usr, made by CPack
# (`cpack -G DEB` in a build directory; scripts/package builds a Release tree and runs it).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvane")
set(CPACK_PACKAGE_VERSION "${CORVANE_VERSION}")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "agent-first command-line client for the Corvane REST API")
# Lines of the long description stay under 80 columns, as the package tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "corvane manages the spaces, cases, notes, procedures, agents, files and
users of a Corvane service from the command line. It is built to be driven
by scripts and automated agents as much as by people: every success prints
one JSON document on standard output, and every failure prints one JSON
document on standard error and exits with a stable code.

The package also holds corvane-emulator, a local stand-in of the service
for demos and tests, the manual pages, and completions for bash, zsh and
fish.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
# A cross build names the architecture it was built for (CPack would ask this machine's dpkg).
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "arm64")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
# Libraries that the executables link are found by dpkg-shlibdeps. libcurl is opened at run
# time (client/exchange.cpp) where no tool can see it: its package is named here, from the
# release whose options the client sets (CURLOPT_PROTOCOLS_STR came with 7.85.0).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
# auth login opens the service's token page with xdg-open; without it the user opens it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
