# Turns client-qt-environment.txt into the header clientqtenvironment.h reads
# (<build>/generated/platform/qtenv/clientqtenvironment_list.h), and gives
# pc_client_qt_environment(TARGET), which links the before-main initializer into a
# program that does not call platform::applyClientQtEnvironment() itself.
set(_pc_qtenv_list ${CMAKE_CURRENT_LIST_DIR}/client-qt-environment.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pc_qtenv_list})
file(STRINGS ${_pc_qtenv_list} _pc_qtenv_lines)
set(_pc_qtenv_entries "")
foreach(_line IN LISTS _pc_qtenv_lines)
  if(_line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT _line MATCHES "^([A-Z_][A-Z0-9_]*)(\\?)?=([^\" \t\\\\]*)$")
    message(FATAL_ERROR "client-qt-environment.txt: not NAME=VALUE or NAME?=VALUE: ${_line}")
  endif()
  if(CMAKE_MATCH_2)
    set(_only true)
  else()
    set(_only false)
  endif()
  string(APPEND _pc_qtenv_entries "    {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_3}\", ${_only}}, \\\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/platform/qtenv/clientqtenvironment_list.h
  CONTENT "#pragma once\n// Generated from src/platform/qtenv/client-qt-environment.txt: edit that list.\n#define PC_CLIENT_QT_ENVIRONMENT_ENTRIES \\\n${_pc_qtenv_entries}\n"
  @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
# Compiled once; its object goes into each program that links it.
add_library(pc_qtenv_init OBJECT ${CMAKE_CURRENT_LIST_DIR}/clientqtenvironment_init.cpp)
target_include_directories(pc_qtenv_init PRIVATE ${CMAKE_SOURCE_DIR}/src)
set_target_properties(pc_qtenv_init PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

function(pc_client_qt_environment target)
  target_link_libraries(${target} PRIVATE pc_qtenv_init)
  # Programs that read the list themselves (the benchmark launcher) include its header.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()

# pc_client_qt_environment_in(DIR): the initializer in every executable made in DIR
# and the folders below it.
function(pc_client_qt_environment_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      pc_client_qt_environment(${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    pc_client_qt_environment_in(${d})
  endforeach()
endfunction()
