# Layers the build enforces: each layer of docs/ARCHITECTURE.md compiles against a view, a
# directory in the build tree holding symbolic links to only the folders (or single headers) its
# row allows, so that an include across the rule fails to build rather than waiting for review.

# The views live here, one directory per layer or program: ${CORVANE_VIEWS_DIR}/<name>.
set(CORVANE_VIEWS_DIR "${CMAKE_BINARY_DIR}/layers")

# corvane_view(<name> <entry>...): makes the view <name> afresh. An entry is a folder of src/
# ("json") or one header in it ("cmd/version.h"), linked under the same relative path; an
# absolute path is linked under its last component.
function(corvane_view name)
  set(view "${CORVANE_VIEWS_DIR}/${name}")
  # Made afresh, so that an entry taken out of a row disappears from the view too.
  file(REMOVE_RECURSE "${view}")
  foreach(entry IN LISTS ARGN)
    if(IS_ABSOLUTE "${entry}")
      get_filename_component(link_name "${entry}" NAME)
      set(target "${entry}")
    else()
      set(link_name "${entry}")
      set(target "${CMAKE_SOURCE_DIR}/src/${entry}")
    endif()
    get_filename_component(parent "${view}/${link_name}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${target}" "${view}/${link_name}" SYMBOLIC)
  endforeach()
endfunction()

# corvane_use_view(<target> <name>): compiles <target> against the view <name> only, plus the
# generated headers and tl::expected that every layer may see; with CORVANE_PORTABLE, on the
# portable paths (platform/os_calls.h, json/scan.h).
function(corvane_use_view target name)
  target_include_directories(${target} PRIVATE "${CORVANE_VIEWS_DIR}/${name}"
                             "${CMAKE_BINARY_DIR}/generated" "${TL_EXPECTED_INCLUDE_DIR}")
  if(CORVANE_PORTABLE)
    target_compile_definitions(${target} PRIVATE FORCE_PORTABLE_PATHS)
  endif()
endfunction()

# corvane_layer(<layer> SEES <entry>...): the static library corvane_<layer> of
# src/<layer>/*.cpp, compiled against its own folder and the entries, and linked to the layer of
# each entry. The links are private: a layer never passes on what it may see.
function(corvane_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SEES")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp")
  add_library(corvane_${layer} STATIC ${sources})
  corvane_view(${layer} ${layer} ${arg_SEES})
  corvane_use_view(corvane_${layer} ${layer})
  set(lower_layers)
  foreach(entry IN LISTS arg_SEES)
    string(REGEX REPLACE "/.*" "" lower "${entry}")
    list(APPEND lower_layers corvane_${lower})
  endforeach()
  list(REMOVE_DUPLICATES lower_layers)
  target_link_libraries(corvane_${layer} PRIVATE ${lower_layers} corvane_warnings)
endfunction()
