# Installation and packages, included from CMakeLists.txt after the arkivate
# target:
#   - Linux: `cmake --install` and a Debian package (cpack, DEB) holding the
#     binary, the manual page, the copyright and changelog files and the
#     examples; the architecture is the target's, so a cross build gives an
#     arm64 or armhf package.
#   - Windows: a zip (cpack, ZIP) holding arkivate.exe, README.txt,
#     ARKIVATE.CFG, MANUAL.txt and LICENSE.txt, text files with CR LF.
# The version is PROJECT_VERSION; CHANGELOG.md's newest entry must carry it.

include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

set(ARKIVATE_CONTACT "arkivate developers <arkivate@example.org>")
set(ARKIVATE_PACKAGING_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${ARKIVATE_PACKAGING_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
             ${PROJECT_SOURCE_DIR}/docs/windows-readme.txt ${CMAKE_CURRENT_LIST_DIR}/windows_notices.txt)

arkivate_read_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ARKIVATE_CHANGELOG_VERSION
                        ARKIVATE_CHANGELOG_TEXT "${ARKIVATE_CONTACT}")
if(NOT ARKIVATE_CHANGELOG_VERSION STREQUAL PROJECT_VERSION)
  message(WARNING "CHANGELOG.md's newest entry is ${ARKIVATE_CHANGELOG_VERSION}, the project "
                  "version is ${PROJECT_VERSION}: add an entry before packaging")
endif()

# The manual page, with the version and the date of the source
# (SOURCE_DATE_EPOCH, cmake/reproducible.cmake).
string(TIMESTAMP ARKIVATE_DATE "%Y-%m-%d" UTC)
configure_file(docs/arkivate.1.in ${CMAKE_CURRENT_BINARY_DIR}/arkivate.1 @ONLY)

# Text files joined, with CR LF line ends, for Windows.
function(arkivate_crlf_copy destination)
  set(text "")
  foreach(source IN LISTS ARGN)
    file(READ ${source} part)
    string(APPEND text "${part}")
  endforeach()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination} "${text}")
endfunction()

if(WIN32)
  # Everything at the top of the zip's one folder, arkivate-<version>-win64.
  arkivate_crlf_copy(${ARKIVATE_PACKAGING_DIR}/README.txt ${PROJECT_SOURCE_DIR}/docs/windows-readme.txt)
  # The licence, and those of the run-time libraries linked into the .exe.
  arkivate_crlf_copy(${ARKIVATE_PACKAGING_DIR}/LICENSE.txt ${PROJECT_SOURCE_DIR}/LICENSE
                     ${CMAKE_CURRENT_LIST_DIR}/windows_notices.txt)
  # The manual as plain text: groff (groff-base) without bold or underline.
  find_program(ARKIVATE_GROFF groff)
  if(NOT ARKIVATE_GROFF)
    message(FATAL_ERROR "groff (Debian: groff-base) renders the manual for the Windows zip")
  endif()
  add_custom_command(
    OUTPUT ${ARKIVATE_PACKAGING_DIR}/MANUAL.txt
    COMMAND ${CMAKE_COMMAND} -DGROFF=${ARKIVATE_GROFF} -DPAGE=${CMAKE_CURRENT_BINARY_DIR}/arkivate.1
            -DOUT=${ARKIVATE_PACKAGING_DIR}/MANUAL.txt -P ${CMAKE_CURRENT_LIST_DIR}/plain_manual.cmake
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/arkivate.1 ${CMAKE_CURRENT_LIST_DIR}/plain_manual.cmake
    COMMENT "Rendering the manual as plain text")
  add_custom_target(arkivate_manual_text ALL DEPENDS ${ARKIVATE_PACKAGING_DIR}/MANUAL.txt)

  install(TARGETS arkivate RUNTIME DESTINATION .)
  install(FILES ${ARKIVATE_PACKAGING_DIR}/README.txt ${ARKIVATE_PACKAGING_DIR}/LICENSE.txt
                ${ARKIVATE_PACKAGING_DIR}/MANUAL.txt examples/ARKIVATE.CFG
          DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  include(GNUInstallDirs)
  find_program(ARKIVATE_GZIP gzip REQUIRED)

  # Compressed as Debian wants them: gzip -9n (no name, no time stamp).
  function(arkivate_gzip source destination)
    execute_process(COMMAND ${ARKIVATE_GZIP} -9n -c ${source}
                    OUTPUT_FILE ${destination} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip -9n ${source}: ${status}")
    endif()
  endfunction()

  # changelog.gz: a native package's changelog, in Debian's format.
  file(WRITE ${ARKIVATE_PACKAGING_DIR}/changelog "${ARKIVATE_CHANGELOG_TEXT}")
  arkivate_gzip(${ARKIVATE_PACKAGING_DIR}/changelog ${ARKIVATE_PACKAGING_DIR}/changelog.gz)
  arkivate_gzip(${CMAKE_CURRENT_BINARY_DIR}/arkivate.1 ${ARKIVATE_PACKAGING_DIR}/arkivate.1.gz)

  # copyright: machine-readable (DEP-5), the licence text from LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
    message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" terms)
  string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REGEX REPLACE "\n" "\n " terms "${terms}")
  file(WRITE ${ARKIVATE_PACKAGING_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: arkivate
Upstream-Contact: ${ARKIVATE_CONTACT}
Comment: /usr/bin/arkivate holds the SHA-256 code of OpenSSL's libcrypto,
 linked in: Copyright The OpenSSL Project Authors, under the Apache License
 2.0; on Debian systems its text is in /usr/share/common-licenses/Apache-2.0.

Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")

  install(TARGETS arkivate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ARKIVATE_PACKAGING_DIR}/arkivate.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${ARKIVATE_PACKAGING_DIR}/copyright ${ARKIVATE_PACKAGING_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES contrib/arkivate.crontab contrib/arkivate.service contrib/arkivate.timer
                examples/ARKIVATE.CFG
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Run once a day in the terminal's directory, arkivate copies the connection
log into a dated archive, keeping chosen columns and dropping chosen lines,
and may then delete the log. The archive appears complete or not at all, and
the log is deleted only once its archive is safely on disk.")
  set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The architecture is the target's, not the build machine's; Depends is
  # found by dpkg-shlibdeps when cpack runs (cpack_project_config.cmake), for
  # a cross build in the target's cross C library.
  if(CMAKE_CROSSCOMPILING)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
    else()
      message(FATAL_ERROR "No Debian architecture for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    list(GET CMAKE_FIND_ROOT_PATH 0 target_root)
    set(CPACK_ARKIVATE_TARGET_LIBRARY_DIR ${target_root}/lib)
  else()
    execute_process(COMMAND dpkg --print-architecture
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(CPACK_ARKIVATE_BINARY ${CMAKE_CURRENT_BINARY_DIR}/arkivate)
  set(CPACK_ARKIVATE_SHLIBDEPS_DIR ${ARKIVATE_PACKAGING_DIR}/shlibdeps)
endif()

set(CPACK_PACKAGE_NAME arkivate)
set(CPACK_PACKAGE_VENDOR "the arkivate authors")
set(CPACK_PACKAGE_CONTACT "${ARKIVATE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "daily archiver for packet-radio terminal connection logs")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Read again when cpack runs, so that a package never carries a version
# that CHANGELOG.md does not describe.
set(CPACK_ARKIVATE_CHANGELOG_VERSION ${ARKIVATE_CHANGELOG_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project_config.cmake)
include(CPack)
