# What `cmake --install` and the Debian package put on a Linux system: the
# program, its desktop entry, icons, AppStream metadata, manual page and, for
# the package, its copyright, changelog and lintian overrides. The version
# comes from project().

# The window's WM_CLASS is the program file's name in lower case for both its
# parts; the desktop entry names the same, so docks tie the two together.
set(ZARNCPU_WM_CLASS zarncpu)
# AppStream's id is reverse DNS in lower case, and names the metainfo file;
# the desktop entry keeps the program's name, which the window's WM_CLASS
# and Wayland app_id match, and the metainfo's launchable names it. The id
# the metainfo replaces had an upper-case letter.
set(ZARNCPU_APPSTREAM_ID io.github.zarncpu.zarncpu)
set(generated ${CMAKE_BINARY_DIR}/generated)
# The day this version was released: the manual page's date and the
# AppStream release's.
set(ZARNCPU_RELEASE_DATE 2026-12-14)
configure_file(resources/zarncpu.desktop.in ${generated}/zarncpu.desktop @ONLY)
configure_file(resources/${ZARNCPU_APPSTREAM_ID}.metainfo.xml.in ${generated}/${ZARNCPU_APPSTREAM_ID}.metainfo.xml
               @ONLY)
set(VERSION ${PROJECT_VERSION})
configure_file(resources/zarncpu.1 ${generated}/zarncpu.1 @ONLY)
configure_file(packaging/debian/changelog.in ${generated}/changelog.Debian @ONLY)

install(TARGETS zarncpu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(ZARNCPU_GRANT_NICE)
  install(CODE "set(PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zarncpu\")
                include(\"${CMAKE_SOURCE_DIR}/cmake/grant_nice.cmake\")")
endif()
install(FILES ${generated}/zarncpu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/${ZARNCPU_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons: the sizes drawn on their own pixel grids (16, 24, 32, 48), the
# scalable drawing, and the larger sizes rendered from the drawing where
# rsvg-convert is there.
set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size 16 24 32 48)
  install(FILES resources/icons/${size}x${size}/zarncpu.png DESTINATION ${icons}/${size}x${size}/apps)
endforeach()
install(FILES resources/zarncpu.svg DESTINATION ${icons}/scalable/apps)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  foreach(size 64 128 256)
    set(png ${generated}/icons/${size}/zarncpu.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/icons/${size}
                       COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/resources/zarncpu.svg
                       DEPENDS resources/zarncpu.svg COMMENT "Rendering the ${size}px icon")
    list(APPEND rendered_icons ${png})
    install(FILES ${png} DESTINATION ${icons}/${size}x${size}/apps)
  endforeach()
  add_custom_target(zarncpu_icons ALL DEPENDS ${rendered_icons})
else()
  message(STATUS "rsvg-convert not found: installing the drawn and scalable icons only (Debian: librsvg2-bin)")
endif()

# The manual page and the package's changelog, compressed as Debian wants
# them (no name or time stamp in the gzip header, so builds repeat).
find_program(GZIP gzip REQUIRED)
foreach(file zarncpu.1 changelog.Debian)
  add_custom_command(OUTPUT ${generated}/${file}.gz
                     COMMAND ${GZIP} -9nc ${generated}/${file} > ${generated}/${file}.gz
                     DEPENDS ${generated}/${file})
endforeach()
add_custom_target(zarncpu_docs ALL DEPENDS ${generated}/zarncpu.1.gz ${generated}/changelog.Debian.gz)
install(FILES ${generated}/zarncpu.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

option(ZARNCPU_DEBIAN_DOCS "Install the Debian package's copyright, changelog and lintian overrides" OFF)
if(ZARNCPU_DEBIAN_DOCS)
  install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zarncpu)
  install(FILES ${generated}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zarncpu)
  install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME zarncpu)
endif()

# The Debian package (cpack -G DEB in a build of the package preset).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarncpu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zarn CPU contributors <zarncpu@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/zarncpu/zarncpu)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show the processor's clock rate in a small window")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A narrow strip of a window that shows the processor's clock rate in
megahertz. Every two seconds it measures the rate afresh from the x86
time-stamp counter, at the highest scheduling priority the system grants,
and shows it with two decimals.")
# Depends from the binary's real shared libraries, plus setcap for postinst
# and the faces the window is drawn in: Liberation Sans for the caption, and
# Liberation Sans Narrow for the reading, which Debian 12's fonts-liberation
# (1.07) has and Debian 13's (2.1) left to fonts-liberation-sans-narrow.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcap2-bin, fonts-liberation, fonts-liberation (<< 1:2) | fonts-liberation-sans-narrow")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
include(CPack)
