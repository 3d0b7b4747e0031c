# Fails when production code looks a control, an action or the timer up by a string
# (findChild<T>("name"), findChildren<T>("name") or with a regular expression): such a lookup
# still compiles after a rename in the window definition and then finds nothing. Windows reach
# each other's controls through typed accessors instead; findChildren<T>() over a whole panel,
# with no name, stays allowed. Run as: cmake -DSOURCE_DIR=<src> -P lookup_by_name_check.cmake
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "findChild")
  foreach(line IN LISTS lines)
    if(line MATCHES "findChild(ren)?[ \t]*(<[^>]*>)?[ \t]*\\([ \t]*[^) \t]")
      file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
      string(STRIP "${line}" line)
      string(APPEND found "\n  ${where}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "controls looked up by name in production code:${found}")
endif()
list(LENGTH sources count)
message(STATUS "no lookup by name in ${count} source files under ${SOURCE_DIR}")
