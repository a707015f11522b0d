# What `cmake --install` puts where: the programs, their manual pages and shell completions
# (generated at build time by the programs themselves), and the documents of share/doc. Each
# file belongs to one of two components, `cli` (corvane, corvane-mcp) and `emulator`
# (corvane-emulator): the two Debian packages of cmake/package.cmake are made of exactly them.
include(GNUInstallDirs)

set(CORVANE_PACKAGE_MAINTAINER "Corvane maintainers <maintainers@corvane.cloud>" CACHE STRING
    "Maintainer named by the Debian package and its changelog")

# The newest NEWS entry dates the manual pages, so that a rebuild of the same version makes
# the same pages.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/NEWS")
file(STRINGS "${CMAKE_SOURCE_DIR}/NEWS" corvane_news_heads
     REGEX "^corvane [^ ]+ \\([0-9-]+\\)$" LIMIT_COUNT 1)
if(NOT corvane_news_heads MATCHES "^corvane ([^ ]+) \\(([0-9-]+)\\)$")
  message(FATAL_ERROR "NEWS has no entry \"corvane VERSION (YYYY-MM-DD)\"")
endif()
set(CORVANE_NEWS_VERSION "${CMAKE_MATCH_1}")
set(CORVANE_RELEASE_DATE "${CMAKE_MATCH_2}")

set(CORVANE_MAN_DIR "${CMAKE_BINARY_DIR}/man")
set(CORVANE_COMPLETION_DIR "${CMAKE_BINARY_DIR}/completions")
set(CORVANE_DOC_DIR "${CMAKE_BINARY_DIR}/doc")
set(corvane_generated "")

# Manual pages go to man/<program>/ as <page>.1 and, for installing, <page>.1.gz (gzip -n: no
# name or time inside, so the same pages compress to the same bytes), installed with
# <component>. The directory is made afresh, so that the page of a removed command cannot
# linger.
function(corvane_manual_pages program component stamp_depends)
  set(dir "${CORVANE_MAN_DIR}/${program}")
  set(stamp "${CORVANE_MAN_DIR}/${program}.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${dir}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    ${ARGN}
    COMMAND sh -c "gzip -9nkf \"$1\"/*.1" sh "${dir}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${stamp_depends}
    COMMENT "Generating the manual pages of ${program}"
    VERBATIM)
  set(corvane_generated ${corvane_generated} "${stamp}" PARENT_SCOPE)
  install(DIRECTORY "${dir}/" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${component}
          FILES_MATCHING PATTERN "*.1.gz")
endfunction()

set(corvane_manpages_args --version "${CORVANE_VERSION}" --date "${CORVANE_RELEASE_DATE}")

# corvane_manual_from_tree(<program> <component>): the pages of a program built on the command
# framework, one per command, written by corvane-manpages from the program's tree (see
# tools/manpages).
function(corvane_manual_from_tree program component)
  corvane_manual_pages(${program} ${component} corvane-manpages
    COMMAND corvane-manpages --out "${CORVANE_MAN_DIR}/${program}" ${corvane_manpages_args}
            tree ${program})
  set(corvane_generated ${corvane_generated} PARENT_SCOPE)
endfunction()

# corvane_manual_from_help(<target> <component> <summary>): the page of a program whose --help
# prints a usage text ("Usage: ...", paragraphs, "Options:" rows); <summary> is its NAME line.
function(corvane_manual_from_help target component summary)
  set(help "${CORVANE_MAN_DIR}/${target}.help")
  corvane_runnable(${target} program)
  corvane_manual_pages(${target} ${component} "${target};corvane-manpages"
    COMMAND sh -c "\"$1\" --help > \"$2\"" sh "${program}" "${help}"
    COMMAND corvane-manpages --out "${CORVANE_MAN_DIR}/${target}" ${corvane_manpages_args}
            usage ${target} "${summary}" "${help}")
  set(corvane_generated ${corvane_generated} PARENT_SCOPE)
endfunction()

# corvane_completions(<target>): the bash, zsh and fish scripts that `<target> completion
# <shell>` prints, installed with the `cli` component where each shell looks for them without any
# set-up.
function(corvane_completions target)
  set(dir "${CORVANE_COMPLETION_DIR}")
  set(bash "${dir}/bash/${target}")
  set(zsh "${dir}/zsh/_${target}")
  set(fish "${dir}/fish/${target}.fish")
  corvane_runnable(${target} program)
  add_custom_command(
    OUTPUT "${bash}" "${zsh}" "${fish}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}/bash" "${dir}/zsh" "${dir}/fish"
    COMMAND sh -c "\"$1\" completion bash > \"$2\"" sh "${program}" "${bash}"
    COMMAND sh -c "\"$1\" completion zsh > \"$2\"" sh "${program}" "${zsh}"
    COMMAND sh -c "\"$1\" completion fish > \"$2\"" sh "${program}" "${fish}"
    DEPENDS ${target}
    COMMENT "Generating the shell completions of ${target}"
    VERBATIM)
  set(corvane_generated ${corvane_generated} "${bash}" "${zsh}" "${fish}" PARENT_SCOPE)
  install(FILES "${bash}" DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" COMPONENT cli)
  install(FILES "${zsh}" DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions" COMPONENT cli)
  install(FILES "${fish}" DESTINATION "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d" COMPONENT cli)
endfunction()

install(TARGETS corvane corvane-mcp RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT cli)
corvane_manual_from_tree(corvane cli)
corvane_completions(corvane)
corvane_manual_from_help(corvane-mcp cli "Model Context Protocol server for the Corvane service")

if(TARGET corvane-emulator)
  install(TARGETS corvane-emulator RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
          COMPONENT emulator)
  corvane_manual_from_help(corvane-emulator emulator "local stand-in of the Corvane service")
endif()

# share/doc/<package>: the changelog made from NEWS (compressed as Debian wants it) and the
# copyright file, in each package.
set(corvane_changelog "${CORVANE_DOC_DIR}/changelog")
add_custom_command(
  OUTPUT "${corvane_changelog}.gz"
  COMMAND "${CMAKE_COMMAND}" -DNEWS=${CMAKE_SOURCE_DIR}/NEWS -DOUTPUT=${corvane_changelog}
          "-DMAINTAINER=${CORVANE_PACKAGE_MAINTAINER}"
          -P "${CMAKE_SOURCE_DIR}/cmake/news_changelog.cmake"
  COMMAND gzip -9nf "${corvane_changelog}"
  DEPENDS "${CMAKE_SOURCE_DIR}/NEWS" "${CMAKE_SOURCE_DIR}/cmake/news_changelog.cmake"
  COMMENT "Making the changelog from NEWS"
  VERBATIM)
list(APPEND corvane_generated "${corvane_changelog}.gz")
set(corvane_documents "${corvane_changelog}.gz" "${CMAKE_SOURCE_DIR}/cmake/package/copyright")
install(FILES ${corvane_documents} DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/corvane"
        COMPONENT cli)
if(TARGET corvane-emulator)
  install(FILES ${corvane_documents} DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/corvane-emulator"
          COMPONENT emulator)
endif()

add_custom_target(corvane_generated_files ALL DEPENDS ${corvane_generated})
