# cmake -DSTAGE=... -DFILES=a|b -DZIP=... -P zip.cmake
# The staged files in one zip, with a fixed time stamp so that the same files give the same zip.
foreach(var STAGE FILES ZIP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "zip.cmake: ${var} is not set")
    endif()
endforeach()
string(REPLACE "|" ";" FILES "${FILES}")
file(REMOVE ${ZIP})
execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip --mtime=2021-01-27 ${FILES}
    WORKING_DIRECTORY ${STAGE}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "zip ${ZIP} failed")
endif()
