# Install rules and the Debian package (cpack -G DEB). The programs go to <prefix>/bin; the
# build records the prefix (ORB_INSTALL_PREFIX) so an installed program keeps its writable
# files in the user's folders.
include(GNUInstallDirs)
# Packaging needs only what is installed (orb_install_files), not the tests and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(ORB_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/orbbench)

set(orb_programs)
foreach(t orbbench orbbench-modsim orbbench-record orbbench-flash)
  if(TARGET ${t})
    list(APPEND orb_programs ${t})
  endif()
endforeach()
install(TARGETS ${orb_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages from each program's --help, so they never drift from it.
find_program(ORB_HELP2MAN help2man)
find_program(ORB_GZIP gzip REQUIRED)
set(orb_generated)
if(ORB_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  set(orb_man_names "orbbench=workbench for ORBWAVE radio modules"
      "orbbench-modsim=simulated ORBWAVE radio module on a pseudo-terminal"
      "orbbench-record=record an ORBWAVE network's sensor messages without a window"
      "orbbench-flash=write firmware into an ORBWAVE radio module")
  foreach(entry IN LISTS orb_man_names)
    string(REGEX REPLACE "=.*" "" t "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" what "${entry}")
    if(TARGET ${t})
      set(page ${PROJECT_BINARY_DIR}/man/${t}.1.gz)
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${ORB_HELP2MAN} -N --no-discard-stderr -n "${what}" -o ${PROJECT_BINARY_DIR}/man/${t}.1
                $<TARGET_FILE:${t}>
        COMMAND ${ORB_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/${t}.1
        DEPENDS ${t} VERBATIM)
      list(APPEND orb_generated ${page})
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
elseif(CMAKE_CROSSCOMPILING AND ORB_HOST_TOOLS)
  # The cross-built programs cannot run here: their pages come from the native build.
  foreach(t IN LISTS orb_programs)
    install(FILES ${ORB_HOST_TOOLS}/man/${t}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()

# The desktop icon: the window's own icon, written out by a small build-time tool.
if(TARGET iconpng AND NOT CMAKE_CROSSCOMPILING)
  set(icon ${PROJECT_BINARY_DIR}/packaging/orbbench.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND iconpng ${icon} DEPENDS iconpng VERBATIM)
  list(APPEND orb_generated ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
elseif(CMAKE_CROSSCOMPILING AND ORB_HOST_TOOLS)
  install(FILES ${ORB_HOST_TOOLS}/packaging/orbbench.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
endif()

set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND sh -c "${ORB_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog}"
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
list(APPEND orb_generated ${changelog})
add_custom_target(orb_install_files ALL DEPENDS ${orb_generated})
add_dependencies(orb_install_files ${orb_programs})

install(FILES packaging/orbbench.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/60-orbbench-ftdi.rules DESTINATION lib/udev/rules.d)
install(FILES packaging/copyright README.md ${changelog} DESTINATION ${ORB_DOC_DIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/manual)
  install(DIRECTORY manual/ DESTINATION ${ORB_DOC_DIR}/MANUAL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbbench)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ORBWAVE BENCH developers <orbbench@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workbench for ORBWAVE radio modules")
set(CPACK_PACKAGE_DESCRIPTION
    "ORBWAVE BENCH shows what ORBWAVE radio modules send (terminal, standard\n"
    "application viewer, graphs, simple monitor, commander), writes their\n"
    "firmware and changes their settings over a UART or FTDI adapter. Also:\n"
    "a module simulator and a recorder of sensor messages without a window.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64) # CPack would ask dpkg, which names the build machine
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, make")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)

# The installed-files test stages these rules' output below a temporary DESTDIR.
if(TARGET itest_window)
  add_dependencies(itest_window orb_install_files)
  target_compile_definitions(itest_window PRIVATE ORB_PREFIX="${CMAKE_INSTALL_PREFIX}")
endif()
