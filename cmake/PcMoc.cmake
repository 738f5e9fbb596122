# A lighter moc for AUTOMOC. moc follows every #include it can find, to learn the
# macros, the QObject classes, the enums and the registered types the headers
# declare. AUTOMOC hands it every include folder of a target, the compiler's own
# among them, so for each file it read the standard library and every other outside
# library's headers too: about 2,500 headers for a test program, nearly all of
# AUTOMOC's time. Those headers declare nothing moc looks for (no QObject classes,
# no Qt enums or meta-types; the compiler's own macros reach moc through AUTOMOC's
# moc_predefs.h), so the moc the targets run (cmake/pc-moc.in) passes on only the
# project's own include folders (source and build trees) and Qt's: moc reads every
# project and Qt header it read before, and produces the same output.
# PC_LIGHT_MOC=OFF gives every target the plain moc again.
option(PC_LIGHT_MOC "Run moc with the project's and Qt's include folders only" ON)

function(pc_light_moc_setup)
  if(NOT PC_LIGHT_MOC OR NOT TARGET Qt5::moc)
    return()
  endif()
  get_target_property(real_moc Qt5::moc IMPORTED_LOCATION)
  set(keep "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
  foreach(t Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::DBus Qt5::Concurrent Qt5::Test)
    get_target_property(d ${t} INTERFACE_INCLUDE_DIRECTORIES)
    if(d)
      list(APPEND keep ${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES keep)
  set(PC_REAL_MOC ${real_moc})
  set(PC_MOC_KEEP "")
  foreach(k ${keep})
    # moc is given the folders in CMake's form: no doubled or trailing slashes.
    string(REGEX REPLACE "/+" "/" k "${k}")
    string(REGEX REPLACE "(.)/$" "\\1" k "${k}")
    string(APPEND PC_MOC_KEEP " \"${k}\"")
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/pc-moc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/pc-moc.in ${out}/pc-moc @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(PC_LIGHT_MOC_EXECUTABLE ${out}/pc-moc PARENT_SCOPE)
endfunction()

# pc_light_moc_in(DIR): every AUTOMOC target of DIR and the folders below it runs the
# lighter moc. Called once, at the end of the top CMakeLists.txt, so the targets any
# folder adds get it without a line of their own.
function(pc_light_moc_in dir)
  if(NOT PC_LIGHT_MOC_EXECUTABLE)
    return()
  endif()
  pc_targets_in(${dir} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      get_target_property(automoc ${t} AUTOMOC)
      if(automoc)
        set_target_properties(${t} PROPERTIES AUTOMOC_EXECUTABLE ${PC_LIGHT_MOC_EXECUTABLE})
      endif()
    endif()
  endforeach()
endfunction()
