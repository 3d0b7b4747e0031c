# Installs the build into a fresh prefix and checks that zolt-run and its manual page land where
# the shell and man look for them, that the page renders without a warning, and that the
# installed program runs an installed sample.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DMAN_DIR=<mandir> -DBIN_DIR=<bindir>
#         -DDOC_DIR=<docdir> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()

foreach(file ${BIN_DIR}/zolt-run ${MAN_DIR}/man1/zolt-run.1.gz)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The same check as the Debian package's: man's own warnings, and groff's.
find_program(MAN man)
if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
                          ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z "${PREFIX}/${MAN_DIR}/man1/zolt-run.1.gz"
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE warnings)
  if(failed OR warnings)
    message(FATAL_ERROR "zolt-run.1: ${warnings}")
  endif()
endif()

# The light chaser never stops: it runs to the step limit, status 4, with its lights on port A.
execute_process(COMMAND "${PREFIX}/${BIN_DIR}/zolt-run" "${PREFIX}/${DOC_DIR}/examples/CHASER.ZLT"
                        --max-steps 200 --ports
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 4 OR errors OR NOT output MATCHES "PA=[0-9A-F][0-9A-F] [.*]+  PC=")
  message(FATAL_ERROR "installed zolt-run on CHASER.ZLT: status ${status}\n${output}${errors}")
endif()
