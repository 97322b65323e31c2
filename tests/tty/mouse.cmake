# The mouse in a real terminal: tmux's own mouse events handed on to vlm,
# and raw SGR and X10 reports, on every target and with VLM_MOUSE=0.
add_test(NAME tmux_mouse COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/mouse_test.sh $<TARGET_FILE:vlm> $<TARGET_FILE:vlmtool>)
set_tests_properties(tmux_mouse PROPERTIES TIMEOUT 180)
