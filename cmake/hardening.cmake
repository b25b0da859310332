# The usual hardening of a distributed program, on by default in the release
# builds: checked string and memory calls, stack canaries, a position-independent
# program, and a relocation table made read-only before the program's own code runs.
# A distribution that passes its own hardening flags can turn this off. The
# sanitizer and fuzz builds go without: checked calls would hide faults from the
# sanitizers' own checks.
option(TESSEDA_HARDENING "Build release configurations with hardening flags" ON)
if(TESSEDA_HARDENING AND NOT TESSEDA_SANITIZE AND NOT TESSEDA_FUZZ)
  set(release_configs "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  # Undefined first: a compiler that sets its own level would otherwise warn of
  # the redefinition.
  add_compile_options("$<${release_configs}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
                      "$<${release_configs}:-fstack-protector-strong>")
  add_link_options("$<${release_configs}:LINKER:-z,relro,-z,now>")
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # The libraries are so built position-independent, yet only ever linked into
  # programs, where nothing replaces their functions at run time: calls between
  # them may be inlined as within a program's own code.
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-fno-semantic-interposition tesseda_cxx_no_interposition)
  if(tesseda_cxx_no_interposition)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-semantic-interposition>)
  endif()
endif()
