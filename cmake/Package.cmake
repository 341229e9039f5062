# The Debian package, built by CPack from the installation rules
# (scripts/package.sh configures with the prefix /usr and runs it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane-tools)
set(KV_PACKAGE_VERSION 0.1.0 CACHE STRING "Version of the Debian package")
set(CPACK_PACKAGE_VERSION ${KV_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvane tools developers <korvane-tools@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "file viewer, text finder and archive viewer for the terminal")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Three terminal programs in the style of the DOS tools:
lvx views a file of any size as text or as a hex dump, tvx finds a text in
the files of a directory tree without regard to case, and aky lists, views,
extracts and deletes the members of ZIP, LZH, ARJ and PAK archives.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link come from dpkg-shlibdeps; the
# archiver bridge also runs these programs for some formats, and loads
# libarchive only when it extracts an LZH member and libzip only for the ZIP
# work its own reader leaves to it, which shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "arj, arc, unar, libarchive13, libzip4 | libzip5")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
