# `make install`: the program, its launcher desktop entry and its icon in the hicolor sizes, under
# CMAKE_INSTALL_PREFIX (the Makefile's PREFIX); DESTDIR is honoured by `cmake --install`.
if(TARGET nimbra)
  include(GNUInstallDirs)
  if(NIMBRA_DEV_BUILD)
    set(NIMBRA_IDENTIFIER zuzi.ulvo.nimbra2.dev)
    set(NIMBRA_SCHEME nimbra-dev)
  else()
    set(NIMBRA_IDENTIFIER zuzi.ulvo.nimbra2)
    set(NIMBRA_SCHEME nimbra)
  endif()
  set(NIMBRA_PRODUCT_NAME Nimbra)
  # The installed program's path, quoted as an Exec value needs when it holds a blank.
  set(NIMBRA_EXEC "${CMAKE_INSTALL_FULL_BINDIR}/nimbra")
  if(NIMBRA_EXEC MATCHES "[ \t\"'\\\\$`]")
    string(REPLACE "\\" "\\\\\\\\" NIMBRA_EXEC "${NIMBRA_EXEC}")
    string(REPLACE "\"" "\\\\\"" NIMBRA_EXEC "${NIMBRA_EXEC}")
    string(REPLACE "$" "\\\\$" NIMBRA_EXEC "${NIMBRA_EXEC}")
    string(REPLACE "`" "\\\\`" NIMBRA_EXEC "${NIMBRA_EXEC}")
    set(NIMBRA_EXEC "\"${NIMBRA_EXEC}\"")
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/nimbra.desktop.in ${CMAKE_CURRENT_BINARY_DIR}/${NIMBRA_IDENTIFIER}.desktop @ONLY)

  install(TARGETS nimbra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${NIMBRA_IDENTIFIER}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/hicolor/nimbra-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${NIMBRA_IDENTIFIER}.png)
  endforeach()
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/nimbra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${NIMBRA_IDENTIFIER}.svg)

  if(NIMBRA_BUILD_TESTS)
    # Installs into a temporary folder and checks what landed there, the launcher with the desktop's validator.
    add_test(NAME ProgramInstallsItsLauncherAndIcons
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/install_test.sh ${CMAKE_BINARY_DIR} ${NIMBRA_IDENTIFIER}
                     ${CMAKE_INSTALL_FULL_BINDIR})
  endif()
endif()
