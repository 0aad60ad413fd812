# write_if_changed(<file> <content>): writes the file only when its content
# differs, so the build does not recompile what did not change.
function(write_if_changed file content)
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT "${old}" STREQUAL "${content}")
    file(WRITE "${file}" "${content}")
  endif()
endfunction()
