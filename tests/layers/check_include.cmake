# Compiles PROBE, a file that includes HEADER, against the view VIEW (and INCLUDES), and checks
# that it builds, or for EXPECTED "fails" that it fails because HEADER cannot be found.
# FLAGS: the build's C++ flags as one string (a toolchain's -stdlib=libc++); PORTABLE: whether
# the build takes the portable paths.
separate_arguments(compile_flags UNIX_COMMAND "${FLAGS}")
if(PORTABLE)
  list(APPEND compile_flags -DFORCE_PORTABLE_PATHS)
endif()
set(include_flags "-I${VIEW}")
foreach(dir IN LISTS INCLUDES)
  if(dir)
    list(APPEND include_flags "-I${dir}")
  endif()
endforeach()
execute_process(COMMAND "${COMPILER}" -std=c++20 -fsyntax-only ${compile_flags} ${include_flags}
                        "${PROBE}"
                RESULT_VARIABLE status ERROR_VARIABLE diagnostics OUTPUT_QUIET)

if(EXPECTED STREQUAL "builds")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${HEADER} should build against ${VIEW}:\n${diagnostics}")
  endif()
  return()
endif()

# Only a missing header counts: a probe that fails for another reason proves nothing.
string(REPLACE "." "\\." header_pattern "${HEADER}")
if(status EQUAL 0)
  message(FATAL_ERROR "${HEADER} builds against ${VIEW}, which should not see it")
elseif(NOT diagnostics MATCHES "${header_pattern}['‘’]?:? (No such file|file not found)")
  message(FATAL_ERROR "${HEADER} failed against ${VIEW} for another reason:\n${diagnostics}")
endif()
