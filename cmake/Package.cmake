# The Debian package (`make package`): the programs in /usr/bin, the update module in
# /usr/lib/plumaro, the shipped files in /usr/share/plumaro (with the marker `installed` that
# makes the programs keep each user's things in the user's XDG folders), the desktop entry and
# the icon in the hicolor sizes, rendered from static/img/logo.svg at build time.
include(GNUInstallDirs)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(icon_sizes 16 22 24 32 48 64 128 256)
set(icon_files)
foreach(size ${icon_sizes})
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/plumaro.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${PROJECT_SOURCE_DIR}/static/img/logo.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/static/img/logo.svg
    VERBATIM)
  list(APPEND icon_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(plumaro_icons ALL DEPENDS ${icon_files})
install(FILES ${PROJECT_SOURCE_DIR}/static/img/logo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME plumaro.svg)

install(TARGETS plumaro plumaroctl plumaro-explorer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS plumaro_update_module RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/plumaro)

set(shipped ${CMAKE_INSTALL_DATADIR}/plumaro)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/installed DESTINATION ${shipped})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/templates/ DESTINATION ${shipped}/templates)
# bin/static holds links to the source's static files: those are installed from the source, the
# generated files and the front-end packages from the build.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/static/ DESTINATION ${shipped}/static)
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/static/vendor ${CMAKE_BINARY_DIR}/bin/static/excelfile
        DESTINATION ${shipped}/static)
install(FILES ${CMAKE_BINARY_DIR}/bin/static/coupangfee.db DESTINATION ${shipped}/static)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/plumaro.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plumaro)
set(PLUMARO_PACKAGE_MAINTAINER "Plumaro developers <developers@plumaro.kr>"
    CACHE STRING "Maintainer field of the Debian package")
# A native package carries its changelog, compressed as Debian does (no name, no time stamp);
# its one entry is this version's.
string(TIMESTAMP PLUMARO_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog
               @ONLY)
set(compressed)
foreach(pair "${CMAKE_BINARY_DIR}/packaging/changelog;${CMAKE_INSTALL_DATADIR}/doc/plumaro"
             "${PROJECT_SOURCE_DIR}/packaging/plumaro.1;${CMAKE_INSTALL_MANDIR}/man1"
             "${PROJECT_SOURCE_DIR}/packaging/plumaroctl.1;${CMAKE_INSTALL_MANDIR}/man1"
             "${PROJECT_SOURCE_DIR}/packaging/plumaro-explorer.1;${CMAKE_INSTALL_MANDIR}/man1")
  list(GET pair 0 from)
  list(GET pair 1 destination)
  get_filename_component(name ${from} NAME)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND sh -c "gzip -9n < '${from}' > '${gz}'"
    DEPENDS ${from}
    VERBATIM)
  list(APPEND compressed ${gz})
  install(FILES ${gz} DESTINATION ${destination})
endforeach()
add_custom_target(plumaro_package_docs ALL DEPENDS ${compressed})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plumaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT ${PLUMARO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PLUMARO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sales, ads and rankings of a Coupang seller account")
# CPack puts the summary on the Description line and indents the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Plumaro collects a seller's orders, settlements, ads and search rankings from
the marketplace's portals with an automated browser, keeps them in local
SQLite stores and shows reports, dashboards and ad suggestions in a window.

The package holds the application (plumaro), the operator's command-line tool
(plumaroctl) and the ranking explorer (plumaro-explorer).")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Libraries from the programs' links (dpkg-shlibdeps); what they start, by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium, chromium-driver, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The package as a user gets it (tools/package_smoke.sh): packs this build, checks it with
# lintian, unpacks it into a scratch root and signs in through its program against plumaro-sim.
# The programs fixture builds everything the package holds first.
set_property(GLOBAL APPEND PROPERTY PLUMARO_TEST_PROGRAMS
  plumaro plumaroctl plumaro-explorer plumaro_update_module plumaro-sim plumaro_resources
  plumaro_icons plumaro_package_docs plumaro_cost_template plumaro_coupangfee)
add_test(NAME package_smoke COMMAND ${PROJECT_SOURCE_DIR}/tools/package_smoke.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package_smoke PROPERTIES FIXTURES_REQUIRED plumaro_programs TIMEOUT 600)
