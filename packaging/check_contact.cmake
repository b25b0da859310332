# A package goes out only under a
# maintainer who can be reached, never under an empty or made-up address.
set(contact "${CPACK_PACKAGE_CONTACT}")
set(placeholder_host
    "^(localhost|localdomain|example\\.(com|net|org)|.*\\.(example|invalid|test|local|localhost|localdomain))$")
if(NOT contact MATCHES "^[^<>@]*[^<>@ ] <([^<>@ ]+)@([^<>@ ]+\\.[^<>@ ]+)>$")
  set(problem "is not of the form \"Full Name <address@host.domain>\"")
elseif(CMAKE_MATCH_2 MATCHES "${placeholder_host}")
  set(problem "names a placeholder host (${CMAKE_MATCH_2})")
endif()
if(DEFINED problem)
  message(FATAL_ERROR "The package's maintainer contact \"${contact}\" ${problem}. "
    "Configure the build with -DTESSEDA_PACKAGE_CONTACT=\"Full Name <address@host.domain>\" "
    "before making a package.")
endif()
