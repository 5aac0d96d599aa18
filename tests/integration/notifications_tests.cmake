# New-mail notifications, clicks, "Copy code" and the unread badge, end to end: one program run each.
# The notification server and the clipboard reader use GLib's and GTK's introspection bindings
# (GLINTMERE_SYSTEM_PYTHON).

if(TARGET glintmere_desktop_test)
  foreach(case RecordingServer MarkupServer NoServer BareExecutable RealDaemon)
    string(TOLOWER ${case} lower)
    glintmere_integration_test(notifications_${lower} WEBAPP TIMEOUT 240
      COMMAND ${GLINTMERE_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/notifications_test.py
              $<TARGET_FILE:glintmere_desktop_test> ${case})
  endforeach()
endif()
