# The usual hardening of a distributed program, on by default in the release
# builds: checked string and memory calls, stack canaries, stack-clash probes,
# control-flow protection where the target has it, a position-independent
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
  # Probes on every page of a large stack frame, so that a frame never steps over
  # the guard page; and, where the target has it, control-flow protection (x86:
  # branch targets marked for IBT, returns checked by the shadow stack; arm64:
  # pointer authentication and branch targets). Each only where the compiler takes
  # it without a word (clang only warns of an option for another target): an older
  # compiler or another target builds without.
  include(CheckCXXCompilerFlag)
  set(CMAKE_REQUIRED_FLAGS -Werror)
  foreach(flag -fstack-clash-protection -fcf-protection=full -mbranch-protection=standard)
    string(MAKE_C_IDENTIFIER "tesseda_cxx${flag}" accepted)
    check_cxx_compiler_flag(${flag} ${accepted})
    if(${accepted})
      add_compile_options("$<${release_configs}:${flag}>")
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # The libraries are so built position-independent, yet only ever linked into
  # programs, where nothing replaces their functions at run time: calls between
  # them may be inlined as within a program's own code.
  check_cxx_compiler_flag(-fno-semantic-interposition tesseda_cxx_no_interposition)
  if(tesseda_cxx_no_interposition)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-semantic-interposition>)
  endif()
endif()
