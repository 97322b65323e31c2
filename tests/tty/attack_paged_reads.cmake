# The store's paged reads attacked from outside (attack_paged_reads.py):
# files grown to 300 MiB by another process while read, crafted record
# counts of the history, planted logs and links beside the files.
foreach(c grown_while_read crafted_count planted_log)
  add_test(NAME attack_paged_${c}
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/attack_paged_reads.py ${c} $<TARGET_FILE:vlmtool>)
  set_tests_properties(attack_paged_${c} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
# One failed read (EIO) of a file, a file cut short by another process
# while read, and the history grown or replaced by another process while
# import-prices runs: each command gives the answer of a run left alone or
# fails saying why, and nothing is committed on the strength of a short
# read or into a file no longer in its place.
foreach(c read_error_value read_error_history read_error_movers read_error_export read_error_check
          read_error_import_prices read_error_trash_list read_error_undelete read_error_trash_empty
          shrunk_while_read grown_while_import replaced_while_import)
  add_test(NAME attack_paged_${c}
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/attack_paged_reads.py ${c} $<TARGET_FILE:vlmtool>)
  set_tests_properties(attack_paged_${c} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
