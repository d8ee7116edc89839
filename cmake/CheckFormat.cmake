# Fails when any tracked C++ source differs from what clang-format would write. The files are checked
# in a few batches that run at once (execute_process runs its commands concurrently), one clang-format
# process per batch; only a failing batch is checked again file by file, to name the files.
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
  ${SOURCE_DIR}/core/*.cpp ${SOURCE_DIR}/core/*.h
  ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h
  ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h
  ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h)

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
if(cores LESS 1)
  set(cores 1)
endif()
list(LENGTH files count)
set(batches ${cores})
if(count LESS batches)
  set(batches ${count})
endif()
if(batches LESS 1)
  return()
endif()

# Batch i holds every file whose position is i modulo the number of batches.
set(commands "")
math(EXPR last "${batches} - 1")
foreach(i RANGE ${last})
  set(batch_${i} "")
endforeach()
set(index 0)
foreach(f ${files})
  math(EXPR slot "${index} % ${batches}")
  list(APPEND batch_${slot} ${SOURCE_DIR}/${f})
  math(EXPR index "${index} + 1")
endforeach()
foreach(i RANGE ${last})
  list(APPEND commands COMMAND ${CLANG_FORMAT} --dry-run -Werror ${batch_${i}})
endforeach()
execute_process(${commands} RESULTS_VARIABLE results OUTPUT_QUIET ERROR_QUIET)

set(bad "")
set(i 0)
foreach(rc ${results})
  if(NOT rc EQUAL 0)
    foreach(f ${batch_${i}})
      execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${f} RESULT_VARIABLE one OUTPUT_QUIET ERROR_QUIET)
      if(NOT one EQUAL 0)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${f})
        list(APPEND bad ${shown})
      endif()
    endforeach()
  endif()
  math(EXPR i "${i} + 1")
endforeach()
if(bad)
  string(REPLACE ";" "\n  " bad "${bad}")
  message(FATAL_ERROR "Not formatted (run clang-format -i):\n  ${bad}")
endif()
