# Run by cpack once the files are staged (CPACK_PRE_BUILD_SCRIPTS): every
# staged file and directory gets the source's time, SOURCE_DATE_EPOCH, in
# place of the time it was built or copied, so that a package's file times
# are the same in every build of one commit.
find_program(ARKIVATE_TOUCH touch REQUIRED)
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
execute_process(COMMAND ${ARKIVATE_TOUCH} -h -d @${CPACK_ARKIVATE_SOURCE_DATE_EPOCH}
                        ${CPACK_TEMPORARY_DIRECTORY} ${entries}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "touch -d @${CPACK_ARKIVATE_SOURCE_DATE_EPOCH} on the staged files: ${errors}")
endif()
