# Read by cpack before it makes a package.
include(${CMAKE_CURRENT_LIST_DIR}/check_contact.cmake)

# Every time stamp in the package is SOURCE_DATE_EPOCH: the packager's, where the
# environment sets it, else the date of the changelog's latest entry, which each
# release updates. So one source gives the same bytes wherever it came from (a git
# checkout, a tarball) and whenever it is packed; never the time of the build.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  # The date as seconds since 1970, read by dpkg-dev, which the package's
  # dependencies need too (dpkg-shlibdeps).
  execute_process(COMMAND dpkg-parsechangelog -l "${CPACK_TESSEDA_CHANGELOG}" -STimestamp
    OUTPUT_VARIABLE epoch ERROR_VARIABLE why RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "The package's time stamps: SOURCE_DATE_EPOCH is not set, and the "
      "changelog's date is read by dpkg-parsechangelog (Debian's dpkg-dev): ${status}. "
      "Install dpkg-dev, or set SOURCE_DATE_EPOCH.")
  elseif(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "The package's time stamps: SOURCE_DATE_EPOCH is not set, and "
      "dpkg-parsechangelog finds no date in the form \"Tue, 22 Dec 2026 09:00:00 +0000\" "
      "on the signature line of the latest entry of ${CPACK_TESSEDA_CHANGELOG} "
      "(packaging/changelog.in). Set SOURCE_DATE_EPOCH, or date the entry.\n${why}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  message(STATUS "The package's time stamps: the changelog's date (SOURCE_DATE_EPOCH=${epoch})")
elseif(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", "
    "not a number of seconds since 1970-01-01 00:00:00 UTC.")
endif()
