# Run by `cmake --install` (and by CPack): writes the launcher desktop entry for the prefix being installed to and
# installs it. Takes NIMBRA_IDENTIFIER, NIMBRA_SCHEME, NIMBRA_PRODUCT_NAME, NIMBRA_BINDIR, NIMBRA_DATADIR,
# NIMBRA_ENTRY_TEMPLATE and NIMBRA_ENTRY_WORK (a folder of the build).
if(IS_ABSOLUTE "${NIMBRA_BINDIR}")
  set(NIMBRA_EXEC "${NIMBRA_BINDIR}/nimbra")
else()
  set(NIMBRA_EXEC "${CMAKE_INSTALL_PREFIX}/${NIMBRA_BINDIR}/nimbra")
endif()
# Quoted as an Exec value needs when it holds a blank or a character the desktop's parser treats specially.
if(NIMBRA_EXEC MATCHES "[ \t\"'\\\\$`]")
  string(REPLACE "\\" "\\\\\\\\" NIMBRA_EXEC "${NIMBRA_EXEC}")
  string(REPLACE "\"" "\\\\\"" NIMBRA_EXEC "${NIMBRA_EXEC}")
  string(REPLACE "$" "\\\\$" NIMBRA_EXEC "${NIMBRA_EXEC}")
  string(REPLACE "`" "\\\\`" NIMBRA_EXEC "${NIMBRA_EXEC}")
  set(NIMBRA_EXEC "\"${NIMBRA_EXEC}\"")
endif()
configure_file("${NIMBRA_ENTRY_TEMPLATE}" "${NIMBRA_ENTRY_WORK}/${NIMBRA_IDENTIFIER}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${NIMBRA_DATADIR}/applications" TYPE FILE
     FILES "${NIMBRA_ENTRY_WORK}/${NIMBRA_IDENTIFIER}.desktop")
