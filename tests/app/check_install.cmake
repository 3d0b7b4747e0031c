# Installs the build into a fresh prefix and checks that the programs, the desktop entry, the
# icons, the guide and the sample images land where the desktop and the student look for them,
# and that the desktop's own tools accept what was installed: the MIME type maps .ZLT files to
# the simulator, the metainfo validates, the manual pages render without a warning; and that the
# installed zolt-run runs an installed sample.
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
  share/man/man1/zolt-asm.1.gz
  bin/zolt-run
  share/man/man1/zolt-run.1.gz
  bin/zolt-lsp
  share/man/man1/zolt-lsp.1.gz
  share/applications/${DESKTOP_ID}.desktop
  share/icons/hicolor/scalable/apps/${DESKTOP_ID}.svg
  share/mime/packages/${DESKTOP_ID}.xml
  share/metainfo/${DESKTOP_ID}.metainfo.xml
  share/man/man1/zolt-simulator.1.gz
  ${DOC_DIR}/README.TXT
  ${DOC_DIR}/copyright
  ${DOC_DIR}/changelog.gz
  share/org.kde.syntax-highlighting/syntax/zolt-assembly.xml
  share/vim/vimfiles/syntax/zolt.vim
  share/vim/vimfiles/ftdetect/zolt.vim
  share/vim/vimfiles/ftplugin/zolt.vim
  share/nvim/site/syntax/zolt.vim
  share/nvim/site/ftdetect/zolt.vim
  share/nvim/site/ftplugin/zolt.vim)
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

# Runs a desktop tool, which must exist, with the installed prefix as the only data folder;
# fails on a non-zero status or, unless quiet is not asked, on anything on standard error.
function(run_tool tool)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message(FATAL_ERROR "${tool} is not installed (scripts/install-deps.sh installs it)")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "XDG_DATA_DIRS=${PREFIX}/share" "XDG_DATA_HOME=${PREFIX}/no-user-data"
            "XDG_CONFIG_HOME=${PREFIX}/no-user-config" "XDG_CONFIG_DIRS=${PREFIX}/no-config"
            LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80 "${found_${tool}}" ${ARGN}
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed OR NOT err STREQUAL "")
    message(FATAL_ERROR "${tool} ${ARGN}: status ${failed}\n${out}${err}")
  endif()
  set(tool_output "${out}" PARENT_SCOPE)
endfunction()

# The MIME type: the database builds, and a file manager's look-up gives the type to a memory
# image whatever the case of its extension; the desktop entry is registered as its handler.
set(type application/x-zolt-memory-image)
run_tool(update-mime-database "${PREFIX}/share/mime")
file(MAKE_DIRECTORY "${PREFIX}/images")
foreach(name X.ZLT x.zlt)
  file(WRITE "${PREFIX}/images/${name}" "raw memory, no header")
  run_tool(xdg-mime query filetype "${PREFIX}/images/${name}")
  string(STRIP "${tool_output}" found)
  if(NOT found STREQUAL type)
    message(FATAL_ERROR "xdg-mime gives ${name} the type '${found}', not ${type}")
  endif()
endforeach()
file(STRINGS "${PREFIX}/share/mime/globs2" globs REGEX ":${type}:")
if(NOT globs MATCHES "^[0-9]+:${type}:\\*\\.zlt$")
  message(FATAL_ERROR "the glob file does not map *.zlt without regard to case: ${globs}")
endif()
run_tool(update-desktop-database "${PREFIX}/share/applications")
file(STRINGS "${PREFIX}/share/applications/mimeinfo.cache" handlers REGEX "^${type}=")
if(NOT handlers MATCHES "^${type}=${DESKTOP_ID}[.]desktop")
  message(FATAL_ERROR "the desktop entry is not the handler of ${type}: ${handlers}")
endif()
file(STRINGS "${PREFIX}/share/applications/${DESKTOP_ID}.desktop" exec REGEX "^Exec=")
if(NOT exec STREQUAL "Exec=zolt-simulator %f")
  message(FATAL_ERROR "the desktop entry does not pass the file on: ${exec}")
endif()
# The desktop shows that the program is starting until its window appears.
file(STRINGS "${PREFIX}/share/applications/${DESKTOP_ID}.desktop" notify REGEX "^StartupNotify=")
if(NOT notify STREQUAL "StartupNotify=true")
  message(FATAL_ERROR "the desktop entry does not ask for start-up notification: ${notify}")
endif()

# Software centres: the metainfo validates offline.
run_tool(appstreamcli validate --no-net "${PREFIX}/share/metainfo/${DESKTOP_ID}.metainfo.xml")

# The manual pages render without a warning, as lintian renders them, and each one's SEE ALSO
# leads to the other programs' pages and to the student's guide.
set(pages zolt-simulator zolt-asm zolt-run zolt-lsp)
foreach(page IN LISTS pages)
  run_tool(man --warnings -E UTF-8 -l -Tutf8 -Z "${PREFIX}/share/man/man1/${page}.1.gz")
  run_tool(man -P cat -l "${PREFIX}/share/man/man1/${page}.1.gz")
  string(FIND "${tool_output}" "SEE ALSO" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${page}(1) has no SEE ALSO")
  endif()
  string(SUBSTRING "${tool_output}" ${at} -1 see_also)
  string(REGEX REPLACE "[ \n]+" " " see_also "${see_also}")
  set(wanted ${pages} /usr/share/doc/zolt-simulator/README.TXT)
  list(REMOVE_ITEM wanted ${page})
  foreach(other IN LISTS wanted)
    if(NOT other MATCHES "/")
      string(APPEND other "(1)")
    endif()
    string(FIND "${see_also}" "${other}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "the SEE ALSO of ${page}(1) does not name ${other}: ${see_also}")
    endif()
  endforeach()
endforeach()

# The light chaser never stops: the installed zolt-run runs it to the step limit, status 4, with
# its lights on port A.
execute_process(COMMAND "${PREFIX}/bin/zolt-run" "${PREFIX}/${DOC_DIR}/examples/CHASER.ZLT"
                        --max-steps 200 --ports
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 4 OR errors OR NOT output MATCHES "PA=[0-9A-F][0-9A-F] [.*]+  PC=")
  message(FATAL_ERROR "installed zolt-run on CHASER.ZLT: status ${status}\n${output}${errors}")
endif()
