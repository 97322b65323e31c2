# Hostile collections around the store through the real vlmtool: a linked
# card data file, crafted logs naming a link, ".." or another file.
foreach(c linked_card_file log_names_link log_removes_dotdot log_removes_other)
  add_test(NAME store_hostile_${c} COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/store_hostile.sh ${c} $<TARGET_FILE:vlmtool>)
  set_tests_properties(store_hostile_${c} PROPERTIES TIMEOUT 60)
endforeach()
