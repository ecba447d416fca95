# A Debian package of the program, its menu entry, icon and example files.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvload)
set(CPACK_PACKAGE_VERSION "1.00")
set(CPACK_PACKAGE_VENDOR "Corvload")
set(CPACK_PACKAGE_CONTACT "Corvload maintainers <corvload@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Send configuration files to GPIB instruments through VISA")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Qt and the C++ run time, as dpkg-shlibdeps finds them, plus the platform plugins Qt loads.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
