# Helpers shared by every CMakeLists.txt of the project.

# Adds each immediate child folder of DIR that has a CMakeLists.txt.
function(pc_add_child_dirs dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# pc_targets_in(DIR VAR): every target made in DIR and the folders below it, into VAR.
function(pc_targets_in dir var)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    pc_targets_in(${d} below)
    list(APPEND found ${below})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# pc_library(NAME [LIBS ...]): a static library of every .cpp/.h/.ui/.qrc below
# the current folder (recursively). Include root is src/, so headers are
# included as "shell/logging/qslog.h". With PC_SHARED_LIBRARIES (the test command's
# sanitizer build) each is a shared library instead: every test program then links
# the client's code by reference, not a copy of the unity batches it needs.
function(pc_library name)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT cpp)
    # Nothing to compile yet: a header-only target keeps the dependency graph whole.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_LIBS})
    return()
  endif()
  if(PC_SHARED_LIBRARIES)
    # The FFmpeg functions the client calls are defined in src/av/medialibraries.cpp,
    # hidden, for the calls of the module they are linked into (the client does not
    # link FFmpeg). A shared library that calls FFmpeg itself gets its own copy.
    if(pc_av IN_LIST A_LIBS)
      set(_forwarders ${CMAKE_SOURCE_DIR}/src/av/medialibraries.cpp)
      list(APPEND srcs ${_forwarders})
      set_source_files_properties(${_forwarders} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    add_library(${name} SHARED ${srcs})
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  pc_batch_library(${name})
endfunction()

# pc_batch_library(TARGET): a library's sources compile in batches of eight (with
# PC_UNITY) on the libraries' precompiled header, so that header and the shared
# headers are read once per batch. Used by the client's libraries and by the
# tests' own (the simulator, the test LAN, the stand-ins), which are as large.
function(pc_batch_library name)
  if(PC_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # Files that cannot share a translation unit (same-named file-local helpers).
    file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity-skip.txt skip REGEX "^[^#]")
    foreach(f ${skip})
      if(EXISTS ${CMAKE_SOURCE_DIR}/${f})
        set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  pc_use_pch(${name} lib)
endfunction()

# pc_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [OWN_PULSE]): one Qt Test executable,
# registered with CTest. Label "netns" marks tests that build their own
# network namespaces; "display" tests need the Xvfb that scripts/test starts;
# "audio" tests need its PulseAudio daemon. WRAPPER: a command the test runs under
# (e.g. the script that starts a desktop for it).
# A "display" test without a WRAPPER runs on an X display of its own
# (scripts/own-display): the pointer, the keyboard focus, the global key grabs and
# the screen saver belong to the whole X server, so tests sharing one would disturb
# one another.
function(pc_test name)
  cmake_parse_arguments(A "OWN_PULSE" "TIMEOUT" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${A_LIBS})
  if(TARGET tsan_qt_locks)
    target_link_libraries(${name} PRIVATE tsan_qt_locks)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  pc_use_pch(${name} test)
  # The test programs' own code may be built with lighter optimisation than the
  # client's (PC_TEST_COMPILE_OPTIONS, e.g. -O1): the code under test keeps the
  # build's flags.
  if(PC_TEST_COMPILE_OPTIONS)
    target_compile_options(${name} PRIVATE ${PC_TEST_COMPILE_OPTIONS})
  endif()
  if(NOT A_WRAPPER AND "display" IN_LIST A_LABELS)
    set(A_WRAPPER bash ${CMAKE_SOURCE_DIR}/scripts/own-display)
  endif()
  # OWN_PULSE: the test gets a PulseAudio daemon of its own (scripts/own-pulse), for
  # tests that cast with sound, which moves a daemon's default sink while they run.
  if(A_OWN_PULSE)
    list(APPEND A_WRAPPER bash ${CMAKE_SOURCE_DIR}/scripts/own-pulse)
  endif()
  # PC_TEST_LAUNCHER: a command every test's command runs under, given the test's name
  # first (the test command's CPU accounting, scripts/test-cpu).
  set(_launch "")
  if(PC_TEST_LAUNCHER)
    set(_launch ${PC_TEST_LAUNCHER} ${name})
  endif()
  if(A_WRAPPER)
    add_test(NAME ${name} COMMAND ${_launch} ${A_WRAPPER} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${_launch} $<TARGET_FILE:${name}>)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # Instrumented builds (the sanitizer pass) run slower: their time-outs scale.
  if(PC_TEST_TIMEOUT_SCALE)
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${PC_TEST_TIMEOUT_SCALE}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# pc_test_fixture(NAME SOURCES ... [LIBS ...]): a fixture several test programs of a
# folder share (a stand-in peer, a recorder with its Qt meta-object), as a small
# library compiled once like test code, instead of being moc'd and compiled again
# for each program that lists its header.
function(pc_test_fixture name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC Qt5::Core ${A_LIBS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
    PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  if(PC_TEST_COMPILE_OPTIONS)
    target_compile_options(${name} PRIVATE ${PC_TEST_COMPILE_OPTIONS})
  endif()
endfunction()

# pc_bench(NAME SOURCES ... [LIBS ...]): a benchmark executable on Google Benchmark.
# Benchmarks are never registered as tests; run them by hand.
function(pc_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark QUIET)
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  if(benchmark_FOUND)
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${A_LIBS})
  else()
    target_link_libraries(${name} PRIVATE benchmark ${A_LIBS})
  endif()
endfunction()

# pc_art(TARGET tgt NAME name GENERATOR file.cpp ENTRIES "alias|file" ...):
# an area's own images, drawn at build time by a small QPainter program of its
# own (GENERATOR, built on tools/artgen/artkit.h) and embedded into TARGET as
# the resource NAME. Each entry maps a resource path (as the forms and style
# sheets name it, without the leading ":/") to the file the generator writes.
# The area registers the resource once with Q_INIT_RESOURCE(NAME).
function(pc_art)
  cmake_parse_arguments(A "" "TARGET;NAME;GENERATOR" "ENTRIES" ${ARGN})
  set(_gen ${A_NAME}_artgen)
  pc_art_generator(${_gen} ${A_GENERATOR})
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_art)
  set(_outputs "")
  set(_body "")
  foreach(e ${A_ENTRIES})
    string(REPLACE "|" ";" _pair "${e}")
    list(GET _pair 0 _alias)
    list(GET _pair 1 _file)
    list(APPEND _outputs ${_dir}/${_file})
    string(APPEND _body "    <file alias=\"${_alias}\">${A_NAME}_art/${_file}</file>\n")
  endforeach()
  list(REMOVE_DUPLICATES _outputs)
  add_custom_command(OUTPUT ${_outputs}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PC_ART_TOOL_${_gen}} ${_dir}
    DEPENDS ${PC_ART_DEP_${_gen}}
    COMMENT "Drawing the ${A_NAME} images")
  set(_qrc ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.qrc)
  file(GENERATE OUTPUT ${_qrc}
    CONTENT "<RCC>\n  <qresource prefix=\"/\">\n${_body}  </qresource>\n</RCC>\n")
  set(_cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_${A_NAME}.cpp)
  add_custom_command(OUTPUT ${_cpp}
    COMMAND Qt5::rcc -name ${A_NAME} -o ${_cpp} ${_qrc}
    DEPENDS ${_outputs} ${_qrc}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    COMMENT "Embedding ${A_NAME}")
  # rcc names its tables the same in every file: each stays its own unit.
  set_source_files_properties(${_cpp} PROPERTIES SKIP_AUTOGEN ON GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${A_TARGET} PRIVATE ${_cpp})
