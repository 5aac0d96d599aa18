# The self-update end to end: checks from the menu, refused bundles, an install that restarts the
# program, and installs killed part-way.
if(TARGET glintmere_desktop_test AND TARGET glintmere_desktop_next)
  add_executable(update_install_probe update_install_probe.cpp)
  target_link_libraries(update_install_probe PRIVATE glintmere_updater PkgConfig::SOUP)
  set(update_test_args ${CMAKE_CURRENT_SOURCE_DIR}/update_test.py ${GLINTMERE_TEST_BUNDLE}
      ${GLINTMERE_NEXT_TEST_BUNDLE} ${GLINTMERE_TEST_UPDATE_KEY} $<TARGET_FILE:update_install_probe>)
  glintmere_integration_test(update_check WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${update_test_args} CheckFromTheMenu)
  glintmere_integration_test(update_install WEBAPP TIMEOUT 240
    COMMAND ${GLINTMERE_PYTHON} ${update_test_args} InstallAndRestart)
  glintmere_integration_test(update_interrupted WEBAPP TIMEOUT 240
    COMMAND ${GLINTMERE_PYTHON} ${update_test_args} KilledWhileInstalling)
endif()
