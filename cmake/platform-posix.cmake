# Linux: a static-pie launcher that needs no file but its own, installed in
# the file-system hierarchy's places, and packed as a .deb and a tar.gz.

# The seam, one file per concern, and what they share (platform_posix.h).
target_sources(quillmet_core PRIVATE src/process_posix.cpp src/profile_posix.cpp src/record_posix.cpp src/lock_posix.cpp)
# The checker's questions to the system, one file per concern; access is
# three by mechanism, sharing access_shared_posix.h.
target_sources(quillmet_check_core PRIVATE check/access_posix.cpp check/access_model_posix.cpp check/judge_posix.cpp check/fix_posix.cpp check/system_posix.cpp)

foreach(program quillmet once-per ${QUILLMET_ADAPTERS})
  if(QUILLMET_STATIC)
    target_link_options(${program} PRIVATE -static-pie -Wl,--gc-sections)
  else()
    target_link_options(${program} PRIVATE -Wl,--gc-sections -Wl,--as-needed)
  endif()
endforeach()

# Man pages, compressed as Debian wants them (and without a time stamp).
set(QUILLMET_MAN_PAGES man/quillmet.8 man/quillmet-check.1 man/Quillmet.INI.5 man/once-per.1 man/nut-notify.8)
set(QUILLMET_MAN_GZ)
foreach(page ${QUILLMET_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${page} > ${PROJECT_BINARY_DIR}/man/${name}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/${page} VERBATIM)
  list(APPEND QUILLMET_MAN_GZ ${PROJECT_BINARY_DIR}/man/${name}.gz)
endforeach()
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(quillmet-docs ALL DEPENDS ${QUILLMET_MAN_GZ} ${PROJECT_BINARY_DIR}/changelog.Debian.gz)

# The programs live together in lib/quillmet: the launcher reads the
# Quillmet.INI beside its real file, which links to the one in /etc.
set(QUILLMET_LIBEXEC lib/quillmet)
# once-per wraps actions that must not run again while an alarm lasts.
install(TARGETS quillmet quillmet-check once-per ${QUILLMET_ADAPTERS} RUNTIME DESTINATION ${QUILLMET_LIBEXEC})
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/bin\")
  file(CREATE_LINK ../${QUILLMET_LIBEXEC}/quillmet-check \"\${root}/bin/quillmet-check\" SYMBOLIC)
  file(CREATE_LINK /etc/quillmet/Quillmet.INI \"\${root}/${QUILLMET_LIBEXEC}/Quillmet.INI\" SYMBOLIC)
")
install(FILES packaging/debian/Quillmet.INI DESTINATION /etc/quillmet)
install(FILES README.md examples/Quillmet.INI DESTINATION share/doc/quillmet)
# The lines to write in each monitor's own configuration.
install(FILES examples/monitors/upsmon.conf examples/monitors/upssched.conf examples/monitors/smartd.conf examples/monitors/monitrc
              examples/monitors/Quillmet.INI.monit examples/monitors/Quillmet.INI.machine DESTINATION share/doc/quillmet/examples)
install(FILES packaging/debian/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz DESTINATION share/doc/quillmet)
foreach(section 1 5 8)
  foreach(page ${QUILLMET_MAN_GZ})
    if(page MATCHES "\\.${section}\\.gz$")
      install(FILES ${page} DESTINATION share/man/man${section})
    endif()
  endforeach()
endforeach()

# The .deb: every path as installed under /usr and /etc.
set(CPACK_PACKAGE_NAME quillmet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Quillmet developers <quillmet@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "starts configured programs for hardware monitor events")
set(CPACK_PACKAGE_DESCRIPTION "Quillmet is started by a hardware monitor with an alarm word and a warning
word. For every event whose bit is set it starts the program that its
configuration names for that event, with its arguments, in its folder, and
waits for none of them. quillmet-check explains a configuration.")
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The tar.gz: the same tree under one top folder, with a note on installing.
add_custom_target(tarball
  COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/make-tarball.sh ${PROJECT_BINARY_DIR}
          quillmet-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR} ${PROJECT_SOURCE_DIR}/packaging/INSTALL
          ${PROJECT_SOURCE_DIR}/packaging/debian/Quillmet.INI
  DEPENDS quillmet quillmet-check once-per ${QUILLMET_ADAPTERS} quillmet-docs VERBATIM)
