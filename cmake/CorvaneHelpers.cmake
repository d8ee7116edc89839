option(CORVANE_TEST_FORK_SERVER "Run each test case as a fork of a started copy of its program" ON)

# corvane_test_runs_forked(<target>): CTest runs the target's cases through fork_launcher. Call before
# gtest_discover_tests, which reads the launcher from the target.
function(corvane_test_runs_forked name)
  if(CORVANE_TEST_FORK_SERVER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR $<TARGET_FILE:fork_launcher>)
    add_dependencies(${name} fork_launcher)
  endif()
endfunction()

# corvane_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable sharing the QApplication main; every case is registered with CTest.
function(corvane_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE corvane_test_main ${ARG_LIBS})
  # With the client's libraries linked in, the audio and video module takes the client code it builds
  # on from the test program, as it does from the client.
  if(CORVANE_CLIENT_LIB_KIND STREQUAL "STATIC")
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  # Fixtures are found through the source folder; a compile definition survives where a second
  # environment entry would be split apart by test discovery.
  target_compile_definitions(${name} PRIVATE CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(TARGET corvane_test_pch)
    target_precompile_headers(${name} REUSE_FROM corvane_test_pch)
    corvane_pch_skip_moc(${name})
  endif()
  corvane_test_runs_forked(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# Adds every direct subfolder of the current source folder that has a CMakeLists.txt, so a new test
# folder joins the build without editing a shared list.
function(corvane_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# corvane_targets_under(<variable> <folder>): every target defined in <folder> or a folder below it,
# in the order the build added them; none when the build did not add that folder. Call once every
# target exists (at the end of the top-level file).
function(corvane_targets_under variable folder)
  set(found "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${children})
    string(FIND "${dir}/" "${folder}/" at)
    if(at EQUAL 0)
      get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      list(APPEND found ${targets})
    endif()
  endwhile()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# The benchmarks and the galleries are programs a developer runs and looks at, not tests: in the
# sanitised tree their own sources compile without instrumentation, which roughly halves what they
# cost to build, while the client and core they link keep every check. They are timed in the release
# build anyway. Call once at the end of the top-level file, when every target exists.
# The uninstrumented programs built on the client's widgets share one precompiled header of their own
# (the client libraries' header, made with their flags); -pthread, which the call engine's programs
# take, is given to all of them so that one header fits.
function(corvane_program_uses_pch target)
  if(NOT TARGET corvane_program_pch)
    return()
  endif()
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT libs MATCHES "corvane_client|Qt6::Widgets|corvane_pages_|corvane_widgets|corvane_ui")
    return()
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM corvane_program_pch)
  corvane_pch_skip_moc(${target})
endfunction()

function(corvane_leave_programs_uninstrumented)
  if(NOT CORVANE_SANITIZE)
    return()
  endif()
  corvane_targets_under(targets ${PROJECT_SOURCE_DIR})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/bench/" in_bench)
    if(type STREQUAL "EXECUTABLE" AND (in_bench EQUAL 0 OR target MATCHES "_gallery$"))
      # Links still take the sanitiser runtimes the linked libraries need.
      target_compile_options(${target} PRIVATE -fno-sanitize=all)
      corvane_program_uses_pch(${target})
    endif()
  endforeach()
endfunction()

# corvane_program_carries_av_client(<target>): with static client libraries, a program other than the
# client holds only the client code it uses itself, so the audio and video module, which takes the
# client code it builds on from the program that loads it, cannot be bound there ("undefined symbol:
# _ZTV11AudioPlayer") and the program runs without audio or video. This exports the program's symbols
# and links the libraries the module takes from whole, so that it loads the module as the client does.
function(corvane_program_carries_av_client target)
  if(NOT CORVANE_CLIENT_LIB_KIND STREQUAL "STATIC")
    return()
  endif()
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE ${CORVANE_AV_CLIENT_LIBS})
  set(archives "")
  foreach(lib ${CORVANE_AV_CLIENT_LIBS})
    list(APPEND archives "$<TARGET_FILE:${lib}>")
  endforeach()
  list(JOIN archives " " archives)
  target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive ${archives} -Wl,--no-whole-archive")
endfunction()

# Every benchmark built on the client's libraries carries the module's client code in a shipped build:
# a measurement there runs what users run, audio and video included. Their check is the test
# av_module_binds_in_benchmarks. Call once at the end of the top-level file, when every target exists.
function(corvane_benchmarks_carry_av_client)
  if(NOT CORVANE_CLIENT_LIB_KIND STREQUAL "STATIC" OR NOT TARGET corvane_av)
    return()
  endif()
  corvane_targets_under(targets ${PROJECT_SOURCE_DIR}/bench)
  set(programs "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND libs MATCHES "corvane_(client|pages_|widgets|ui|libso|services|platform)")
      corvane_program_carries_av_client(${target})
      list(APPEND programs "$<TARGET_FILE:${target}>")
    endif()
  endforeach()
  if(programs AND CORVANE_BUILD_TESTS)
    add_test(NAME av_module_binds_in_benchmarks
      COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_module_binds.sh $<TARGET_FILE:corvane_av> ${programs})
  endif()
endfunction()
