# travix panel: the HTTP API against simulated devices (the browser test is .ci/panel.sh).
add_test(NAME cli_panel_api
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/panel/panel_api.py $<TARGET_FILE:travix_cli>)
set_tests_properties(cli_panel_api PROPERTIES TIMEOUT 120)
travix_cli_case(cli_panel_bad_port ARGS panel --port 70000 EXIT 2 ONE_LINE_ERROR STDERR "--port")
travix_cli_case(cli_panel_cannot_listen ARGS panel --listen 10.255.255.1 --port 9 EXIT 1 STDERR "cannot listen on 10.255.255.1 port 9")
# Connections that hold on or send too much, against the page's answers (bounded waits only).
add_test(NAME cli_panel_limits
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/panel/panel_limits.py $<TARGET_FILE:travix_cli>)
set_tests_properties(cli_panel_limits PROPERTIES TIMEOUT 180)
