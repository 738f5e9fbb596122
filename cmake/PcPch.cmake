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
  # The test programs' own options (PC_TEST_COMPILE_OPTIONS) reach their header
  # too: GCC refuses a precompiled header built with other sanitizer options.
  if(PC_TEST_COMPILE_OPTIONS)
    target_compile_options(pc_pch_test PRIVATE ${PC_TEST_COMPILE_OPTIONS})
  endif()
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
    pc_skip_empty_moc_pch(${target})
  endif()
endfunction()

# AUTOMOC gives every target a mocs_compilation.cpp; for a target whose headers
# declare no Qt meta-objects it holds nothing, yet with the precompiled header it
# would cost over a second to compile (the header is loaded for an empty file), and
# most test programs are such targets. Headers AUTOMOC reads are those in the
# sources and those beside a source file of the same base name.
function(pc_skip_empty_moc_pch target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(headers "")
  foreach(src ${srcs})
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${dir}/${src}")
    endif()
    if(src MATCHES "\\.(h|hpp)$")
      list(APPEND headers "${src}")
    elseif(src MATCHES "\\.(cpp|cc|cxx)$")
      get_filename_component(base "${src}" NAME_WE)
      get_filename_component(sdir "${src}" DIRECTORY)
      foreach(ext h hpp)
        if(EXISTS "${sdir}/${base}.${ext}")
          list(APPEND headers "${sdir}/${base}.${ext}")
        endif()
      endforeach()
    endif()
  endforeach()
  foreach(h ${headers})
    if(EXISTS "${h}")
      file(STRINGS "${h}" meta REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
      if(meta)
        return()
      endif()
    endif()
  endforeach()
  get_target_property(bindir ${target} BINARY_DIR)
  set_source_files_properties("${bindir}/${target}_autogen/mocs_compilation.cpp"
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
