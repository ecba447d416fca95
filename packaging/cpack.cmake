# The Debian package: the programs, their manual pages, the menu entry, the icon, the example
# files, the licence and the changelog. packaging/check_package.sh builds it from a release
# build and holds it to lintian and desktop-file-validate.

# A placeholder in a domain reserved for examples (RFC 2606): lintian accepts it, and whoever
# publishes the package sets a real address here or with -DCORVLOAD_MAINTAINER=...
set(CORVLOAD_MAINTAINER "Corvload Maintainers <maintainers@corvload.example>"
    CACHE STRING "Maintainer of the Debian package: a name and a mail address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvload)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_VENDOR "Corvload")
set(CPACK_PACKAGE_CONTACT "${CORVLOAD_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVLOAD_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send configuration files to GPIB instruments through VISA")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvload sends a plain-text file of instrument commands, one per line,
to a GPIB instrument through a VISA library. After every line it asks the
instrument's error queue, records the lines the instrument rejected, and
at the end returns the instrument to local control.

The package holds three programs: corvload, the window, which sends a
whole file or steps through it line by line; corvload-run, the same
automatic run without a window, for test stations and build pipelines,
with text, JSON and JUnit reports and documented exit statuses; and
corvload-sim, which serves simulated instruments over the network, so
that all of them can be tried without hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Qt and the C++ run time, as dpkg-shlibdeps finds them, plus the platform plugins Qt loads.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# corvload-sim registers its VXI-11 gateway with the port mapper, where pyvisa-py and other
# clients look for it; the programs themselves work without one.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "rpcbind")

if(UNIX AND NOT APPLE)
  # Manual pages, changelog and licence where Debian keeps them, compressed without time stamps
  # so that the same source gives the same package.
  set(CORVLOAD_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/corvload)
  set(packaging_out ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  configure_file(packaging/changelog.in ${packaging_out}/changelog.Debian @ONLY)
  set(compressed ${packaging_out}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${packaging_out}/changelog.Debian.gz
                     COMMAND gzip -9n -c changelog.Debian > changelog.Debian.gz
                     DEPENDS ${packaging_out}/changelog.Debian
                     WORKING_DIRECTORY ${packaging_out} VERBATIM)
  foreach(program corvload corvload-run corvload-sim)
    if(TARGET ${program})
      set(page ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${program}.1)
      add_custom_command(OUTPUT ${packaging_out}/${program}.1.gz
                         COMMAND gzip -9n -c ${page} > ${packaging_out}/${program}.1.gz
                         DEPENDS ${page} VERBATIM)
      list(APPEND compressed ${packaging_out}/${program}.1.gz)
      install(FILES ${packaging_out}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
  add_custom_target(corvload_package_files ALL DEPENDS ${compressed})
  install(FILES ${packaging_out}/changelog.Debian.gz packaging/copyright
          DESTINATION ${CORVLOAD_DOC_DIR})
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME corvload)
endif()

include(CPack)

# The package as Debian's own checker sees it, built from a release build of its own (the
# build under test may carry sanitizers, which have no place in a package).
if(CORVLOAD_TESTS AND UNIX AND NOT APPLE)
  add_test(NAME package_lintian
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/packaging/check_package.sh
                   ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package-check)
  set_tests_properties(package_lintian PROPERTIES TIMEOUT 1800 LABELS package)
endif()
