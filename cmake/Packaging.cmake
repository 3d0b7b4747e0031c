# A Debian package made by CPack from the install rules: cpack -G DEB in the build folder.
# Its dependencies on Debian's Qt packages (libqt6widgets6 and the rest) come from
# dpkg-shlibdeps, which reads them off the installed program.
set(CPACK_PACKAGE_NAME zolt-simulator)
set(CPACK_PACKAGE_VENDOR "ZOLT simulator developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Students key 6502 programs into the memory of a simulated ZOLT I board through its hexadecimal
keypad, run them at 50 instructions a second or one instruction at a time, and watch eight port
lights and the registers. Memory images are kept in .ZLT files; sample programs and a guide,
README.TXT, are installed with it.")
set(CPACK_PACKAGE_CONTACT "ZOLT simulator developers <zolt-simulator@localhost>")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Needed at run time but not linked: the face the Help window's fixed-size labels are laid out in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
include(CPack)
