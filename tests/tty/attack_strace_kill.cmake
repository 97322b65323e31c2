# vlmtool killed by strace at chosen calls of the system calls of one
# change (attack_strace_kill.py): a price guide imported with --date over a
# history of 330,000 entries, dated after it and inside it; undelete of a
# set and of a card; trash --empty, whole and of the older deletions; a
# checklist with details imported into an empty folder and into fourteen
# sets, and each of those killed after its commit and then killed again
# in the export that takes the folder (_retake). Each case in groups of its
# kill points, so that a test takes some seconds.
foreach(spec guide:8 guide_inside:8 undelete_set:2 undelete_card:2 empty:1 empty_older:1
             import_new:3 import_there:8 import_new_retake:2 import_there_retake:5)
  string(REPLACE ":" ";" spec ${spec})
  list(GET spec 0 c)
  list(GET spec 1 n)
  foreach(g RANGE 1 ${n})
    add_test(NAME attack_strace_kill_${c}_${g}
             COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/attack_strace_kill.py ${c} $<TARGET_FILE:vlmtool> ${g}/${n})
    set_tests_properties(attack_strace_kill_${c}_${g} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  endforeach()
endforeach()
