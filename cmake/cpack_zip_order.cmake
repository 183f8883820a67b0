# Run by cpack once it has made the zip (CPACK_POST_BUILD_SCRIPTS): cpack
# stores the files in the order the file system lists them, which differs
# from one file system to the next, so the zip is made again from the same
# staged files (their times already the source's, cpack_file_times.cmake),
# sorted by name. The times are stored in UTC (TZ, cpack_project_config.cmake).
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
get_filename_component(parent ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${parent} ${CPACK_TEMPORARY_DIRECTORY}/*)
list(SORT files)
string(REPLACE ";" "\n" list "${files}")
file(WRITE ${parent}/zip-order.txt "${list}\n")
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE ${zip})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip
                          --files-from=${parent}/zip-order.txt
                  WORKING_DIRECTORY ${parent} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Remaking ${zip} in name order: ${errors}")
  endif()
endforeach()
