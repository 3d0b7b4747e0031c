# Installs the build into a fresh prefix and checks that the program, its desktop entry, its
# icons, the guide and the sample images land where the desktop and the student look for them.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DDESKTOP_ID=<id> -DDOC_DIR=<docdir> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(expected
  bin/zolt-simulator
  bin/zolt-asm
  share/man/man1/zolt-asm.1
  share/applications/${DESKTOP_ID}.desktop
  share/icons/hicolor/scalable/apps/${DESKTOP_ID}.svg
  ${DOC_DIR}/README.TXT)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${DESKTOP_ID}.png)
endforeach()
foreach(sample CHASER COUNTER SUBROUT)
  list(APPEND expected ${DOC_DIR}/examples/${sample}.ZLT)
endforeach()
foreach(sample chaser counter subroutine)
  list(APPEND expected ${DOC_DIR}/examples/${sample}.asm ${DOC_DIR}/examples/${sample}.hex)
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(SIZE "${PREFIX}/${DOC_DIR}/examples/CHASER.ZLT" size)
if(NOT size EQUAL 65536)
  message(FATAL_ERROR "CHASER.ZLT is ${size} bytes, not 65536")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${PREFIX}/share/applications/${DESKTOP_ID}.desktop"
    RESULT_VARIABLE invalid OUTPUT_VARIABLE report ERROR_VARIABLE report)
  if(invalid OR report)
    message(FATAL_ERROR "desktop entry: ${report}")
  endif()
endif()
