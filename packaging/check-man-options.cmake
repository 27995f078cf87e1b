# Compares the options a man page lists with the options its program's --help shows.
#   cmake -DPROGRAM=/path/to/program -DPAGE=program.1 [-DGROFF=/usr/bin/groff] -P check-man-options.cmake
# An option is a word such as --serial-no. Both lists must be the same: an option the
# program gained is missing from the page, or the page still names one that is gone.

foreach(var PROGRAM PAGE)
    if(NOT ${var})
        message(FATAL_ERROR "check-man-options: ${var} not given")
    endif()
endforeach()

execute_process(COMMAND ${PROGRAM} --help
    OUTPUT_VARIABLE help ERROR_VARIABLE help_err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed (${rc}): ${help_err}")
endif()

file(READ ${PAGE} page)
# roff writes a hyphen as \- and switches fonts with \fB, \fI, \fR, \fP.
string(REPLACE "\\-" "-" page "${page}")
string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")

function(options_of text out)
    string(REGEX MATCHALL "--[a-z0-9][a-z0-9-]*[a-z0-9]" found "${text}")
    if(found)
        list(REMOVE_DUPLICATES found)
        list(SORT found)
    endif()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

options_of("${help}" from_help)
options_of("${page}" from_page)
if(NOT from_help)
    message(FATAL_ERROR "${PROGRAM} --help shows no option at all")
endif()

set(missing ${from_help})
if(from_page)
    list(REMOVE_ITEM missing ${from_page})
endif()
set(stale ${from_page})
list(REMOVE_ITEM stale ${from_help})

set(problems "")
if(missing)
    string(APPEND problems "\n  in --help but not in ${PAGE}: ${missing}")
endif()
if(stale)
    string(APPEND problems "\n  in ${PAGE} but not in --help: ${stale}")
endif()
if(problems)
    message(FATAL_ERROR "man page and --help disagree:${problems}")
endif()
list(LENGTH from_help count)
message(STATUS "${count} options agree: ${from_help}")

if(GROFF)
    execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
        ERROR_VARIABLE warnings RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "groff warns about ${PAGE} (${rc}):\n${warnings}")
    endif()
endif()
