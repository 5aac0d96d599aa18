# Run by `cmake --install` (install(CODE) in CMakeLists.txt beside this file): the desktop entries and
# the D-Bus service files name the installed program, Share tool and dock host by their absolute paths, and the
# prefix is only known at install time (`cmake --install --prefix` overrides the configured one). The
# program's entry gets the dock host's record beside it.
#
# Reads: CMAKE_INSTALL_PREFIX (the install-time one), GLINTMERE_PACKAGING_DIR (the templates),
#        GLINTMERE_ENTRIES_DIR (where the filled-in files go; installed from there by install(FILES)).

cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
cmake_path(SET program NORMALIZE "${prefix}/bin/glintmere-desktop")
cmake_path(SET share_tool NORMALIZE
           "${prefix}/lib/glintmere/Glintmere.app/Contents/PlugIns/GlintmereShare.appex/Contents/MacOS/GlintmereShare")
cmake_path(SET dock_host NORMALIZE "${prefix}/lib/glintmere/Glintmere.app/Contents/Helpers/glintmere-dock-host")

# glintmere_exec_word(<path> <out> <desktop out>): `path` as one word of a D-Bus service's Exec (out)
# and of a desktop entry's Exec (desktop out).
function(glintmere_exec_word path out desktop_out)
  if(path MATCHES "[\n\r\t]")
    message(FATAL_ERROR "the install prefix contains a control character, which a desktop entry cannot name: ${prefix}")
  endif()

  # Desktop Entry Specification, "The Exec key": an argument holding a reserved character is quoted,
  # and inside the quotes ", `, $ and \ take a backslash. dbus-daemon splits a service's Exec by the
  # same shell-like rules, so both files share this quoting.
  set(quoted "${path}")
  if(path MATCHES "[] \"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${path}")
    set(quoted "\"${quoted}\"")
  endif()
  set(${out} "${quoted}" PARENT_SCOPE)

  # The desktop entry's Exec is also a string value, whose own escape rule (\\ for a backslash) applies
  # before the quoting; and "%" starts a field code, so a literal one is "%%".
  string(REPLACE "\\" "\\\\" desktop_exec "${quoted}")
  string(REPLACE "%" "%%" desktop_exec "${desktop_exec}")
  set(${desktop_out} "${desktop_exec}" PARENT_SCOPE)
endfunction()

glintmere_exec_word("${program}" GLINTMERE_SERVICE_EXEC GLINTMERE_DESKTOP_EXEC)
glintmere_exec_word("${share_tool}" share_tool_word GLINTMERE_SHARE_EXEC)
glintmere_exec_word("${dock_host}" GLINTMERE_DOCK_HOST_SERVICE_EXEC GLINTMERE_DOCK_HOST_EXEC)
# TryExec is a plain string value: only its own escape rule (\\ for a backslash) applies.
string(REPLACE "\\" "\\\\" GLINTMERE_DOCK_HOST_TRYEXEC "${dock_host}")

configure_file("${GLINTMERE_PACKAGING_DIR}/com.glintmere.desktop.desktop.in"
               "${GLINTMERE_ENTRIES_DIR}/com.glintmere.desktop.desktop" @ONLY)
# The record beside the program's entry that hands it over to the dock host
# (platform/dock_tile/managed_desktop_entry.hpp): these very bytes, by size and SHA-256, are the
# host's to change while they stay so, and the install's Icon= line is what the host puts back.
set(program_entry "${GLINTMERE_ENTRIES_DIR}/com.glintmere.desktop.desktop")
file(SIZE "${program_entry}" GLINTMERE_ENTRY_SIZE)
file(SHA256 "${program_entry}" GLINTMERE_ENTRY_SHA256)
file(STRINGS "${program_entry}" GLINTMERE_ENTRY_ICON_LINE REGEX "^Icon=")
list(LENGTH GLINTMERE_ENTRY_ICON_LINE icon_lines)
if(NOT icon_lines EQUAL 1)
  message(FATAL_ERROR "${program_entry} must have one Icon= line")
endif()
file(CONFIGURE OUTPUT "${GLINTMERE_ENTRIES_DIR}/.com.glintmere.desktop.desktop.managed" @ONLY CONTENT
"entry @GLINTMERE_ENTRY_SIZE@ @GLINTMERE_ENTRY_SHA256@
installed @GLINTMERE_ENTRY_SIZE@ @GLINTMERE_ENTRY_SHA256@
installed-line @GLINTMERE_ENTRY_ICON_LINE@
")
configure_file("${GLINTMERE_PACKAGING_DIR}/com.glintmere.desktop.service.in"
               "${GLINTMERE_ENTRIES_DIR}/com.glintmere.desktop.service" @ONLY)
configure_file("${GLINTMERE_PACKAGING_DIR}/com.glintmere.desktop.share.desktop.in"
               "${GLINTMERE_ENTRIES_DIR}/com.glintmere.desktop.share.desktop" @ONLY)
configure_file("${GLINTMERE_PACKAGING_DIR}/com.glintmere.desktop.dockhost.desktop.in"
               "${GLINTMERE_ENTRIES_DIR}/com.glintmere.desktop.dockhost.desktop" @ONLY)
configure_file("${GLINTMERE_PACKAGING_DIR}/com.glintmere.desktop.dockhost.service.in"
               "${GLINTMERE_ENTRIES_DIR}/com.glintmere.desktop.dockhost.service" @ONLY)
