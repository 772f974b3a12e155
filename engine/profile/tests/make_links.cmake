# Makes the device links the tests need and no installed file has: v4
# lutAtoB/lutBtoA shapes, and a large 17-point CMYK link for the benchmark.
# Without linkicc (liblcms2-utils) or with a failing link, the tests that
# read these files skip them on a developer's machine and fail in CI.
if("$ENV{CI}" STREQUAL "true" OR "$ENV{CI}" STREQUAL "1")
  set(missing FATAL_ERROR)
else()
  set(missing WARNING)
endif()
if(NOT LINKICC)
  message(${missing} "linkicc is not installed (liblcms2-utils): no device-link fixtures")
  return()
endif()
file(MAKE_DIRECTORY ${OUT})
set(cmyk /usr/share/color/icc/ghostscript/default_cmyk.icc)
set(links
  "link_v4.icc|-n 5 -o link_v4.icc *sRGB ${cmyk}"
  "link_cmyk_v4.icc|-n 17 -o link_cmyk_v4.icc ${cmyk} ${cmyk}"
  "link_lab_v4.icc|-n 9 -o link_lab_v4.icc *Lab ${cmyk}")
foreach(entry ${links})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 args)
  if(EXISTS ${OUT}/${name})
    continue()
  endif()
  separate_arguments(argv UNIX_COMMAND "${args}")
  execute_process(COMMAND ${LINKICC} ${argv} WORKING_DIRECTORY ${OUT}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(${missing} "linkicc ${args}: ${err}")
  endif()
endforeach()
