# Messaging, files and media: messages and conversations, sealed envelopes, the encrypted file store,
# burn-after-reading, link previews and the voice pitch shift.
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

target_sources(corvane_core_objects PRIVATE
  src/relay/blob_store.cpp
  src/messaging/burn_timer.cpp
  src/crypto/content_seal.cpp
  src/messaging/conversation_notes.cpp
  src/messaging/group_hooks.cpp
  src/messaging/http_fetch.cpp
  src/messaging/local_files.cpp
  src/media/media_methods.cpp
  src/messaging/message_store.cpp
  src/messaging/messaging_methods.cpp
  src/messaging/messenger.cpp
  src/messaging/messenger_ops.cpp
  src/messaging/messenger_receive.cpp
  src/messaging/received_text.cpp
  src/messaging/messenger_send.cpp
  src/media/pitch_shift.cpp)
target_link_libraries(corvane_core_objects PUBLIC PkgConfig::SOUNDTOUCH ${CMAKE_DL_LIBS})
# libcurl is opened by the first fetch (messaging/http_fetch.cpp): only its header is needed here.
target_include_directories(corvane_core_objects PRIVATE $<TARGET_PROPERTY:PkgConfig::CURL,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(corvane_core_objects PRIVATE $<TARGET_PROPERTY:PkgConfig::CURL,INTERFACE_COMPILE_OPTIONS>)
