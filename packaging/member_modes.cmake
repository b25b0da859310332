# Run by cpack once a package is made. A .deb is an ar archive of three members
# (debian-binary, control.tar.gz, data.tar.gz), and cpack gives each the mode of
# the file it packed, which follows the packager's umask; Debian's own tools
# write 0644. Each member's header (60 bytes of text) has its mode field, 8 bytes
# at 40, set so in place: a package is then the same bytes at any umask.
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/member_mode" "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "[.]deb$")
    continue()
  endif()
  file(SIZE "${package}" size)
  set(at 8)  # after "!<arch>\n"
  while(at LESS size)
    file(READ "${package}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT header MATCHES "`\n$" OR NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${at}")
    endif()
    math(EXPR mode_at "${at} + 40")
    execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
      INPUT_FILE "${CPACK_TOPLEVEL_DIRECTORY}/member_mode" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${package}: the mode of the ar member at byte ${at} could not be set")
    endif()
    # Each member's data is padded to an even length.
    math(EXPR at "${at} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
