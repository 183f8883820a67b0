# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE).

# A package never carries a version that CHANGELOG.md does not describe.
if(NOT CPACK_ARKIVATE_CHANGELOG_VERSION STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is ${CPACK_ARKIVATE_CHANGELOG_VERSION}, "
                      "the version is ${CPACK_PACKAGE_VERSION}: add an entry for it first")
endif()

# Every time in a package is the source's (cmake/reproducible.cmake): the DEB
# generator takes SOURCE_DATE_EPOCH from the environment, and the file times
# in the staging directory are set to it (cpack_file_times.cmake). A zip
# holds local (DOS) times, so they are taken in UTC.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_ARKIVATE_SOURCE_DATE_EPOCH})
set(ENV{TZ} UTC)

# Depends: from dpkg-shlibdeps, for the package's architecture. A cross build
# finds the target's libraries in its cross C library (-l); their shlibs name
# the package with an architecture qualifier (libc6:armhf), which a package of
# that architecture does not need.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(ARKIVATE_SHLIBDEPS dpkg-shlibdeps REQUIRED)
  # A scratch directory in this build tree, named when configuring: cpack's
  # own (CPACK_TOPLEVEL_DIRECTORY) is not set yet when this file is read, and
  # an empty name put every package build on the machine in /shlibdeps, each
  # removing it under the others.
  set(work ${CPACK_ARKIVATE_SHLIBDEPS_DIR})
  if(NOT IS_ABSOLUTE "${work}")
    message(FATAL_ERROR "CPACK_ARKIVATE_SHLIBDEPS_DIR is \"${work}\", not a path in the build tree")
  endif()
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control "")
  set(private_dirs "")
  if(CPACK_ARKIVATE_TARGET_LIBRARY_DIR)
    set(private_dirs -l${CPACK_ARKIVATE_TARGET_LIBRARY_DIR})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
            ${ARKIVATE_SHLIBDEPS} ${private_dirs} -O ${CPACK_ARKIVATE_BINARY}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REMOVE_RECURSE ${work})
  if(NOT status EQUAL 0 OR NOT output MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "dpkg-shlibdeps on ${CPACK_ARKIVATE_BINARY} (${status}):\n${output}\n${errors}")
  endif()
  string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" CPACK_DEBIAN_PACKAGE_DEPENDS
                 "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
