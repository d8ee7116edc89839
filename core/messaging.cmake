# Messaging, files and media: messages and conversations, sealed envelopes, the encrypted file store,
# burn-after-reading, link previews and the voice pitch shift.
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

target_sources(corvane_core_objects PRIVATE
  src/blob_store.cpp
  src/burn_timer.cpp
  src/content_seal.cpp
  src/http_fetch.cpp
  src/local_files.cpp
  src/media_methods.cpp
  src/message_store.cpp
  src/messaging_methods.cpp
  src/messenger.cpp
  src/messenger_ops.cpp
  src/messenger_receive.cpp
  src/messenger_send.cpp
  src/pitch_shift.cpp)
target_link_libraries(corvane_core_objects PUBLIC PkgConfig::SOUNDTOUCH PkgConfig::CURL)
