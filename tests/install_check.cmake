cmake_minimum_required(VERSION 3.25)
# Installs the build into a scratch prefix and checks that a desktop finds the
# program, its entry and its icon there.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE result
                OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(path bin/zarncpu share/applications/zarncpu.desktop share/icons/hicolor/32x32/apps/zarncpu.png)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(STRINGS "${PREFIX}/share/applications/zarncpu.desktop" entry)
if(NOT "Exec=zarncpu" IN_LIST entry OR NOT "Icon=zarncpu" IN_LIST entry)
  message(FATAL_ERROR "the desktop entry does not start zarncpu with its icon")
endif()
file(REMOVE_RECURSE "${PREFIX}")
