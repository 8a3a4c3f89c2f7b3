# On Debian, the distribution's build flags (dpkg-buildflags: hardening,
# fortified functions, full RELRO and immediate binding, file paths relative
# to the source) for every binary of the build, so that the package's
# programs have them: all of the hardening features unless
# DEB_BUILD_MAINT_OPTIONS says otherwise, as for any Debian package.

option(DRALMO_DISTRIBUTION_FLAGS "Build with the flags dpkg-buildflags gives" ON)
if(NOT DRALMO_DISTRIBUTION_FLAGS OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING)
    return()
endif()
# _FORTIFY_SOURCE needs the optimiser: an unoptimised build goes without.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
endif()
find_program(DRALMO_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DRALMO_DPKG_BUILDFLAGS)
    return()
endif()

set(dralmo_maint_options "hardening=+all")
if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(dralmo_maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
endif()
function(dralmo_buildflags name out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${dralmo_maint_options}"
                            ${DRALMO_DPKG_BUILDFLAGS} --get ${name}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(${out} "${flags}" PARENT_SCOPE)
endfunction()
dralmo_buildflags(CPPFLAGS dralmo_cppflags)
dralmo_buildflags(CXXFLAGS dralmo_cxxflags)
dralmo_buildflags(LDFLAGS dralmo_ldflags)
string(APPEND CMAKE_CXX_FLAGS " ${dralmo_cppflags} ${dralmo_cxxflags}")
foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${dralmo_ldflags}")
endforeach()
