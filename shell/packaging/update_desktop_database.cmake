# Run after installing or uninstalling (install(SCRIPT), uninstall.cmake): tolvaris:// links reach
# the program once the desktop database of its applications folder knows the entry. A package
# manager does that on the target system (Debian's desktop-file-utils trigger); a straight
# install into a prefix does it here. Set before: TOLVARIS_APPLICATIONS (the folder, without
# DESTDIR).
find_program(update_desktop_database update-desktop-database)
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Installed into DESTDIR: run update-desktop-database ${TOLVARIS_APPLICATIONS} on the target system")
elseif(NOT update_desktop_database)
  message(STATUS "Run update-desktop-database ${TOLVARIS_APPLICATIONS} (desktop-file-utils) so that tolvaris:// "
    "links open Tolvaris")
elseif(IS_DIRECTORY "${TOLVARIS_APPLICATIONS}")
  message(STATUS "Updating the desktop database of ${TOLVARIS_APPLICATIONS}")
  execute_process(COMMAND "${update_desktop_database}" "${TOLVARIS_APPLICATIONS}")
endif()
