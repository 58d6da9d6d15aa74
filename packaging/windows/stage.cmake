# cmake -DPROGRAMS=a.exe|b.exe -DTEXTS=README.txt|... -DSTRIP=... -DSTAGE=... -DSTAMP=...
#       [-DOPENSSL_NOTICE='OpenSSL 3.0.x' -DOPENSSL_LICENSE=LICENSE.txt] -P stage.cmake
# What the zip and the installer hold, in one folder: stripped copies of the programs and the
# text files with Windows line ends.
foreach(var PROGRAMS TEXTS STAGE STAMP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "stage.cmake: ${var} is not set")
    endif()
endforeach()
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
string(REPLACE "|" ";" TEXTS "${TEXTS}")

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
foreach(program ${PROGRAMS})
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

foreach(source ${TEXTS})
    get_filename_component(name ${source} NAME)
    file(READ ${source} text)
    if(name STREQUAL "THIRD-PARTY-NOTICES.txt" AND OPENSSL_LICENSE)
        # The TLS library linked into the programs, with its licence as built.
        file(READ ${OPENSSL_LICENSE} license)
        string(LENGTH "${OPENSSL_NOTICE}" title_length)
        string(REPEAT "-" ${title_length} underline)
        string(APPEND text "\n\n${OPENSSL_NOTICE}\n${underline}\nhttps://www.openssl.org/\n"
            "Built from Debian's source package and linked statically into the programs.\n\n"
            "${license}")
    endif()
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${STAGE}/${name} "${text}")
endforeach()
file(TOUCH ${STAMP})
