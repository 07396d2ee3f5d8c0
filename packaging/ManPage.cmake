# Makes the manual page of a program from its --help (help2man), with the --help of each of
# its commands as a section of its own, compressed as Debian keeps manual pages.
#   cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DSUMMARY=... -DVERSION=... -DOUTPUT=x.1.gz
#         [-DCOMMANDS=a,b] -P ManPage.cmake
set(page "${OUTPUT}")
string(REPLACE "," ";" COMMANDS "${COMMANDS}")
string(REGEX REPLACE "\\.gz$" "" page "${page}")
set(sections "")
foreach(command IN LISTS COMMANDS)
  execute_process(COMMAND "${PROGRAM}" ${command} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${rc})")
  endif()
  # The help text as it stands: roff's escape character and control characters at the start
  # of a line are quoted.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(TOUPPER "${command}" title)
  string(APPEND sections "[${title} COMMAND]\n.nf\n${help}\n.fi\n\n")
endforeach()
set(include "")
if(sections)
  file(WRITE "${page}.include" "${sections}")
  set(include "--include=${page}.include")
endif()
execute_process(COMMAND "${HELP2MAN}" --no-info --version-string=${VERSION} --name=${SUMMARY}
                        ${include} --output=${page} "${PROGRAM}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM} (${rc})")
endif()
execute_process(COMMAND gzip -9 -n -c "${page}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${page} (${rc})")
endif()
