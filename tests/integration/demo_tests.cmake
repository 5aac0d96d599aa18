# The demo inbox that scripts/run opens, and scripts/run itself, end to end.

if(TARGET glintmere_desktop_test)
  glintmere_integration_test(demo_page WEBAPP TIMEOUT 180
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/demo_page_test.py
            $<TARGET_FILE:glintmere_desktop_test> ${PROJECT_SOURCE_DIR}/src/commands/command_names.cpp)
endif()

# WEBAPP: the fixed ports are taken here, as another run would take them.
glintmere_integration_test(scripts_run WEBAPP TIMEOUT 180
  COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts_run_test.py ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
