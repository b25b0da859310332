# What is installed, and the Debian package that `cpack -G DEB` makes of it.
include(GNUInstallDirs)


# The manual and the changelog go out compressed the way Debian wants them:
# best compression, no name or time stamp, so the same source gives the same bytes.
function(tesseda_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

set(man_gz ${CMAKE_BINARY_DIR}/tesseda.1.gz)
tesseda_gzip(${CMAKE_SOURCE_DIR}/man/tesseda.1 ${man_gz})

configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
tesseda_gzip(${CMAKE_BINARY_DIR}/changelog ${changelog_gz})
add_custom_target(compressed_docs ALL DEPENDS ${man_gz} ${changelog_gz})

# The copyright file carries LICENSE itself: its copyright line and its text, each
# line indented and each empty line a lone dot.
file(READ LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" unused "${licence}")
set(tesseda_copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " tesseda_licence " ${licence}")
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)

# Installed: the program, its manual, its completions and its licence; never the
# tests. A plain install follows upstream conventions (zsh's site-functions, the
# licence as LICENSE); the package has Debian's places and documents instead: the
# files of the component "upstream" stay out of it, those of "debian" go only in it.
install(TARGETS tesseda RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripping install (the package's) also drops the sections no one runs.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tesseda\")
  endif()")
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/tesseda.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tesseda)
install(FILES completion/tesseda.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES completion/_tesseda DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
  COMPONENT upstream)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT upstream)
install(FILES completion/_tesseda DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
  COMPONENT debian EXCLUDE_FROM_ALL)
# The copyright file and the changelog (signed by the package's maintainer), and
# the reasons for what lintian is told to accept.
install(FILES ${CMAKE_BINARY_DIR}/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/lintian/tesseda DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  COMPONENT debian EXCLUDE_FROM_ALL)

# `cpack -G DEB` in the build folder packs the same files under /usr, and the
# changelog with them.
set(CPACK_PACKAGE_NAME tesseda)
set(CPACK_PACKAGE_VENDOR "Tesseda")
set(CPACK_PACKAGE_CONTACT "${TESSEDA_PACKAGE_CONTACT}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_project.cmake)
set(CPACK_TESSEDA_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};tesseda;Unspecified;/;${CMAKE_BINARY_DIR};tesseda;debian;/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "work journal for software projects")
set(CPACK_PACKAGE_DESCRIPTION "Tesseda keeps a journal of the work done on one software project:
the total time worked, the number of entries, who made the last one and
when, and the total size of the project's source files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
