# Windows: the parts of the platform targets that only the Windows build has. Included after
# the other platform/*.cmake files, so their targets exist here.

# UTF-8 to UTF-16 for the wide calls, shared by the targets below.
morva_library(platform_win_text
    SOURCES win/wide_text.cpp)

# The service host is more than service_host.cpp here: the manager's run, the console's
# run, how the process was started, the two loggers and where a service's log file goes.
target_sources(platform_service PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/win/console_run.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/launch_kind.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/scm_run.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/service_loggers.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/service_log_path.cpp)
target_link_libraries(platform_service PRIVATE platform_win_text shell32 ole32 uuid)

target_link_libraries(platform_serial PRIVATE platform_win_text)
target_link_libraries(platform_core PRIVATE platform_win_text shell32)
