# Mail links and share folders reaching the hosted web app, end to end.

if(TARGET glintmere_desktop_test)
  glintmere_integration_test(mail_requests WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/mail_requests_test.py
            $<TARGET_FILE:glintmere_desktop_test>)
endif()

# The Share tool of the test bundle handing shares to the program, running or not.
if(TARGET glintmere_desktop_test AND TARGET glintmere_share_tool_test)
  glintmere_integration_test(share_tool WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/share_tool_test.py
            $<TARGET_FILE:glintmere_desktop_test>)
endif()
