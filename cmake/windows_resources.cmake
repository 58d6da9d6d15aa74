# The Windows programs' resources (platform/win/resources): version information from the
# project's version, the application manifest, the icon (cmake/windows_icon.cmake) and the
# event log's message table, compiled with windmc. Included from the top level of a Windows
# build, where the resource compiler is enabled.
enable_language(RC)
include(${CMAKE_CURRENT_LIST_DIR}/msi_version.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/windows_icon.cmake)

set(MORVA_RESOURCE_SOURCE ${PROJECT_SOURCE_DIR}/platform/win/resources)
set(MORVA_RESOURCE_DIR ${PROJECT_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${MORVA_RESOURCE_DIR})

set(MORVA_RESOURCE_ICON ${MORVA_RESOURCE_DIR}/icon.rc)
morva_write_icon_rc(${MORVA_RESOURCE_ICON})

set(MORVA_RESOURCE_MESSAGES ${MORVA_RESOURCE_DIR}/MSG00409.bin)
add_custom_command(
    OUTPUT ${MORVA_RESOURCE_MESSAGES}
    COMMAND ${CMAKE_MC_COMPILER} -h ${MORVA_RESOURCE_DIR} -r ${MORVA_RESOURCE_DIR}
        ${MORVA_RESOURCE_SOURCE}/messages.mc
    DEPENDS ${MORVA_RESOURCE_SOURCE}/messages.mc
    COMMENT "Compiling the event log's message table"
    VERBATIM)
add_custom_target(morva_event_messages DEPENDS ${MORVA_RESOURCE_MESSAGES})

# morva_windows_resources(TARGET DESCRIPTION): the resources of one program.
function(morva_windows_resources target description)
    set(MORVA_RC_NAME ${target})
    set(MORVA_RC_DESCRIPTION "${description}")
    set(MORVA_RC_VERSION ${MORVA_MSI_VERSION})
    set(MORVA_RC_VERSION4 ${MORVA_MSI_VERSION}.0)
    string(REPLACE "." "," MORVA_RC_VERSION_COMMAS ${MORVA_RC_VERSION4})
    set(MORVA_RC_BUILD ${MORVA_BUILD_ID})
    set(MORVA_RC_MANIFEST ${MORVA_RESOURCE_DIR}/${target}.manifest)
    set(MORVA_RC_MESSAGES ${MORVA_RESOURCE_MESSAGES})
    set(MORVA_RC_ICON ${MORVA_RESOURCE_ICON})
    configure_file(${MORVA_RESOURCE_SOURCE}/program.manifest.in ${MORVA_RC_MANIFEST} @ONLY)
    set(script ${MORVA_RESOURCE_DIR}/${target}.rc)
    configure_file(${MORVA_RESOURCE_SOURCE}/program.rc.in ${script} @ONLY)
    target_sources(${target} PRIVATE ${script})
    set_source_files_properties(${script} PROPERTIES
        OBJECT_DEPENDS "${MORVA_RC_MANIFEST};${MORVA_RESOURCE_MESSAGES};${MORVA_RESOURCE_ICON}")
    add_dependencies(${target} morva_event_messages)
endfunction()
