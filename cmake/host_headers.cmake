# The arena's header-only libraries for the cross builds (Windows, and the game alone on
# another processor). Debian packages them for the build machine only (nlohmann-json,
# CLI11, Boost: headers that know every platform); a folder of links to just those headers
# keeps the build machine's C library headers out of the cross compiler's way. zlib comes
# from Debian's libz-mingw-w64-dev.
set(ZEPHY_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ZEPHY_HOST_HEADERS})
foreach(entry nlohmann CLI boost)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "the cross build of the arena needs /usr/include/${entry} "
                        "(Debian: nlohmann-json3-dev libcli11-dev libboost1.81-dev)")
  endif()
  if(NOT EXISTS ${ZEPHY_HOST_HEADERS}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${ZEPHY_HOST_HEADERS}/${entry} SYMBOLIC)
  endif()
endforeach()

foreach(target nlohmann_json::nlohmann_json CLI11::CLI11 Boost::headers)
  add_library(${target} INTERFACE IMPORTED)
  # As system headers: their own warnings are not this project's.
  set_target_properties(${target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${ZEPHY_HOST_HEADERS}
                                             INTERFACE_INCLUDE_DIRECTORIES ${ZEPHY_HOST_HEADERS})
endforeach()
