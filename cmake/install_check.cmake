# Run by the install before it copies the first file of a component: every file
# of the component must have been made, and every place it goes to must be
# writable. Otherwise the install stops here, having copied nothing, and says what
# is missing or what cannot be written, all at once.
# In: tesseda_component, tesseda_build_dir, and tesseda_installed, one
# "component|file|folder|name" entry a file (cmake/package.cmake).

set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
get_filename_component(prefix "${prefix}" ABSOLUTE)  # from the current folder

# The path that the copy of a file changes: the file where it is already there,
# else the nearest folder on its way that is; "" when that is not a folder.
function(changed_path destination out)
  set(path "${destination}")
  while(NOT EXISTS "${path}")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
  if(NOT path STREQUAL destination AND NOT IS_DIRECTORY "${path}")
    set(path "")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

set(not_built "")
set(not_writable "")
foreach(entry IN LISTS tesseda_installed)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 component)
  list(GET fields 1 file)
  list(GET fields 2 folder)
  list(GET fields 3 name)
  if(NOT component STREQUAL tesseda_component)
    continue()
  endif()
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    list(APPEND not_built "${file}")
  endif()
  set(destination "${prefix}/${folder}/${name}")
  changed_path("${destination}" path)
  if(path STREQUAL "" OR (path STREQUAL destination AND IS_DIRECTORY "${path}"))
    list(APPEND not_writable "${destination} (something else stands in its way)")
  else()
    # access(2), as the copy will meet it: a read-only file system refuses root too.
    execute_process(COMMAND test -w "${path}" RESULT_VARIABLE refused)
    if(refused)
      list(APPEND not_writable "${path}")
    endif()
  endif()
endforeach()

set(why "")
if(not_built)
  list(JOIN not_built "\n    " files)
  string(APPEND why "\n  The build has not made:\n    ${files}\n"
    "  Build the whole tree first: cmake --build \"${tesseda_build_dir}\"")
endif()
if(not_writable)
  list(REMOVE_DUPLICATES not_writable)
  list(JOIN not_writable "\n    " paths)
  string(APPEND why "\n  Cannot be written:\n    ${paths}\n"
    "  Install to a prefix that you can write to (--prefix DIR), or as its owner.")
endif()
if(why)
  message(FATAL_ERROR "Nothing was installed under ${prefix}.${why}")
endif()
