# Precompiled headers: the Qt and standard headers nearly every file includes are
# compiled once per build (two donor targets, cmake/pch/) and reused by every
# library and test program, instead of being parsed again for each of ~500 files.
# A donor for libraries (-fPIC) and one for test programs (-fPIE, Qt Test), since
# GCC only takes a precompiled header built with the same code-model flags.
option(PC_PCH "Precompile the common Qt and standard headers" ON)

if(PC_PCH)
  add_library(pc_pch_lib OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/donor.cpp)
  target_link_libraries(pc_pch_lib PRIVATE Qt5::Widgets Qt5::Network Qt5::DBus Qt5::Concurrent Threads::Threads)
  set_target_properties(pc_pch_lib PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  # libpulse's flags define _REENTRANT for everything above the platform layer.
  target_compile_definitions(pc_pch_lib PRIVATE _REENTRANT)
  target_precompile_headers(pc_pch_lib PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/pc_pch.h)

  add_executable(pc_pch_test ${CMAKE_SOURCE_DIR}/cmake/pch/donor_main.cpp)
  target_link_libraries(pc_pch_test PRIVATE Qt5::Test Qt5::Widgets Qt5::Network Qt5::DBus Qt5::Concurrent Threads::Threads)
  set_target_properties(pc_pch_test PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_compile_definitions(pc_pch_test PRIVATE _REENTRANT)
  target_precompile_headers(pc_pch_test PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/pc_pch_test.h)
endif()

# pc_use_pch(TARGET KIND): KIND is "lib" or "test". GCC takes a precompiled
# header only where every macro it was built with is defined the same way, so the
# user gets the donor's Qt modules and -pthread too (QT_*_LIB, _REENTRANT); nearly every
# target has them through pc_platform already.
function(pc_use_pch target kind)
  if(PC_PCH)
    target_link_libraries(${target} PRIVATE Qt5::Widgets Qt5::Network Qt5::DBus Qt5::Concurrent Threads::Threads)
    if(kind STREQUAL "test")
      target_link_libraries(${target} PRIVATE Qt5::Test)
    endif()
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    target_precompile_headers(${target} REUSE_FROM pc_pch_${kind})
  endif()
endfunction()
