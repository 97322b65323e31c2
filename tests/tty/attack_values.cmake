# Values attacked from outside through the real vlm and vlmtool
# (attack_values.sh), each attack a test of its own.
foreach(entry prices rows typing imports roundtrip csv details kill)
  add_test(NAME attack_values_${entry}
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/attack_values.sh ${entry} $<TARGET_FILE:vlm> $<TARGET_FILE:vlmtool>)
  set_tests_properties(attack_values_${entry} PROPERTIES TIMEOUT 300)
endforeach()
