# Install-time step: gzips every manual page under the install prefix's manual folder that is not
# compressed yet, reproducibly (no name or time stamp in the .gz). ZOLT_MANDIR is relative to the
# prefix (share/man).
set(mandir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ZOLT_MANDIR}")
file(GLOB_RECURSE pages LIST_DIRECTORIES false "${mandir}/*")
foreach(page IN LISTS pages)
  if(page MATCHES "\\.[0-9][a-z]*$")
    execute_process(COMMAND gzip -9 -n -f "${page}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot compress ${page}")
    endif()
    message(STATUS "Compressed: ${page}.gz")
  endif()
endforeach()
