# The Debian packages, made by CPack from the components of cmake/install.cmake under /usr
# (`cpack -G DEB` in a build directory; scripts/package builds a Release tree and runs it):
# `corvane` (component cli: corvane, corvane-mcp, their pages, the completions) and
# `corvane-emulator` (component emulator). They come apart so that installing corvane brings
# no HTTP server library.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvane")
set(CPACK_PACKAGE_VERSION "${CORVANE_VERSION}")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TARGET corvane-emulator)
  list(APPEND CPACK_COMPONENTS_ALL emulator)
endif()

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
# A cross build names the architecture it was built for (CPack would ask this machine's dpkg).
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "arm64")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
# Libraries that the executables link are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Lines of the long descriptions stay under 80 columns, as the package tools show them; the
# first line is the summary.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME "corvane")
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "agent-first command-line client for the Corvane REST API
corvane manages the spaces, cases, notes, procedures, agents, files and
users of a Corvane service from the command line. It is built to be driven
by scripts and automated agents as much as by people: every success prints
one JSON document on standard output, and every failure prints one JSON
document on standard error and exits with a stable code.

The package also holds corvane-mcp, which serves the same operations as
Model Context Protocol tools, the manual pages, and completions for bash,
zsh and fish.")
# libcurl is opened at run time (client/exchange.cpp) where no tool can see it: its package is
# named here, from the release whose options the client sets (CURLOPT_PROTOCOLS_STR came with
# 7.85.0).
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
# auth login opens the service's token page with xdg-open; without it the user opens it.
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "xdg-utils, corvane-emulator")

set(CPACK_DEBIAN_EMULATOR_PACKAGE_NAME "corvane-emulator")
set(CPACK_DEBIAN_EMULATOR_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_EMULATOR_DESCRIPTION
    "local stand-in of the Corvane service, for demos and tests
corvane-emulator serves the Corvane REST API, file downloads and the
personal-tokens page on a local address, without a network. It keeps its
data in memory or in a state file, can seed many records at once, and can
misbehave on purpose (refusals, latency, stalled replies) so that the
clients and agents built on corvane can be tried against them.")
set(CPACK_DEBIAN_EMULATOR_PACKAGE_SUGGESTS "corvane")

include(CPack)
