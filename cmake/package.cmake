# `make package`: a Debian package of what `cmake --install` installs, under
# /usr, named tidewell_<version>_<architecture>.deb.
set(TIDEWELL_MAINTAINER "Tidewell developers <tidewell@example.org>"
    CACHE STRING "the Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tidewell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TIDEWELL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "RSS feeds read from a shell, as plain files
Three command-line programs for a person, or an AI agent working through a
shell: gazette subscribes to feeds, syncs them into Markdown files, lists,
reads and archives articles, builds reading lists and runs as a sync daemon;
scout finds RSSHub routes; repowatch turns GitHub repositories into feed
subscriptions.")
# The libraries the programs link (the C library, SQLite) come from
# dpkg-shlibdeps; libcurl and libxml2 are loaded at run time, so no ELF
# dependency names them. libcurl 7.85 brought CURLOPT_PROTOCOLS_STR.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), libxml2 (>= 2.9.0)")

# Debian's parts of the package (copyright, changelog, lintian overrides,
# binaries without .comment and .note), added to the staged files.
string(TIMESTAMP TW_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian_stage.cmake.in
               ${PROJECT_BINARY_DIR}/debian_stage.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/debian_stage.cmake)

include(CPack)

# The install rules and the package, checked by installing both into scratch
# folders and running the installed programs. Sanitizer builds link the
# sanitizer runtimes, which no package should depend on.
if(TIDEWELL_TESTS AND NOT TW_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME package_install
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/install_test.sh
            ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package_install PROPERTIES TIMEOUT 300)
endif()
