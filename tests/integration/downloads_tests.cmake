# Attachments downloaded by the real program: safe names in Downloads, a folder batch and a save
# panel answered in the real pickers, and the notices, seen by the recording notification server
# (lib/notification_server.py, hence Debian's own Python).
if(TARGET glintmere_desktop_test)
  glintmere_integration_test(downloads WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/downloads_test.py
            $<TARGET_FILE:glintmere_desktop_test>)
endif()
