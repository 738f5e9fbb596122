# Extracts the keys the sources hold now (lupdate over src/ into a scratch
# file, the committed .ts files stay untouched) and hands them to pc_tsfill.
#   cmake -DLUPDATE=... -DTSFILL=... -DSOURCES=<src dir> -DDIR=<translations dir>
#         -DSCRATCH=<scratch dir> -DMODE=check|missing [-DOUTDIR=...] -P drift.cmake
foreach(v LUPDATE TSFILL SOURCES DIR SCRATCH MODE)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "drift.cmake: ${v} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(_extracted ${SCRATCH}/extracted_en.ts)
execute_process(
  COMMAND ${LUPDATE} -locations none -no-obsolete -silent ${SOURCES} -ts ${_extracted}
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT EXISTS ${_extracted})
  message(FATAL_ERROR "lupdate over ${SOURCES} failed (${_rc})")
endif()
if(MODE STREQUAL "check")
  execute_process(COMMAND ${TSFILL} --check ${_extracted} ${DIR} RESULT_VARIABLE _rc)
elseif(MODE STREQUAL "missing")
  execute_process(COMMAND ${TSFILL} --missing ${_extracted} ${DIR} ${OUTDIR} RESULT_VARIABLE _rc)
else()
  message(FATAL_ERROR "drift.cmake: unknown MODE ${MODE}")
endif()
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "translations are not in step with the sources")
endif()
