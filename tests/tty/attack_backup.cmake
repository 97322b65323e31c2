# backup, restore, needed and the completion script attacked from outside
# through the real binaries (attack_backup.sh): SIGKILL at every call of
# the system calls a backup and a restore make, hostile archives and every
# truncation of one, hostile targets, a full disk, a stopped program's
# leftovers, --wait values, a running Velmora in tmux, hostile collections
# for needed, hostile names for the completion script.
foreach(c kill_backup kill_restore hostile_archives truncated_archive backup_targets restore_targets small_disk
          leftovers wait_values running_vlm needed_hostile completion)
  add_test(NAME attack_backup_${c}
           COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/attack_backup.sh ${c} $<TARGET_FILE:vlmtool> $<TARGET_FILE:vlm>)
  set_tests_properties(attack_backup_${c} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
# Hundreds of runs each, several times slower under ASan on a small machine.
set_tests_properties(attack_backup_kill_backup attack_backup_kill_restore PROPERTIES TIMEOUT 900)
