# Release packages, made by CPack from the build they are configured in (scripts/package.sh):
# a .deb from the Linux build, a .zip from the mingw-w64 cross build. The arena is the viewer
# too (it writes the replay page itself), so the programs and the docs are all there is.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME zephy)
set(CPACK_PACKAGE_VENDOR "zephy")
set(CPACK_PACKAGE_CONTACT "zephy maintainers <maintainers@zephy.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player and local game server for a two-dimensional game of drifting clouds")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# Debug information stays in the build; the packages carry only what runs.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # Unpacked, the folder is ready to use: play.cmd finds both programs beside itself.
  set(ZEPHY_PACKAGE_BINDIR .)
  set(ZEPHY_PACKAGE_DOCDIR .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(ZEPHY_PACKAGE_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(ZEPHY_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Computed by dpkg-shlibdeps (dpkg-dev) from what the programs really link, so the list
  # cannot fall behind the code.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Programs in tournaments run in bubblewrap's sandbox and --clock-speed preloads
  # libfaketime: both found at run time, and neither needed to play a game.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bubblewrap)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS libfaketime)
  # Below the summary, which CPack makes the first line.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "zephy is an autonomous player: it connects to a game server on 127.0.0.1,
port 1986, and steers its cloud until the game ends.
arena is a local game server for the same game: the world, built-in
opponents, replays and their pages for the browser, a live view, and fast
headless tournaments.")
endif()

# Both programs are installed from here rather than beside their targets, so that one file
# holds the packages' whole layout.
install(TARGETS zephy RUNTIME DESTINATION ${ZEPHY_PACKAGE_BINDIR})
if(TARGET arena)
  install(TARGETS arena RUNTIME DESTINATION ${ZEPHY_PACKAGE_BINDIR})
endif()
# The docs keep README.md's relative links (docs/game.md, ...) working where they land.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${ZEPHY_PACKAGE_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${ZEPHY_PACKAGE_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
if(WIN32)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/windows/play.cmd DESTINATION ${ZEPHY_PACKAGE_BINDIR})
  # zephy for 32-bit Windows beside the 64-bit one, from the i686 build (scripts/package.sh).
  set(ZEPHY_PACKAGE_ZEPHY32 "" CACHE FILEPATH "zephy.exe built for 32-bit Windows, carried as zephy32.exe")
  if(ZEPHY_PACKAGE_ZEPHY32)
    install(PROGRAMS ${ZEPHY_PACKAGE_ZEPHY32} DESTINATION ${ZEPHY_PACKAGE_BINDIR} RENAME zephy32.exe)
  endif()
endif()

include(CPack)
