# Where the program's windows may go, popups, and the menu bar, end to end.

glintmere_integration_test(navigation_policy WEBAPP TIMEOUT 180
  COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/navigation_policy_test.py
          ${GLINTMERE_TEST_BUNDLE}/Contents/MacOS/glintmere-desktop)

glintmere_integration_test(menu_bar WEBAPP TIMEOUT 240
  COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/menu_bar_test.py
          ${GLINTMERE_TEST_BUNDLE}/Contents/MacOS/glintmere-desktop)
