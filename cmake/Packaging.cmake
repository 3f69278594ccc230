# `cpack -G DEB` in the build folder makes tarvororav_<version>_<arch>.deb from the install
# rules. dpkg-shlibdeps computes the libraries' packages; what the program loads without
# linking (Qt's SVG icon engine and platform plugins, the CA certificates) is named by hand.
set(CPACK_PACKAGE_NAME tarvororav)
set(CPACK_PACKAGE_VENDOR "The Tarvororav developers")
set(CPACK_PACKAGE_CONTACT "The Tarvororav developers <tarvororav@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "harvest cloud drive share links and transfer them to your drive")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
# The long description, under the summary line above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tarvororav is a desktop tool for users of the cloud drive: it gathers the public
share links of one drive user, or of every user a keyword search finds, into a
list, and transfers the listed shares into the signed-in user's own drive with
many workers at once, with a status per row. Installed from this package it is
updated by the package manager; its online update serves installs in a folder the
user can write to.")
include(CPack)
