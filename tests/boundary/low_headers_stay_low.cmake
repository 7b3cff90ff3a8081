# Fails when a header of the reading layer reaches, through any chain of includes, the comparison
# pass, the folder scan or the group output above it: the reading layer must build without them.
# Run as cmake -DCOMPILER=... -DINCLUDES=a;b -DSOURCE_DIR=... -P low_headers_stay_low.cmake.
set(low_headers
  block_sizes.h bucket_reader.h content_split.h content_verdicts.h file_source.h held_files.h lockstep_reader.h
  partition_queue.h pass_values.h reading_splitter.h scratch.h shared_stages.h turn_hasher.h turn_sorter.h turn_tree.h)
set(high_headers
  search/comparison_pass.h search/folder_scan.h search/group_output.h search/group_file_writer.h
  platform/work_queue.h)

set(include_flags "")
foreach(folder IN LISTS INCLUDES)
  list(APPEND include_flags "-I${folder}")
endforeach()

set(failures "")
foreach(header IN LISTS low_headers)
  set(path "${SOURCE_DIR}/search/${header}")
  if(NOT EXISTS "${path}")
    continue()  # a header folded into another is no longer there to check
  endif()
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -x c++ -M ${include_flags} "${path}"
    OUTPUT_VARIABLE dependencies ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(APPEND failures "search/${header}: could not list its includes: ${errors}\n")
    continue()
  endif()
  foreach(high IN LISTS high_headers)
    string(FIND "${dependencies}" "/${high}" found)
    if(NOT found EQUAL -1)
      string(APPEND failures "search/${header} includes ${high}\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "The reading layer reaches above itself:\n${failures}")
endif()
message(STATUS "The reading layer's headers include nothing above them.")
