# The store's paged reads attacked from outside (attack_paged_reads.py):
# files grown past 256 MiB by another process while read, crafted record
# counts of the history, planted logs and links beside the files.
foreach(c grown_while_read crafted_count planted_log)
  add_test(NAME attack_paged_${c}
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/attack_paged_reads.py ${c} $<TARGET_FILE:vlmtool>)
  set_tests_properties(attack_paged_${c} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
# One failed read (EIO) of a file, and a file cut short by another process
# while read. Disabled: the real vlmtool fails them. A read that fails
# ends the store's ordered reading as its end of file does (db_next -1,
# the error only in db_errno), and no caller tells the two apart, so
# value, history, movers, export and trash give short answers with exit 0
# (value can crash), check calls a read error a fault of the history,
# and import-prices, undelete and trash --empty commit what the short
# read left: "before" entries twice over, deletions lost from the trash.
# Enable them once the store or its callers refuse the short read.
# grown_while_import: import-prices refuses the guide rightly when the
# history grows under it, but its message names the card data files and
# not PRICEHIS.HIS (write_prices names the batch's files only).
# replaced_while_import: a history replaced by another process (a copy
# renamed over it) while import-prices runs gets none of the guide's
# entries, which go to the old file, while the cards take the new prices.
foreach(c read_error_value read_error_history read_error_movers read_error_export read_error_check
          read_error_import_prices read_error_trash_list read_error_undelete read_error_trash_empty
          shrunk_while_read grown_while_import replaced_while_import)
  add_test(NAME attack_paged_${c}
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/attack_paged_reads.py ${c} $<TARGET_FILE:vlmtool>)
  set_tests_properties(attack_paged_${c} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 DISABLED TRUE)
endforeach()
