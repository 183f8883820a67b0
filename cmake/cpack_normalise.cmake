# Run by cpack once it has made a package (CPACK_POST_BUILD_SCRIPTS), for
# what cpack leaves to the build machine:
#   - a zip stores its files in the order the file system lists them, which
#     differs from one file system to the next: it is made again from the
#     same staged files (their times already the source's,
#     cpack_file_times.cmake), sorted by name, with times in UTC (TZ,
#     cpack_project_config.cmake);
#   - a .deb's ar members carry the modes their files got from the umask:
#     each is set to rw-r--r--, as dpkg-deb writes them.
if(CPACK_GENERATOR STREQUAL "ZIP")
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
elseif(CPACK_GENERATOR STREQUAL "DEB")
  find_program(ARKIVATE_DD dd REQUIRED)
  foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    file(SIZE ${deb} size)
    file(READ ${deb} magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
      message(FATAL_ERROR "${deb}: not an ar archive")
    endif()
    # Each member: a 60-byte header (the mode in bytes 40 to 47, the size in
    # 48 to 57, then "`\n"), its data, a pad byte to an even offset.
    set(offset 8)
    while(offset LESS size)
      file(READ ${deb} header OFFSET ${offset} LIMIT 60)
      string(SUBSTRING "${header}" 58 2 end)
      string(SUBSTRING "${header}" 48 10 member_size)
      string(STRIP "${member_size}" member_size)
      if(NOT end STREQUAL "`\n" OR NOT member_size MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${deb}: a damaged ar header at ${offset}")
      endif()
      string(SUBSTRING "${header}" 40 8 mode)
      if(NOT mode STREQUAL "100644  ")
        math(EXPR mode_offset "${offset} + 40")
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "100644  "
                        COMMAND ${ARKIVATE_DD} of=${deb} bs=1 seek=${mode_offset} conv=notrunc
                                status=none
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR "${deb}: setting a member's mode: ${status}")
        endif()
      endif()
      math(EXPR offset "${offset} + 60 + ${member_size} + (${member_size} % 2)")
    endwhile()
  endforeach()
endif()
