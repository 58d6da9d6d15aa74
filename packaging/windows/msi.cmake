# cmake -DWIXL=... -DMSIBUILD=... -DWXS=... -DSTAGE=... -DVERSION=1.0.0 -DMSI=... -P msi.cmake
# The installer from the staged files. wixl gives no way to add to SecureCustomProperties
# (its MajorUpgrade fills it), so the service's properties are added afterwards: without
# them an installation started without elevation would drop them on the way to the part that
# registers the service.
foreach(var WIXL MSIBUILD WXS STAGE VERSION MSI)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "" OR "${${var}}" MATCHES "NOTFOUND$")
        message(FATAL_ERROR "msi.cmake: ${var} is not set; msitools and wixl install them "
                            "(make deps)")
    endif()
endforeach()

set(partial ${MSI}.partial)
file(REMOVE ${MSI} ${partial})
execute_process(
    COMMAND ${WIXL} -a x64 -D Version=${VERSION} -o ${partial} ${WXS}
    WORKING_DIRECTORY ${STAGE}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "wixl ${WXS} failed")
endif()
execute_process(
    COMMAND ${MSIBUILD} ${partial} -q
        "UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;TERMINAL_IP;TERMINAL_PORT;WS_PORT;OPTIONS;KEY' WHERE `Property` = 'SecureCustomProperties'"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "msibuild ${partial} failed")
endif()
# The data folder's ACL, as wixl cannot write it: full control for the system and the
# administrators, nothing for other users (the log and trace hold the ECR's requests),
# inherited by the files in it. By SDDL, not by user names, which differ by language.
execute_process(
    COMMAND ${MSIBUILD} ${partial}
        -q "CREATE TABLE `MsiLockPermissionsEx` (`MsiLockPermissionsEx` CHAR(72) NOT NULL, `LockObject` CHAR(72) NOT NULL, `Table` CHAR(32) NOT NULL, `SDDLText` LONGCHAR NOT NULL, `Condition` CHAR(255) PRIMARY KEY `MsiLockPermissionsEx`)"
        -q "INSERT INTO `MsiLockPermissionsEx` (`MsiLockPermissionsEx`, `LockObject`, `Table`, `SDDLText`) VALUES ('DataFolderAcl', 'DATADIR', 'CreateFolder', 'D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)')"
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "msibuild ${partial} (MsiLockPermissionsEx) failed")
endif()
file(RENAME ${partial} ${MSI})
