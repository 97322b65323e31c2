# A collection handed over by someone else, through the real programs:
# vlm.prn linked to a file outside, names holding line feeds and escapes
# printed, file names with escape sequences and markup in Index Disk, vlm's
# notices and check, a card data file out of key order under both imports
# and vlm, prices that are not numbers, a 100 GB sparse history and three
# 255 MiB card files given to check, value --svg on a link, and a card data
# file that is a link. Every file outside the collection is checked byte
# for byte afterwards.
foreach(c printer_link index_disk_names out_of_order nan_prices sparse_check svg_link linked_record_file)
  add_test(NAME hostile_${c} COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/hostile_folder.py ${c} $<TARGET_FILE:vlm> $<TARGET_FILE:vlmtool>)
  set_tests_properties(hostile_${c} PROPERTIES TIMEOUT 120)
endforeach()
