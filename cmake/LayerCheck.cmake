# Refuses an include that points up the layers of src/: each folder may include its own
# headers and those of the folders below it, never one above it or beside it. A project
# folder is included in one spelling only, in quotes from src/ ("link/HandheldLink.h"):
# an include through "../" or in angle brackets (<link/HandheldLink.h>) is refused
# wherever it points, so no spelling gets past the check. Run as
#   cmake -DSOURCE_DIR=<src> -DSTAMP=<file> -P LayerCheck.cmake
# at configure time and before every build of lmrk_core (a build step that depends on
# every source file), so a new upward include fails the build where it is written.
cmake_minimum_required(VERSION 3.25)
set(layers text settings store exchange_formats ports link exchanges reports analysis archive session drawing "window|cli")

function(layer_rank folder out)
  set(rank 0)
  foreach(layer IN LISTS layers)
    string(REPLACE "|" ";" same_rank "${layer}")
    if(folder IN_LIST same_rank)
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
# The project's folders: every layer, and every folder there is (one in no layer too).
string(REPLACE "|" ";" project_folders "${layers}")
file(GLOB children RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(child IN LISTS children)
  if(IS_DIRECTORY "${SOURCE_DIR}/${child}")
    list(APPEND project_folders ${child})
  endif()
endforeach()
list(REMOVE_DUPLICATES project_folders)
list(JOIN project_folders "|" project_folder_pattern)
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS "${SOURCE_DIR}/${source}" misspelt
       REGEX "^[ \t]*#[ \t]*include[ \t]*(\"([^\"]*/)?\\.\\.?/|<(${project_folder_pattern})/)")
  foreach(line IN LISTS misspelt)
    string(STRIP "${line}" line)
    string(APPEND faults "  ${source}: ${line} is not written from src/ in quotes (\"folder/Header.h\")\n")
  endforeach()
  if(NOT source MATCHES "^([a-z_]+)/")
    continue() # main.cpp and the like sit above every layer
  endif()
  set(folder ${CMAKE_MATCH_1})
  layer_rank(${folder} own)
  if(own EQUAL -1)
    string(APPEND faults "  ${source}: the folder ${folder} is in no layer (cmake/LayerCheck.cmake lists them)\n")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([a-z_]+)/" _ "${line}")
    set(target ${CMAKE_MATCH_1})
    if(target STREQUAL folder)
      continue()
    endif()
    layer_rank(${target} theirs)
    if(theirs EQUAL -1 OR theirs GREATER_EQUAL own)
      string(STRIP "${line}" line)
      string(APPEND faults "  ${source}: ${line} points up or across (${folder} may include only layers below it)\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the layers (${layers}):\n${faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
