# Debian packages: `cmake --build BUILD --target package` writes
# orvake_<version>_<arch>.deb into BUILD (amd64 natively, arm64 with the
# aarch64 toolchain file, which sets CPACK_DEBIAN_PACKAGE_ARCHITECTURE).
# Installed under /usr: the five programs, a man page and a bash completion
# each (made from the programs' option tables), the systemd unit (not
# enabled), the station's user and folder (sysusers.d, tmpfiles.d) with example
# settings, and README, the topic guides, licence and changelog (compressed)
# under /usr/share/doc/orvake.
# The chart fonts are dependencies, not copies; the libraries' packages come
# from dpkg-shlibdeps.
set(ORVAKE_DOC_DIR share/doc/orvake)
set(pkg_stage ${PROJECT_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${pkg_stage})

install(TARGETS orvake orvake-replay orvake-report orvake-simulate orvake-network
        RUNTIME DESTINATION bin)

# The unit of the source tree names /usr/local/bin, where a hand install puts
# the program; the package puts it in /usr/bin.
file(READ ${PROJECT_SOURCE_DIR}/scripts/orvake-station.service unit)
string(REPLACE "/usr/local/bin/orvake" "/usr/bin/orvake" unit "${unit}")
file(WRITE ${pkg_stage}/orvake-station.service "${unit}")
install(FILES ${pkg_stage}/orvake-station.service DESTINATION /lib/systemd/system
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The station set up at install: its user (in the audio group) and folder
# through sysusers.d and tmpfiles.d, with example settings copied in only
# where none exist. Removal leaves the folder and its data.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvake.sysusers DESTINATION lib/sysusers.d
        RENAME orvake.conf PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvake.tmpfiles DESTINATION lib/tmpfiles.d
        RENAME orvake.conf PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/examples/Create.txt
              ${PROJECT_SOURCE_DIR}/packaging/examples/Header.txt
              ${PROJECT_SOURCE_DIR}/packaging/examples/Observer.ini
        DESTINATION share/orvake/examples
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The broker's configuration and the watcher's unit, as examples: the
# watcher runs beside the broker, rarely on a station.
file(READ ${PROJECT_SOURCE_DIR}/scripts/orvake-network.service watcher_unit)
string(REPLACE "/usr/local/bin/orvake" "/usr/bin/orvake" watcher_unit "${watcher_unit}")
file(WRITE ${pkg_stage}/orvake-network.service "${watcher_unit}")
install(FILES ${pkg_stage}/orvake-network.service DESTINATION ${ORVAKE_DOC_DIR}/examples
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/docs/mosquitto/mosquitto.conf
              ${PROJECT_SOURCE_DIR}/docs/mosquitto/acl
        DESTINATION ${ORVAKE_DOC_DIR}/mosquitto
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)

# Man pages and the changelog are compressed as Debian wants them: gzip -9n,
# no name or time stamp, so the package is the same on every build.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(orvake_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${target}
    DEPENDS ${source} VERBATIM)
endfunction()
# The man pages and bash completions are written by orvake-docs from the
# programs' option tables, so they say what the programs take.
set(ORVAKE_PROGRAMS orvake orvake-replay orvake-report orvake-simulate orvake-network)
set(ORVAKE_RELEASE_DATE 2026-12-16)
file(MAKE_DIRECTORY ${pkg_stage}/man ${pkg_stage}/completions)
set(gz_files)
set(completion_files)
foreach(program IN LISTS ORVAKE_PROGRAMS)
  add_custom_command(OUTPUT ${pkg_stage}/man/${program}.1
    COMMAND orvake-docs man ${program} ${PROJECT_VERSION} ${ORVAKE_RELEASE_DATE}
            ${pkg_stage}/man/${program}.1
    DEPENDS orvake-docs VERBATIM)
  orvake_gzip(${pkg_stage}/man/${program}.1 ${pkg_stage}/${program}.1.gz)
  list(APPEND gz_files ${pkg_stage}/${program}.1.gz)
  install(FILES ${pkg_stage}/${program}.1.gz DESTINATION share/man/man1
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  add_custom_command(OUTPUT ${pkg_stage}/completions/${program}
    COMMAND orvake-docs bash ${program} ${pkg_stage}/completions/${program}
    DEPENDS orvake-docs VERBATIM)
  list(APPEND completion_files ${pkg_stage}/completions/${program})
  install(FILES ${pkg_stage}/completions/${program}
          DESTINATION share/bash-completion/completions
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
file(WRITE ${pkg_stage}/changelog
  "orvake (${PROJECT_VERSION}) stable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- ORVAKE maintainers <orvake@users.noreply.invalid>  Wed, 16 Dec 2026 12:00:00 +0000\n")
orvake_gzip(${pkg_stage}/changelog ${pkg_stage}/changelog.gz)
list(APPEND gz_files ${pkg_stage}/changelog.gz)
# The README, compressed as Debian wants documentation of its size.
orvake_gzip(${PROJECT_SOURCE_DIR}/README.md ${pkg_stage}/README.md.gz)
list(APPEND gz_files ${pkg_stage}/README.md.gz)
# The topic guides the README links to, beside it (compressed the same way),
# with the pictures they show.
set(ORVAKE_GUIDES station inputs web reports network simulated-sky design)
set(guide_files)
foreach(guide IN LISTS ORVAKE_GUIDES)
  orvake_gzip(${PROJECT_SOURCE_DIR}/docs/${guide}.md ${pkg_stage}/docs/${guide}.md.gz)
  list(APPEND gz_files ${pkg_stage}/docs/${guide}.md.gz)
  list(APPEND guide_files ${pkg_stage}/docs/${guide}.md.gz)
endforeach()
file(MAKE_DIRECTORY ${pkg_stage}/docs)
file(GLOB guide_pictures ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${guide_files} ${guide_pictures} DESTINATION ${ORVAKE_DOC_DIR}/docs
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
add_custom_target(orvake_package_files ALL DEPENDS ${gz_files} ${completion_files})
# Every program the package holds, for builds that make only what is packed.
add_custom_target(orvake_programs)
add_dependencies(orvake_programs ${ORVAKE_PROGRAMS})
install(FILES ${pkg_stage}/changelog.gz DESTINATION ${ORVAKE_DOC_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Debian's copyright file: a header naming the licence, then its text.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
file(WRITE ${pkg_stage}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: orvake\n\n"
  "Files: *\nCopyright: Copyright (C) 2026-2027 ORVAKE developers\nLicense: GPL-3+\n"
  " On Debian systems the full text of the GNU General Public License\n"
  " version 3 is in /usr/share/common-licenses/GPL-3.\n")
install(FILES ${pkg_stage}/copyright DESTINATION ${ORVAKE_DOC_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${pkg_stage}/README.md.gz DESTINATION ${ORVAKE_DOC_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "ORVAKE maintainers <orvake@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "radio meteor echo station: spectrogram, counts, reports")
set(CPACK_PACKAGE_DESCRIPTION
  "ORVAKE records a radio receiver's audio, draws a live spectrogram of\n"
  "560-1200 Hz, counts meteor echoes, saves the chart every ten minutes and\n"
  "keeps echo and hourly logs. orvake-replay runs the same analysis on\n"
  "recordings, orvake-report makes the monthly RMOB files and plots,\n"
  "orvake-simulate writes a simulated sky with its truth table, and\n"
  "orvake-network finds the echoes several stations heard.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The chart faces are loaded by file; Qt's platform plugins draw headless.
# systemd: systemd-sysusers and systemd-tmpfiles set the station up.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-terminus-otb, fonts-liberation, qt6-qpa-plugins, systemd")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps reads the target's libraries from their multiarch folder.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
include(CPack)
