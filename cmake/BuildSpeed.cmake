# What keeps the build affordable on a small machine: unity batches, a compiler cache when one is
# installed, a fast linker, and lean debug information in the sanitised build.

# ccache, with the paths it hashes made relative to the source tree, so that a fresh build folder of
# the same checkout (`make smoke` after `make run`, a dev tree after a clean) compiles nothing it has
# compiled before. The cache lives in the user's cache folder, ccache's own default.
option(CORVANE_CCACHE "Compile through ccache when it is installed" ON)
find_program(CORVANE_CCACHE_PROGRAM ccache)
if(CORVANE_CCACHE AND CORVANE_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_corvane_launcher ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_MAXSIZE=20G
      ${CORVANE_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_corvane_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_corvane_launcher})
endif()

# mold, else lld: the sanitised test programs are large, and the default linker spends most of an
# incremental rebuild relinking them.
option(CORVANE_FAST_LINKER "Link with mold or lld when installed" ON)
if(CORVANE_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(_linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${_linker}" CORVANE_HAS_LD_${_linker})
    if(CORVANE_HAS_LD_${_linker})
      add_link_options(-fuse-ld=${_linker})
      break()
    endif()
  endforeach()
endif()

# Line tables are all a sanitiser's stack trace and a debugger's backtrace need; full variable
# information doubles the objects and the link time.
if(CORVANE_SANITIZE)
  string(REPLACE "-g" "-g1" CMAKE_C_FLAGS_DEBUG "${CMAKE_C_FLAGS_DEBUG}")
  string(REPLACE "-g" "-g1" CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
endif()

# Unity builds: each target compiles its sources in batches, one compiler process per batch. Most of
# a file's compile time here is spent parsing Qt and the standard library again; a batch parses them
# once. Files that cannot share a batch opt out with SKIP_UNITY_BUILD_INCLUSION.
option(CORVANE_UNITY "Compile each target's sources in batches" ON)
set(CORVANE_UNITY_BATCH 8 CACHE STRING "How many sources one unity batch holds")
if(CORVANE_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${CORVANE_UNITY_BATCH})
  # In a batch every source but the batch file counts as a header to GCC, so a coroutine frame that
  # holds a type from a source's anonymous namespace draws this warning, meant for real headers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# Sources that cannot share a unity batch, as target:path pairs (a name that two sources of one target
# both define in their anonymous namespaces, say). Call once at the end of the top-level file.
set(CORVANE_UNITY_OPT_OUT
  corvane_platform:src/platform/platform_services.cpp
  corvane_ui:src/ui/top_capsule.cpp
  corvane_widgets:src/widgets/home_destinations.cpp
  corvane_widgets_media:src/widgets/media/asset_video_widget.cpp
  corvane_widgets_media:src/widgets/media/asset_voice_widget.cpp
  corvane_pages_chat:src/pages/chat/private_chat_page.cpp
  corvane_pages_security:src/pages/security/pin_biometric_page.cpp
  corvane_core_objects:core/src/crypto/content_seal.cpp
  corvane_core_objects:core/src/polls/poll_rules.cpp
  test_contacts_pages:tests/ui/contacts/contacts_fake_core.cpp
  contacts_gallery:tests/ui/contacts/contacts_fake_core.cpp
  test_ui_dialog_focus:tests/ui/contacts/contacts_fake_core.cpp)

function(corvane_apply_unity_opt_outs)
  if(NOT CORVANE_UNITY)
    return()
  endif()
  foreach(pair ${CORVANE_UNITY_OPT_OUT})
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 target)
    list(GET parts 1 path)
    if(TARGET ${target})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${path} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Precompiled headers in the sanitised tree, where Clang compiles: one for the client's Qt libraries
# and one each for the two families of test programs. Each test batch spent over a third of its time
# parsing GoogleTest and Qt again. Off in the shipped build, which compiles a few large batches.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CORVANE_SANITIZE)
  set(_corvane_pch_default ON)
else()
  set(_corvane_pch_default OFF)
endif()
option(CORVANE_CLIENT_PCH "Compile the client's Qt libraries with one shared precompiled header" ${_corvane_pch_default})
option(CORVANE_TEST_PCH "Compile the test programs with shared precompiled headers" ${_corvane_pch_default})

# The client libraries that take the shared header: every one built on Qt Widgets, except the audio
# and video engines, whose GStreamer flags (-pthread) the header was not built with.
set(CORVANE_CLIENT_PCH_TARGETS
  corvane_client corvane_common corvane_platform corvane_libso corvane_theme corvane_ui corvane_util
  corvane_services corvane_calls corvane_widgets corvane_widgets_contacts corvane_widgets_media
  corvane_widgets_polls corvane_pages_calls corvane_pages_chat corvane_pages_chat_bubble corvane_pages_contacts
  corvane_pages_groups corvane_pages_media corvane_pages_polls corvane_pages_security corvane_pages_settings
  corvane_pages_shell)

# Skips the moc batch of a test or program: most have nothing for moc, and an empty batch pays more to
# load the header than it saves.
function(corvane_pch_skip_moc target)
  get_target_property(dir ${target} BINARY_DIR)
  set_source_files_properties(${dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(corvane_apply_client_pch)
  if(NOT TARGET corvane_client_pch)
    return()
  endif()
  foreach(target ${CORVANE_CLIENT_PCH_TARGETS})
    if(TARGET ${target})
      # A library's moc batch includes its headers, and with them most of Qt: it takes the header too.
      target_precompile_headers(${target} REUSE_FROM corvane_client_pch)
    endif()
  endforeach()
endfunction()
