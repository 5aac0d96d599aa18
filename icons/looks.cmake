# The fifteen look images drawn by tools/make_icons, in table order (icon, then style within it):
# GLINTMERE_LOOK_NAMES and their files GLINTMERE_LOOK_PNGS.
set(GLINTMERE_LOOK_NAMES)
foreach(icon glintmere midnight slate paper moss)
  foreach(style solid frosted clear)
    list(APPEND GLINTMERE_LOOK_NAMES ${icon}-${style})
  endforeach()
endforeach()
list(TRANSFORM GLINTMERE_LOOK_NAMES PREPEND "${CMAKE_CURRENT_LIST_DIR}/looks/" OUTPUT_VARIABLE GLINTMERE_LOOK_PNGS)
list(TRANSFORM GLINTMERE_LOOK_PNGS APPEND ".png")
# The window icon sizes each look is also compiled in at (largest first): the largest the X server
# takes in one request. The smaller ones are quick to make from it at run time, and each one compiled
# in costs the program's size.
set(GLINTMERE_WINDOW_ICON_SIDES "256")
