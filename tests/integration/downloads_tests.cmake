# Attachments downloaded by the real program: safe names in Downloads, a folder batch and a save
# panel answered in the real pickers, and the notices, seen by a recording notification server.

pkg_check_modules(RECORDER_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(recording_notifications recording_notifications.cpp)
target_link_libraries(recording_notifications PRIVATE PkgConfig::RECORDER_GIO)
if(TARGET glintmere_desktop_test)
  glintmere_integration_test(downloads WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/downloads_test.py
            $<TARGET_FILE:glintmere_desktop_test> $<TARGET_FILE:recording_notifications>)
endif()
