# The look, the transparency, the theme and launch at login in the real program, end to end.

if(TARGET glintmere_desktop_test)
  glintmere_integration_test(appearance WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/appearance_test.py
            $<TARGET_FILE:glintmere_desktop_test>)
endif()
