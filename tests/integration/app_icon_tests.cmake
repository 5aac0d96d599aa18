# The icon look on the running program's windows and bundle, and the Dock tile played by the
# session's dock host with the real plug-in, each on a private copy of the test bundle.
if(TARGET glintmere_desktop_test AND TARGET GlintmereDockTilePlugIn_test)
  glintmere_integration_test(app_icon WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/app_icon_test.py
            ${GLINTMERE_TEST_BUNDLE} ${PROJECT_SOURCE_DIR}/icons/looks)
  glintmere_integration_test(dock_host WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/dock_host_test.py
            ${GLINTMERE_TEST_BUNDLE} ${PROJECT_SOURCE_DIR}/icons/looks)
endif()
