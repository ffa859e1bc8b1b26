# The Debian package: what `cmake --install` puts under /usr, its dependencies taken from the
# libraries the program links (dpkg-shlibdeps). scripts/package builds it.
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME mirefolio-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR mirefolio)
set(CPACK_PACKAGE_CONTACT mirefolio)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Markdown notes kept as plain files in a folder")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "orvane is for writing and organising Markdown notes that stay ordinary .md files in an\nordinary folder, the vault. Its interface is in Korean.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
