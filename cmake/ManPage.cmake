# cmake -DSCDOC=... -DGZIP=... -DINPUT=page.scd -DOUTPUT=page.1.gz -P ManPage.cmake
# Turns one scdoc source into a compressed roff page. The date in the page
# is the source's own (its modification time) unless SOURCE_DATE_EPOCH says
# otherwise, and gzip leaves out name and time, so the same source always
# gives the same bytes.
cmake_minimum_required(VERSION 3.25)

set(roff "${OUTPUT}.roff")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  file(TIMESTAMP "${INPUT}" epoch "%s" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
execute_process(COMMAND "${SCDOC}"
  INPUT_FILE "${INPUT}" OUTPUT_FILE "${roff}"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE "${roff}")
  message(FATAL_ERROR "scdoc failed on ${INPUT}: ${errors}")
endif()
execute_process(COMMAND "${GZIP}" -9 -n -c
  INPUT_FILE "${roff}" OUTPUT_FILE "${OUTPUT}"
  RESULT_VARIABLE result)
file(REMOVE "${roff}")
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip failed on ${INPUT}")
endif()
