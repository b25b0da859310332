# Read by cpack before it makes a package.
include(${CMAKE_CURRENT_LIST_DIR}/check_contact.cmake)

# Every time stamp in the package is SOURCE_DATE_EPOCH: the packager's, where the
# environment sets it, else the date of the changelog's latest entry, which each
# release updates. So one source gives the same bytes wherever it came from (a git
# checkout, a tarball) and whenever it is packed; never the time of the build.
include(${CMAKE_CURRENT_LIST_DIR}/changelog_date.cmake)
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  changelog_epoch("${CPACK_TESSEDA_CHANGELOG}" epoch)
  if(epoch STREQUAL "")
    message(FATAL_ERROR "The package's time stamps: SOURCE_DATE_EPOCH is not set, and "
      "${CPACK_TESSEDA_CHANGELOG} holds no date in the form \"Tue, 22 Dec 2026 09:00:00 +0000\" "
      "on the signature line of its latest entry (packaging/changelog.in). "
      "Set SOURCE_DATE_EPOCH, or date the entry.")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  message(STATUS "The package's time stamps: the changelog's date (SOURCE_DATE_EPOCH=${epoch})")
elseif(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", "
    "not a number of seconds since 1970-01-01 00:00:00 UTC.")
endif()
