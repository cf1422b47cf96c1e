# Checks that every #include "…" of src/ goes to the including file's own layer or one below it,
# and that inside the client layer render never includes ui or screens, and ui never screens or view.
# Run by CTest as the test "layering":
#   cmake -DSOURCE_DIR=<src> -DALLOWED=<allow-list file> -P CheckLayering.cmake
# The allow-list holds lines "<file> -> <included header>" for includes that still go up; it may
# only shrink, and today it is empty.

cmake_minimum_required(VERSION 3.25)

set(layer_foundation 1)
set(layer_storage 2)
foreach(folder world blocks items machines entities worldgen)
  set(layer_${folder} 3)
endforeach()
foreach(folder render sprites audio ui view screens controllers net)
  set(layer_${folder} 4)
endforeach()
set(layer_app 5)
# Inside the client layer: the UI toolkit draws through the rendering core, and screens and the
# in-game view are built from widgets; neither the toolkit nor the rendering core may reach up into
# what uses it.
set(forbidden_render ui screens)
set(forbidden_ui screens view)

set(allowed "")
if(EXISTS "${ALLOWED}")
  file(STRINGS "${ALLOWED}" allowed REGEX "->")
endif()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(violations "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" own_folder "${source}")
  if(NOT DEFINED layer_${own_folder})
    list(APPEND violations "${source}: the folder ${own_folder} has no layer")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" folder "${header}")
    if(NOT header MATCHES "/" OR NOT DEFINED layer_${folder})
      continue()
    endif()
    set(reason "")
    if(layer_${folder} GREATER layer_${own_folder})
      set(reason "layer ${layer_${own_folder}} includes layer ${layer_${folder}}")
    elseif(DEFINED forbidden_${own_folder} AND folder IN_LIST forbidden_${own_folder})
      set(reason "${own_folder} is below ${folder}")
    endif()
    if(reason)
      set(entry "${source} -> ${header}")
      if(NOT entry IN_LIST allowed)
        list(APPEND violations "${entry} (${reason})")
      endif()
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes that go up a layer:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources checked; no include goes up a layer.")
