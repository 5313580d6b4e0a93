# Run while installing (install(SCRIPT)): writes the desktop entry from its template, naming the
# executable by its full path under the prefix being installed to. Set before: TOLVARIS_ENTRY_IN,
# TOLVARIS_ENTRY, TOLVARIS_BINDIR.
set(exec "${CMAKE_INSTALL_PREFIX}/${TOLVARIS_BINDIR}/tolvaris")
if(exec MATCHES "[\"`$\\]")
  message(FATAL_ERROR "The desktop entry cannot name ${exec}: install to a prefix without quotes, "
    "backquotes, dollar signs or backslashes")
endif()
if(exec MATCHES " ")
  set(exec "\"${exec}\"")
endif()
set(TOLVARIS_EXEC "${exec}")
configure_file("${TOLVARIS_ENTRY_IN}" "${TOLVARIS_ENTRY}" @ONLY)
