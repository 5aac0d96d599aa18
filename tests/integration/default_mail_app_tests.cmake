# Making the program the email app in the private session, end to end.

if(TARGET glintmere_desktop_test)
  glintmere_integration_test(default_mail_app WEBAPP TIMEOUT 180
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/default_mail_app_test.py
            $<TARGET_FILE:glintmere_desktop_test>)
endif()
