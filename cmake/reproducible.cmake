# Reproducible builds: one commit gives the same bytes in every artefact,
# whoever builds it, wherever, whenever. Included from CMakeLists.txt before
# the first target.
#   - SOURCE_DATE_EPOCH, the one time an artefact may carry (the manual
#     page's date, the packages' file times): the caller's if set, else the
#     commit's time, else, outside git (an unpacked source tarball), the date
#     of CHANGELOG.md's newest entry. cpack gets it as
#     CPACK_ARKIVATE_SOURCE_DATE_EPOCH (cpack_project_config.cmake).
#   - No build path in a binary: the source and build directories mapped in
#     debug info, __FILE__ and the like.
#   - Static libraries without time stamps, user or group (ar D), the ELF
#     build id a hash of the contents, and no link time in the PE header
#     (the linker writes none; cpack's strip then writes SOURCE_DATE_EPOCH).
#   - Installed directories rwxr-xr-x whatever the builder's umask.

include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

function(arkivate_source_date_epoch out_var)
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(${out_var} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  find_program(ARKIVATE_GIT git)
  if(ARKIVATE_GIT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${ARKIVATE_GIT} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch ERROR_QUIET RESULT_VARIABLE status
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
      set(${out_var} ${epoch} PARENT_SCOPE)
      return()
    endif()
  endif()
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md heading
       REGEX "^## [^ ]+ +- +[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$" LIMIT_COUNT 1)
  if(NOT heading MATCHES "([0-9][0-9][0-9][0-9])-0?([0-9]+)-0?([0-9]+)$")
    message(FATAL_ERROR "No commit time (git) and no dated entry in CHANGELOG.md: "
                        "set SOURCE_DATE_EPOCH")
  endif()
  _arkivate_days_from_civil(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} days)
  math(EXPR epoch "${days} * 86400")
  set(${out_var} ${epoch} PARENT_SCOPE)
endfunction()

arkivate_source_date_epoch(ARKIVATE_SOURCE_DATE_EPOCH)
# For what reads it while configuring: string(TIMESTAMP) for the manual page.
set(ENV{SOURCE_DATE_EPOCH} ${ARKIVATE_SOURCE_DATE_EPOCH})
set(CPACK_ARKIVATE_SOURCE_DATE_EPOCH ${ARKIVATE_SOURCE_DATE_EPOCH})

# The build directory first mapped when it lies inside the source tree: the
# compiler takes the last matching option.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")

if(WIN32)
  add_link_options(LINKER:--no-insert-timestamp)
else()
  add_link_options(LINKER:--build-id=sha1)
endif()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The staged files' times set to SOURCE_DATE_EPOCH before cpack packs them;
# what else cpack leaves to the build machine (umask, file system) undone.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_file_times.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/cpack_normalise.cmake)
