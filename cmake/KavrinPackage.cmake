# The Debian package (cpack -G DEB, or scripts/package.sh): kavrin_<version>_<arch>.deb with both
# programs, the desktop entry, the icon, the AppStream metainfo, the manual pages, the bash
# completion and the documents Debian requires; dependencies computed from the binaries.
set(KAVRIN_PACKAGE_MAINTAINER "Kavrin developers <kavrin@kavrin.invalid>"
  CACHE STRING "Maintainer named in the Debian package")

# /usr/share/doc/kavrin: copyright and the changelog (compressed, as Debian policy wants).
set(KAVRIN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kavrin)
set(KAVRIN_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${KAVRIN_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${KAVRIN_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${KAVRIN_CHANGELOG_GZ})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${KAVRIN_CHANGELOG_GZ} DESTINATION ${KAVRIN_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kavrin developers")
set(CPACK_PACKAGE_CONTACT ${KAVRIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arrange the playing order of songs on FAT32 and exFAT sticks and cards")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVRIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# udisks2 lets a desktop user unmount and mount a stick for a save; xdg-open starts the player
# and the file manager for play and locate; a CJK font shows the Chinese window and Chinese song
# names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, xdg-utils, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, mtools, dosfstools")
# The long description (CPack puts the summary above it and indents it for the control file).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Car stereos and simple music players play the files of a folder in the
order of their entries in the folder's FAT32 or exFAT directory, not by
name.
Kavrin shows a folder's songs in that on-disk order, lets you arrange them
(drag and drop, a front list, number prefixes, sorting, removal) and saves:
files are deleted and renamed, and the folder's directory entries are
rewritten in the chosen order.

The package holds the window (kavrin) and a command-line tool for scripts
(kavrin-cli); both work on FAT32 and exFAT image files, block devices and
sticks.")
if(NOT KAVRIN_SERVER_REQUESTS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "

This build never contacts a server: it has no new-version check and no
advertisement.")
endif()
include(CPack)
