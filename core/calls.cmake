# Calls: the relay's rules for call signals, the envelopes that carry them and the call log entries.
target_sources(corvane_core_objects PRIVATE
  src/calls/call_log.cpp
  src/calls/call_methods.cpp
  src/calls/call_rules.cpp)
