# The look, the transparency, the theme and launch at login in the real program, end to end.

if(TARGET glintmere_desktop_test)
  glintmere_integration_test(appearance WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/appearance_test.py
            $<TARGET_FILE:glintmere_desktop_test> ${GLINTMERE_SYSTEM_PYTHON})
endif()

# The translucent material under a compositing manager, over a two-coloured desktop.
pkg_check_modules(DESKTOP_X11 REQUIRED IMPORTED_TARGET x11)
add_executable(desktop_background desktop_background.cpp)
target_link_libraries(desktop_background PRIVATE PkgConfig::DESKTOP_X11)
if(TARGET glintmere_desktop_test)
  glintmere_integration_test(appearance_compositor WEBAPP TIMEOUT 180
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/appearance_compositor_test.py
            $<TARGET_FILE:glintmere_desktop_test> $<TARGET_FILE:desktop_background>)
  # The material while the page scrolls, with a compositing manager, without one, and one that comes
  # and goes, each against the same place in a window with nothing beneath the page.
  glintmere_integration_test(appearance_scroll WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/appearance_scroll_test.py
            $<TARGET_FILE:glintmere_desktop_test> $<TARGET_FILE:desktop_background>)
endif()

# The theme as the page sees it, with and without the desktop's settings portal.
pkg_check_modules(PORTAL_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(fake_settings_portal fake_settings_portal.cpp)
target_link_libraries(fake_settings_portal PRIVATE PkgConfig::PORTAL_GIO)
if(TARGET glintmere_desktop_test)
  glintmere_integration_test(appearance_theme WEBAPP TIMEOUT 180
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/appearance_theme_test.py
            $<TARGET_FILE:glintmere_desktop_test> $<TARGET_FILE:fake_settings_portal>)
endif()
