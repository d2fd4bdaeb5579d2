# The Debian package: `cmake --build DIR --target package` (scripts/package.sh does it all)
# writes vantrel_<version>_<arch>.deb with /usr/bin/vantrel, the thumbnailer entry and the MIME
# types. The installed MIME file activates shared-mime-info's dpkg trigger on
# /usr/share/mime/packages, which runs update-mime-database: the package needs no scripts.
if(WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vantrel Project")
set(CPACK_PACKAGE_CONTACT "The Vantrel Project <maintainers@vantrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "thumbnails of digital cameras' raw files")
# The long description: CPack puts the summary above it as the first line and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vantrel shows thumbnails of raw files (CR2, CR3, CRW, NEF, DNG, ARW, PEF, ORF,
RW2, RAF, MRW, X3F and others) in file managers. It never decodes sensor
data: it finds the preview picture that the camera stored inside the raw
file, turns it upright and fits it into the size asked.

The package holds the command-line tool vantrel, a freedesktop thumbnailer
entry that GNOME's thumbnail factory and tumbler (with its
desktop-thumbnailer plugin) run, and MIME types for the raw files that
shared-mime-info does not know.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The library packages come from the binary's own links where dpkg-shlibdeps is there to read
# them; otherwise they are named by hand, for Debian 12.
find_program(VANTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANTREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libgcc-s1, libstdc++6, libturbojpeg0, libmagickwand-6.q16-6, zlib1g")
endif()

include(CPack)
