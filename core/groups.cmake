# Groups and polls: the group state every member derives from the signed changes of its log, the
# relay's rows as their cache (links, join requests), the sealed messages with their epoch keys, the
# account's copy of its groups, and polls counted by every member from the log.
target_sources(corvane_core_objects PRIVATE
  src/groups/group_admission.cpp
  src/groups/group_chain.cpp
  src/groups/group_link_methods.cpp
  src/groups/group_log.cpp
  src/groups/group_message_reader.cpp
  src/groups/group_methods.cpp
  src/groups/group_poll_hooks.cpp
  src/groups/group_read_again.cpp
  src/groups/group_read_methods.cpp
  src/groups/group_rules.cpp
  src/groups/group_schema.cpp
  src/groups/group_state.cpp
  src/groups/group_store.cpp
  src/groups/group_sync.cpp
  src/groups/group_system.cpp
  src/polls/poll_copies.cpp
  src/polls/poll_ledger.cpp
  src/polls/poll_ring.cpp
  src/polls/poll_methods.cpp
  src/polls/poll_rules.cpp)
