# cmake -DETH=... -DUSB=... -DTRACE=... -DREADME=... -DSTRIP=... -DSTAGE=... -DZIP=... -P package.cmake
# Stripped copies of the programs (both bridges and the trace reader) and the README with
# Windows line ends, in one zip.
foreach(var ETH USB TRACE README STAGE ZIP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "package.cmake: ${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
foreach(program ${ETH} ${USB} ${TRACE})
    get_filename_component(name ${program} NAME)
    if(STRIP)
        execute_process(COMMAND ${STRIP} -o ${STAGE}/${name} ${program} RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "strip ${program} failed")
        endif()
    else()
        file(COPY ${program} DESTINATION ${STAGE})
    endif()
endforeach()

file(READ ${README} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${STAGE}/README.txt "${text}")

file(REMOVE ${ZIP})
execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip --mtime=2021-01-27
        README.txt morva-json-eth.exe morva-json-usb.exe morva-trace.exe
    WORKING_DIRECTORY ${STAGE}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "zip ${ZIP} failed")
endif()
