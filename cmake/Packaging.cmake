# Two Debian packages made by CPack from the install rules, in the build folder:
#   cpack -G DEB                                   the simulator with the tools (zolt-simulator)
#   cpack --config CPackConfig-tools.cmake -G DEB  the command-line tools alone (zolt-tools)
# The tools' package has what the install component "tools" holds (zolt-asm, zolt-run, zolt-lsp
# and their manual pages) and needs no Qt; the simulator's holds everything, the tools included,
# so it stands in for the tools' package (Provides, Conflicts and Replaces it).
# Its dependencies on Debian's Qt packages (libqt6widgets6 and the rest) come from
# dpkg-shlibdeps, which reads them off the installed program. The package carries what Debian's
# checker (lintian) asks of one: a machine-readable copyright file, a changelog, a maintainer with
# a real address, manual pages.
#   cmake -DZOLT_PACKAGE_MAINTAINER="Jane Doe <jane@school.example>" ...   # who builds it
set(ZOLT_PACKAGE_MAINTAINER "ZOLT simulator developers <zolt-simulator@zolt.invalid>" CACHE STRING
    "The Debian package's maintainer, as: Name <address>")
if(NOT ZOLT_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "ZOLT_PACKAGE_MAINTAINER must read Name <user@host.domain>, not: ${ZOLT_PACKAGE_MAINTAINER}")
endif()

set(CPACK_PACKAGE_NAME zolt-simulator)
set(CPACK_PACKAGE_VENDOR "ZOLT simulator developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 characters, as Debian's description field wants them.
set(CPACK_PACKAGE_DESCRIPTION
  "Students key 6502 programs into the memory of a simulated ZOLT I board
through its hexadecimal keypad, run them at 50 instructions a second or one
instruction at a time, and watch eight port lights and the registers. Memory
images are kept in .ZLT files, which the file manager opens in the simulator;
sample programs and a guide, README.TXT, are installed with it.")
set(CPACK_PACKAGE_CONTACT "${ZOLT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZOLT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZOLT_PROJECT_URL}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Needed at run time but not linked: the face the Help window's fixed-size labels are laid out in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_PROVIDES zolt-tools)
set(CPACK_DEBIAN_PACKAGE_CONFLICTS zolt-tools)
set(CPACK_DEBIAN_PACKAGE_REPLACES zolt-tools)
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackTools.cmake.in ${PROJECT_BINARY_DIR}/CPackTools.cmake @ONLY)
if(NOT ZOLT_WINDOWS)
  # Without Qt there is no simulator: the one package is the tools'.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackTools.cmake)
endif()
include(CPack)
file(WRITE ${PROJECT_BINARY_DIR}/CPackConfig-tools.cmake
  "include(\"${PROJECT_BINARY_DIR}/CPackConfig.cmake\")\ninclude(\"${PROJECT_BINARY_DIR}/CPackTools.cmake\")\n")

# The licence and the changelog, in the places Debian looks for them (a native package's
# changelog is share/doc/<package>/changelog.gz, compressed reproducibly).
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(zolt_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The checker's remaining notes that are not faults, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zolt-simulator)

# The same for the tools' package, in its own folders; only in an install of the component alone.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog-tools.in ${PROJECT_BINARY_DIR}/packaging/tools/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/tools/changelog.gz
  COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/packaging/tools/changelog > ${PROJECT_BINARY_DIR}/packaging/tools/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/tools/changelog
  COMMENT "Compressing the tools' changelog")
add_custom_target(zolt_tools_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/tools/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/tools/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zolt-tools COMPONENT tools EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides-tools
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zolt-tools COMPONENT tools EXCLUDE_FROM_ALL)

# Manual pages are installed as plain roff by whichever rule installs their program; this, run
# after every other install rule, compresses them all, as man and Debian expect.
function(zolt_compress_installed_manual_pages)
  install(CODE "set(ZOLT_MANDIR \"${CMAKE_INSTALL_MANDIR}\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/CompressManPages.cmake)
  # Once more for an install of the tools alone (in a whole install it finds nothing left to do).
  install(CODE "set(ZOLT_MANDIR \"${CMAKE_INSTALL_MANDIR}\")" COMPONENT tools)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/CompressManPages.cmake COMPONENT tools)
endfunction()
