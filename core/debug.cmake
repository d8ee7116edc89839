# The local debug server: read-only diagnostics over HTTP on the loopback address.
target_sources(corvane_core_objects PRIVATE
  src/debug/debug_methods.cpp
  src/debug/debug_server.cpp)
