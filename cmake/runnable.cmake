# corvane_runnable(<target> <variable>): the path by which build steps and tests start one of our
# programs. Natively that is the program; in a cross build with an emulator (qemu) it is a small
# script beside it that starts the program under the emulator, so that a test or a shell can
# start it like any program (the emulator itself does not catch a foreign program's exec).
function(corvane_runnable target variable)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${variable} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(script "${CMAKE_BINARY_DIR}/emulated/${target}")
  # Written once, whichever folder asks first: two folders may not generate the same file.
  get_property(written GLOBAL PROPERTY corvane_runnable_${target})
  if(written)
    set(${variable} "${script}" PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY corvane_runnable_${target} TRUE)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
  file(GENERATE OUTPUT "${script}"
       CONTENT "#!/bin/sh\nexec ${emulator} \"$<TARGET_FILE:${target}>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  set(${variable} "${script}" PARENT_SCOPE)
endfunction()
