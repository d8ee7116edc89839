# Backups: the recovery phrase on the device, encrypted account archives, restoring from them and the
# removal of all local data.
target_sources(corvane_core_objects PRIVATE
  src/backup/account_backup.cpp
  src/backup/archive_format.cpp
  src/backup/backup_methods.cpp
  src/backup/safe_removal.cpp)