endfunction()

# pc_art_generator(NAME SOURCE): the program that draws an area's images. The
# pictures do not depend on how the client is built, so a second build of the
# same sources (the sanitizer pass) runs the first build's programs instead of
# building instrumented copies of its own: PC_HOST_TOOLS_DIR names that build.
# Sets PC_ART_TOOL_<NAME> (what a custom command runs) and PC_ART_DEP_<NAME> (what
# it depends on) in the caller.
function(pc_art_generator name source)
  set(_known ${PC_HOST_TOOLS_DIR}/host-tools/${name}.cmake)
  if(PC_HOST_TOOLS_DIR AND EXISTS ${_known})
    include(${_known})
    set(PC_ART_TOOL_${name} ${PC_HOST_TOOL} PARENT_SCOPE)
    set(PC_ART_DEP_${name} ${PC_HOST_TOOL} PARENT_SCOPE)
    return()
  endif()
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tools/artgen)
  target_link_libraries(${name} PRIVATE Qt5::Gui)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/host-tools/${name}.cmake
    CONTENT "set(PC_HOST_TOOL \"$<TARGET_FILE:${name}>\")\n")
  set(PC_ART_TOOL_${name} $<TARGET_FILE:${name}> PARENT_SCOPE)
  set(PC_ART_DEP_${name} ${name} PARENT_SCOPE)
endfunction()
