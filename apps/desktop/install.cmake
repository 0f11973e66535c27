# `make install`: the program, its launcher desktop entry, its icon in the hicolor sizes, its software-centre
# metadata with the screenshots it names and the package's documentation, under CMAKE_INSTALL_PREFIX (the
# Makefile's PREFIX); DESTDIR is honoured by `cmake --install`. `make package` builds a Debian package of the same
# files with CPack.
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
  # The launcher names the installed program by its full path, which only the install knows (`make package`
  # installs under /usr whatever the build's prefix): it is written then.
  install(CODE "set(NIMBRA_IDENTIFIER \"${NIMBRA_IDENTIFIER}\")
    set(NIMBRA_SCHEME \"${NIMBRA_SCHEME}\")
    set(NIMBRA_PRODUCT_NAME \"${NIMBRA_PRODUCT_NAME}\")
    set(NIMBRA_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(NIMBRA_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    set(NIMBRA_ENTRY_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/nimbra.desktop.in\")
    set(NIMBRA_ENTRY_WORK \"${CMAKE_CURRENT_BINARY_DIR}/entry\")
    include(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/desktop_entry.cmake\")")

  install(TARGETS nimbra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/hicolor/nimbra-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${NIMBRA_IDENTIFIER}.png)
  endforeach()
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/nimbra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${NIMBRA_IDENTIFIER}.svg)

  # The one version is the host's; the release date moves with it.
  file(STRINGS ${CMAKE_SOURCE_DIR}/apps/desktop/native/lib/include/nimbra/host/config.hpp NIMBRA_VERSION_LINE
       REGEX "kVersion = \"[^\"]+\"")
  string(REGEX REPLACE ".*kVersion = \"([^\"]+)\".*" "\\1" NIMBRA_VERSION "${NIMBRA_VERSION_LINE}")
  set(NIMBRA_RELEASE_DATE 2026-12-15)
  set(NIMBRA_DEVELOPER "Zuzi Ulvo")
  # Who answers for the package; a build for distribution sets its own.
  set(NIMBRA_MAINTAINER "Zuzi Ulvo <nimbra@example.org>" CACHE STRING "The Debian package's maintainer")

  # Screenshots of the program as its own tests take them, shipped beside the program. The metadata can name them
  # only by a web address: with NIMBRA_SCREENSHOT_URL (where these files are published) it lists them.
  set(NIMBRA_SCREENSHOT_URL "" CACHE STRING "Web address under which the screenshots are published")
  set(NIMBRA_SCREENSHOTS boot-main-en-light boot-main-ar-dark)
  set(NIMBRA_CAPTION_boot-main-en-light "The main window|النافذة الرئيسية")
  set(NIMBRA_CAPTION_boot-main-ar-dark "The main window in Arabic, dark|النافذة الرئيسية بالعربية، داكنة")
  set(NIMBRA_METAINFO_SCREENSHOTS "")
  if(NIMBRA_SCREENSHOT_URL)
    string(APPEND NIMBRA_METAINFO_SCREENSHOTS "  <screenshots>\n")
    set(kind " type=\"default\"")
    foreach(shot ${NIMBRA_SCREENSHOTS})
      string(REPLACE "|" ";" caption "${NIMBRA_CAPTION_${shot}}")
      list(GET caption 0 en)
      list(GET caption 1 ar)
      string(APPEND NIMBRA_METAINFO_SCREENSHOTS "    <screenshot${kind}>\n      <caption>${en}</caption>\n"
             "      <caption xml:lang=\"ar\">${ar}</caption>\n"
             "      <image>${NIMBRA_SCREENSHOT_URL}/${shot}.png</image>\n    </screenshot>\n")
      set(kind "")
    endforeach()
    string(APPEND NIMBRA_METAINFO_SCREENSHOTS "  </screenshots>")
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/nimbra.metainfo.xml.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${NIMBRA_IDENTIFIER}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${NIMBRA_IDENTIFIER}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(shot ${NIMBRA_SCREENSHOTS})
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/screenshots/${shot}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/${NIMBRA_IDENTIFIER}/screenshots)
  endforeach()

  # The Debian package: the files above, under /usr.
  set(NIMBRA_PACKAGE nimbra)
  set(docs ${CMAKE_CURRENT_BINARY_DIR}/doc)
  file(MAKE_DIRECTORY ${docs})
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright.in ${docs}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.in ${docs}/changelog @ONLY)
  # Compressed without a name or a time, so that the same sources give the same package.
  execute_process(COMMAND gzip -9nc ${docs}/changelog OUTPUT_FILE ${docs}/changelog.gz)
  install(FILES ${docs}/copyright ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${NIMBRA_PACKAGE})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ${NIMBRA_PACKAGE})
  set(CPACK_PACKAGE_VERSION ${NIMBRA_VERSION})
  set(CPACK_PACKAGE_VENDOR ${NIMBRA_DEVELOPER})
  set(CPACK_PACKAGE_CONTACT ${NIMBRA_MAINTAINER})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bilingual task manager: lists, tasks, reminders and timers")
  set(CPACK_PACKAGE_DESCRIPTION
      "Nimbra keeps tasks in lists, reminds of them when they are due, times the work\ndone on them and keeps them in step with other devices, in English and Arabic.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postinst
      ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postrm)
  include(CPack)

  if(NIMBRA_BUILD_TESTS)
    # Installs into a temporary folder and checks what landed there, the launcher with the desktop's validator.
    add_test(NAME ProgramInstallsItsLauncherAndIcons
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/install_test.sh ${CMAKE_BINARY_DIR} ${NIMBRA_IDENTIFIER}
                     ${CMAKE_INSTALL_FULL_BINDIR})
    # The Debian package of the same files.
    add_test(NAME ProgramPackagesAsDebianPackage
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/package_test.sh ${CMAKE_BINARY_DIR} ${NIMBRA_IDENTIFIER})
    set_tests_properties(ProgramPackagesAsDebianPackage PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
  endif()
endif()
