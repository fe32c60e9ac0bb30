# A release build is built and stripped as Debian builds its packages.
# The package build (debian/rules) turns USE_DPKG_BUILDFLAGS off: dh passes the
# same flags itself, its -g for the debug symbol packages included.
#
# Flags: dpkg-buildflags with every hardening feature (fortify, the stack
# protector, full RELRO with bind-now; PIE through POSITION_INDEPENDENT_CODE).
# Its -g and -O2 are left out: the build type keeps its own optimisation, and
# the shipped binaries carry no debug information. Its -ffile-prefix-map names
# the folder it runs in; ours name the source and build folders, so no path of
# this machine ends up in a binary. The sanitizer and fuzzer builds are not
# releases and keep their own flags (fortify and the sanitizers do not mix).
include(CheckPIESupported)
check_pie_supported()

option(USE_DPKG_BUILDFLAGS "Release builds take dpkg-buildflags' hardening flags" ON)
if(USE_DPKG_BUILDFLAGS AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT SANITIZE AND NOT BUILD_FUZZERS)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS CFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?|-ffile-prefix-map=.*)$")
    set(DEB_${kind} ${flags})
  endforeach()
  add_compile_options(${DEB_CPPFLAGS} "$<$<COMPILE_LANGUAGE:CXX>:${DEB_CXXFLAGS}>"
                      "$<$<COMPILE_LANGUAGE:C>:${DEB_CFLAGS}>"
                      -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  add_link_options(${DEB_LDFLAGS})
endif()

# Strips an installed target as dh_strip does, when the install strips
# (`cmake --install --strip`): plain strip leaves the .comment and .note
# sections, which an installed program does not need.
function(debian_strip target destination component)
  get_target_property(type ${target} TYPE)
  set(options --remove-section=.comment --remove-section=.note)
  if(NOT type STREQUAL "EXECUTABLE")
    list(APPEND options --strip-unneeded)
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" ${options}
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endfunction()
