# Mail links and share folders reaching the hosted web app, end to end.

if(TARGET glintmere_desktop_test)
  glintmere_integration_test(mail_requests WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/mail_requests_test.py
            $<TARGET_FILE:glintmere_desktop_test>)
endif()
