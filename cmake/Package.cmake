# What an installation holds besides the programs, and the Debian package
# made from it: `cpack -G DEB` in the build folder.

include(GNUInstallDirs)

set(DRALMO_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT UNIX OR APPLE)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
    return()
endif()

# Documentation and manual pages go compressed, as Debian keeps them: gzip
# -9n, without name or time, so that the same text makes the same file.
find_program(DRALMO_GZIP gzip REQUIRED)
set(DRALMO_GZIPPED_DIR ${CMAKE_CURRENT_BINARY_DIR}/gzipped)
set(DRALMO_GZIPPED_FILES "")
# dralmo_install_gzipped(SOURCE NAME DESTINATION): SOURCE as NAME.gz.
function(dralmo_install_gzipped source name destination)
    set(copy ${DRALMO_GZIPPED_DIR}/${destination}/${name})
    add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${DRALMO_GZIP} -9nf ${copy}
        DEPENDS ${source} VERBATIM)
    set(DRALMO_GZIPPED_FILES ${DRALMO_GZIPPED_FILES} ${copy}.gz PARENT_SCOPE)
    install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()
dralmo_install_gzipped(${PROJECT_SOURCE_DIR}/README.md README.md ${CMAKE_INSTALL_DOCDIR})
dralmo_install_gzipped(${PROJECT_SOURCE_DIR}/tools/device-simulator/README.md dralmo-device-simulator.md
                       ${CMAKE_INSTALL_DOCDIR})
dralmo_install_gzipped(${DRALMO_PACKAGING_DIR}/debian/changelog changelog ${CMAKE_INSTALL_DOCDIR})
foreach(page dralmo dralmo-archive dralmo-device-simulator)
    dralmo_install_gzipped(${DRALMO_PACKAGING_DIR}/man/${page}.1 ${page}.1 ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# Qt's licence texts.
set(DRALMO_QT_LICENCE_DIR /usr/share/common-licenses CACHE PATH
    "Folder with the LGPL-3 and GPL-3 texts that go with Qt")
if(EXISTS ${DRALMO_QT_LICENCE_DIR}/LGPL-3 AND EXISTS ${DRALMO_QT_LICENCE_DIR}/GPL-3)
    dralmo_install_gzipped(${DRALMO_QT_LICENCE_DIR}/LGPL-3 Qt-LGPL-3 ${CMAKE_INSTALL_DOCDIR}/licences)
    dralmo_install_gzipped(${DRALMO_QT_LICENCE_DIR}/GPL-3 Qt-GPL-3 ${CMAKE_INSTALL_DOCDIR}/licences)
endif()
add_custom_target(dralmo_gzipped_documentation ALL DEPENDS ${DRALMO_GZIPPED_FILES})

install(FILES ${DRALMO_PACKAGING_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(PROGRAMS ${DRALMO_PACKAGING_DIR}/dralmo-archive DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${DRALMO_PACKAGING_DIR}/device.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# A note on the Qt this build was made against.
find_program(DRALMO_DPKG_QUERY dpkg-query)
set(DRALMO_QT_SOURCE "")
if(DRALMO_DPKG_QUERY)
    execute_process(COMMAND ${DRALMO_DPKG_QUERY} -W "-f=\${source:Package} \${source:Version}" libqt6core6
                    OUTPUT_VARIABLE DRALMO_QT_SOURCE ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(DRALMO_QT_SOURCE MATCHES "^([^ ]+) ([^ ]+)$")
    set(DRALMO_QT_SOURCE "${CMAKE_MATCH_1}, version ${CMAKE_MATCH_2}")
    set(DRALMO_QT_SOURCE_APT "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    set(DRALMO_QT_SOURCE_URL "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
    configure_file(${DRALMO_PACKAGING_DIR}/qt-source.in ${CMAKE_CURRENT_BINARY_DIR}/Qt-source @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Qt-source DESTINATION ${CMAKE_INSTALL_DOCDIR}/licences)
endif()

# systemd: the service names the installed commands, so it is made when
# installing, for the prefix installed to (in a folder of its own, as
# installations to other prefixes may be made at the same time). Installed
# to /usr, the units go where Debian 12's packages keep theirs, /lib/systemd:
# its dpkg does not know that /lib is /usr/lib, and would try to remove the
# shared folders with the package.
install(CODE "
    set(DRALMO_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(DRALMO_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    set(dralmo_systemd_dir \"\${CMAKE_INSTALL_PREFIX}/lib/systemd\")
    if(CMAKE_INSTALL_PREFIX STREQUAL /usr)
        set(dralmo_systemd_dir /lib/systemd)
    endif()
    string(SHA1 dralmo_install_tag \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(dralmo_unit ${CMAKE_CURRENT_BINARY_DIR}/systemd/\${dralmo_install_tag}/dralmo@.service)
    configure_file(${DRALMO_PACKAGING_DIR}/systemd/dralmo@.service.in \${dralmo_unit} @ONLY)
    file(INSTALL \${dralmo_unit} ${DRALMO_PACKAGING_DIR}/systemd/dralmo@.timer
         DESTINATION \${dralmo_systemd_dir}/system)
    file(INSTALL ${DRALMO_PACKAGING_DIR}/systemd/dralmo-schedule-generator
         DESTINATION \${dralmo_systemd_dir}/system-generators USE_SOURCE_PERMISSIONS)
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dralmo)
set(CPACK_PACKAGE_VENDOR "the dralmo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "captures a device's serial data from a network serial-port server")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "dralmo fetches the data a device delivers on its serial line through a
network serial-port server and keeps it, byte for byte, in a capture file.
It runs unattended from systemd template units, one timer per device.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "dralmo developers <maintainers@dralmo.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Qt's libraries as the binaries need them, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The control pictures the window shows for control bytes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-core)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${DRALMO_PACKAGING_DIR}/debian/postinst ${DRALMO_PACKAGING_DIR}/debian/prerm
    ${DRALMO_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# The package's file dates: SOURCE_DATE_EPOCH where it is set, else the
# date of the changelog's last entry, so that the same source makes the
# same package. cpack reads this when it runs.
find_program(DRALMO_DPKG_PARSECHANGELOG dpkg-parsechangelog)
set(DRALMO_CHANGELOG_EPOCH "")
if(DRALMO_DPKG_PARSECHANGELOG)
    execute_process(COMMAND ${DRALMO_DPKG_PARSECHANGELOG} -l ${DRALMO_PACKAGING_DIR}/debian/changelog -S Timestamp
                    OUTPUT_VARIABLE DRALMO_CHANGELOG_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${DRALMO_DPKG_PARSECHANGELOG} -l ${DRALMO_PACKAGING_DIR}/debian/changelog -S Version
                    OUTPUT_VARIABLE dralmo_changelog_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT dralmo_changelog_version STREQUAL PROJECT_VERSION)
        message(WARNING "packaging/debian/changelog is at version ${dralmo_changelog_version}, "
                        "the project at ${PROJECT_VERSION}: add an entry")
    endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DRALMO_PACKAGING_DIR}/debian/changelog)
configure_file(${DRALMO_PACKAGING_DIR}/cpack-options.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackOptions.cmake)
include(CPack)
