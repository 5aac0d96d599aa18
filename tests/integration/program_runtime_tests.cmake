# The program's command table, quit hand-shake and message dialog, end to end.

add_executable(message_dialog_alert message_dialog_alert.cpp)
target_link_libraries(message_dialog_alert PRIVATE glintmere_program glintmere_shell_gtk glintmere_shell_testing)
glintmere_integration_test(message_dialog_alert TIMEOUT 120
  COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/message_dialog_alert_test.py
          $<TARGET_FILE:message_dialog_alert>)

if(TARGET glintmere_desktop_test)
  glintmere_integration_test(program_commands WEBAPP TIMEOUT 180
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/program_commands_test.py
            $<TARGET_FILE:glintmere_desktop_test>)
  glintmere_integration_test(command_channel WEBAPP TIMEOUT 180
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/command_channel_test.py
            $<TARGET_FILE:glintmere_desktop_test>)
  glintmere_integration_test(program_quit WEBAPP TIMEOUT 300
    COMMAND ${GLINTMERE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/program_quit_test.py
            $<TARGET_FILE:glintmere_desktop_test>)
endif()
