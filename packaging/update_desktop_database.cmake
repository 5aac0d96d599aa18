# Run by `cmake --install` after the desktop entry is in place. GIO finds the handlers of a URL scheme
# through each applications folder's mimeinfo.cache, so without this refresh an install into a prefix
# (~/.local) would not be offered for mailto: links. A staged install (DESTDIR) is left to the
# package manager, which refreshes the cache of the real folder itself.
#
# Reads: CMAKE_INSTALL_PREFIX (the install-time one).

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
set(applications "${prefix}/share/applications")
find_program(GLINTMERE_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(NOT GLINTMERE_UPDATE_DESKTOP_DATABASE)
  message(STATUS "update-desktop-database not found (Debian: desktop-file-utils); run it on ${applications} "
                 "so that the desktop offers Glintmere for mailto: links")
  return()
endif()
message(STATUS "Updating: ${applications}/mimeinfo.cache")
execute_process(COMMAND "${GLINTMERE_UPDATE_DESKTOP_DATABASE}" -q "${applications}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(WARNING "update-desktop-database ${applications} failed (${status})")
endif()
