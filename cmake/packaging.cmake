# Installation and packages.
#
#   cmake --install build [--prefix DIR]   Linux: bin/rillex, bin/rillex-report,
#                                          bin/rillex-fetch, bin/rillex-daily,
#                                          bin/rillex-listen (where rabbitmq-c is),
#                                          share/doc/rillex/{README.md,docs/,copyright,examples/daily/},
#                                          share/man/man1/rillex{,-report,-fetch}.1.gz
#   cmake --install build-win --prefix DIR Windows: rillex.exe, rillex-report.exe,
#                                          rillex-fetch.exe, README.md, docs/ and LICENSE.txt
#                                          side by side, examples/daily/
#   cpack --config build/CPackConfig.cmake      the Debian package (.deb)
#   cpack --config build-win/CPackConfig.cmake  the Windows zip
#
# scripts/package.sh makes both into build/packages/. rillex-report and
# rillex-fetch are installed and packaged when their targets exist. The
# package's dependencies are found from the programs (dpkg-shlibdeps): the C
# library, libcurl and OpenSSL for rillex-fetch, and rabbitmq-c (librabbitmq4)
# for rillex-listen, which the Windows zip does not carry.

include(GNUInstallDirs)

set(rillex_programs rillex)
foreach(companion rillex-report rillex-fetch rillex-daily rillex-listen)
  if(TARGET ${companion})
    list(APPEND rillex_programs ${companion})
  endif()
endforeach()

# Linux: the C++ runtime linked into the programs, so that they need nothing
# beyond the C library and run wherever that is recent enough.
option(RILLEX_STATIC_RUNTIME "Link libstdc++ and libgcc statically into the programs" ON)
if(RILLEX_STATIC_RUNTIME AND NOT WIN32 AND NOT APPLE AND NOT RILLEX_SANITIZE AND NOT RILLEX_FUZZ
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  foreach(p IN LISTS rillex_programs)
    target_link_options(${p} PRIVATE -static-libstdc++ -static-libgcc)
  endforeach()
endif()

if(WIN32)
  # The zip's layout: everything side by side.
  install(TARGETS ${rillex_programs} RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(DIRECTORY docs DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  install(DIRECTORY examples/daily DESTINATION examples)
else()
  install(TARGETS ${rillex_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The documents README links to (daily operation, the report, ...), at the same paths.
  install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  # The daily job's examples: a systemd service and timer, a Task Scheduler task.
  install(DIRECTORY examples/daily DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  # Manual pages, compressed the Debian way (gzip -9n: no name or time stamp,
  # so the package is the same from one build to the next).
  set(rillex_man_pages)
  foreach(p IN LISTS rillex_programs)
    list(APPEND rillex_man_pages "${PROJECT_SOURCE_DIR}/man/${p}.1")
  endforeach()
  find_program(RILLEX_GZIP gzip)
  set(rillex_man_files)
  foreach(page IN LISTS rillex_man_pages)
    get_filename_component(name "${page}" NAME)
    if(RILLEX_GZIP)
      set(out "${PROJECT_BINARY_DIR}/man/${name}.gz")
      add_custom_command(OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/man"
        COMMAND "${RILLEX_GZIP}" -9nc "${page}" > "${out}"
        DEPENDS "${page}" COMMENT "Compressing the manual page ${name}")
      list(APPEND rillex_man_files "${out}")
    else()
      list(APPEND rillex_man_files "${page}")
    endif()
  endforeach()
  add_custom_target(rillex_man_pages ALL DEPENDS ${rillex_man_files})
  install(FILES ${rillex_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME rillex)
set(CPACK_PACKAGE_VENDOR "the Rillex developers")
# A placeholder until the project has an address of its own.
set(CPACK_PACKAGE_CONTACT "The Rillex developers <rillex@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "WSC hydrometric downloads to an hourly EnSim tb0 streamflow table")
# Lines of at most 80 columns, as Debian wants them.
set(CPACK_PACKAGE_DESCRIPTION "Rillex is the console program of the TARNBECK hydrological
modelling system that turns the Water Survey of Canada real-time hydrometric
downloads of a watershed (one CSV file per gauging station and download date)
into the hourly streamflow table of the year in the EnSim tb0 format, and
writes the four all-missing forecast tables beside it.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "rillex-${PROJECT_VERSION}-windows-x86_64")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies (the C library, at the version the programs need) as
  # dpkg-shlibdeps (dpkg-dev) finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
