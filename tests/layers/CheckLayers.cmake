# Runs the layer check on a fixture tree and says whether it judged it right:
#   cmake -DCHECK=<LayerCheck.cmake> -DTREE=<folder> -DEXPECT=refused|accepted -P CheckLayers.cmake
# A refused tree holds only sources with one include the check must refuse: the check
# fails and names each of them. An accepted tree keeps the layers in every way the
# project writes includes: the check passes.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB_RECURSE sources RELATIVE "${TREE}" "${TREE}/*.h" "${TREE}/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "${TREE} holds no sources")
endif()
if(EXPECT STREQUAL "accepted")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The layer check refused ${TREE}, which keeps the layers:\n${output}")
  endif()
elseif(EXPECT STREQUAL "refused")
  if(result EQUAL 0)
    message(FATAL_ERROR "The layer check let ${TREE} through:\n${output}")
  endif()
  foreach(source IN LISTS sources)
    string(REPLACE "." "\\." pattern "${source}")
    if(NOT output MATCHES "\n +${pattern}: ")
      message(FATAL_ERROR "The layer check did not name ${source}:\n${output}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "EXPECT is refused or accepted, not \"${EXPECT}\"")
endif()
