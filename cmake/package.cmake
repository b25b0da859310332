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
# They come with the program, so that a build of the program alone (as
# scripts/demo makes) can be installed.
add_dependencies(tesseda compressed_docs)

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
# One entry a file: its component, the file, the folder it goes to, its name there.
set(src ${CMAKE_SOURCE_DIR})
set(program_entry "Unspecified|$<TARGET_FILE:tesseda>|${CMAKE_INSTALL_BINDIR}|tesseda")
set(installed_files
  "Unspecified|${man_gz}|${CMAKE_INSTALL_MANDIR}/man1|tesseda.1.gz"
  "Unspecified|${src}/completion/tesseda.bash|${CMAKE_INSTALL_DATADIR}/bash-completion/completions|tesseda"
  "Unspecified|${src}/completion/tesseda.fish|${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d|tesseda.fish"
  "upstream|${src}/completion/_tesseda|${CMAKE_INSTALL_DATADIR}/zsh/site-functions|_tesseda"
  "upstream|${src}/LICENSE|${CMAKE_INSTALL_DOCDIR}|LICENSE"
  "debian|${src}/completion/_tesseda|${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions|_tesseda"
  # The copyright file and the changelog (signed by the package's maintainer), and
  # the reasons for what lintian is told to accept.
  "debian|${CMAKE_BINARY_DIR}/copyright|${CMAKE_INSTALL_DOCDIR}|copyright"
  "debian|${changelog_gz}|${CMAKE_INSTALL_DOCDIR}|changelog.gz"
  "debian|${src}/packaging/lintian/tesseda|${CMAKE_INSTALL_DATADIR}/lintian/overrides|tesseda")

# Before a component's first file is copied, each of its files is checked: made
# by the build, and bound for a place that can be written. A failing install so
# stops with nothing copied, never part way through (cmake/install_check.cmake).
# The package's component is installed only when asked for by name.
function(tesseda_component_options component out)
  if(component STREQUAL "debian")
    set(${out} COMPONENT ${component} EXCLUDE_FROM_ALL PARENT_SCOPE)
  else()
    set(${out} COMPONENT ${component} PARENT_SCOPE)
  endif()
endfunction()
foreach(component Unspecified upstream debian)
  tesseda_component_options(${component} options)
  install(CODE "set(tesseda_component ${component})
    set(tesseda_build_dir [==[${CMAKE_BINARY_DIR}]==])
    set(tesseda_installed [==[${program_entry};${installed_files}]==])
    include([==[${CMAKE_SOURCE_DIR}/cmake/install_check.cmake]==])" ${options})
endforeach()

install(TARGETS tesseda RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripping install (the package's) also drops the sections no one runs.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tesseda\")
  endif()")
foreach(entry IN LISTS installed_files)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 component)
  list(GET fields 1 file)
  list(GET fields 2 folder)
  list(GET fields 3 name)
  tesseda_component_options(${component} options)
  install(FILES ${file} DESTINATION ${folder} RENAME ${name} ${options})
endforeach()

# `cpack -G DEB` in the build folder packs the same files under /usr, and the
# changelog with them.
set(CPACK_PACKAGE_NAME tesseda)
set(CPACK_PACKAGE_VENDOR "Tesseda")
set(CPACK_PACKAGE_CONTACT "${TESSEDA_PACKAGE_CONTACT}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_project.cmake)
# The modes of the package's folders, and of the members of its archive, fixed
# whatever the packager's umask.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/staged_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/member_modes.cmake)
set(CPACK_TESSEDA_CHANGELOG ${CMAKE_BINARY_DIR}/changelog)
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
