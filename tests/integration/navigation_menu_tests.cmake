# Where the program's windows may go, popups, and the menu bar, end to end.

glintmere_integration_test(navigation_policy WEBAPP TIMEOUT 180
  COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/navigation_policy_test.py
          ${GLINTMERE_TEST_BUNDLE}/Contents/MacOS/glintmere-desktop Links Popups)

# A person's clicks out of the program, frames that ask for mail links on their own, and the windows a
# page opens after a click that went out: one program each, so they run side by side.
foreach(case IN ITEMS OutsideClicks FrameLaunches AfterRefusedClick)
  string(TOLOWER ${case} name)
  glintmere_integration_test(navigation_${name} WEBAPP TIMEOUT 150
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/navigation_policy_test.py
            ${GLINTMERE_TEST_BUNDLE}/Contents/MacOS/glintmere-desktop ${case})
endforeach()

glintmere_integration_test(menu_bar WEBAPP TIMEOUT 240
  COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/menu_bar_test.py
          ${GLINTMERE_TEST_BUNDLE}/Contents/MacOS/glintmere-desktop)
