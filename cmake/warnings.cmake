# corvane_warnings: the warning set every target of ours compiles with.
add_library(corvane_warnings INTERFACE)
target_compile_options(corvane_warnings INTERFACE -Wall -Wextra -Wpedantic)
# GCC 12 at -O3 warns that std::string concatenations may overlap in memcpy (false positives
# inside libstdc++, fixed in GCC 13): the warning stays, but a Release build with -Werror
# must not fail on it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(corvane_warnings INTERFACE -Wno-error=restrict)
endif()
if(CORVANE_WERROR)
  target_compile_options(corvane_warnings INTERFACE -Werror)
endif()
