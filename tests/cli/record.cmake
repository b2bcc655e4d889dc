# travix --record: a session's USB transfers as a pcap file that tshark decodes (skipped
# without tshark).
add_test(NAME cli_record_tshark
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli/record_tshark.sh $<TARGET_FILE:travix_cli>
                 ${CMAKE_CURRENT_BINARY_DIR}/cli_record "${TRAVIX_CLI_LAUNCHER}")
set_tests_properties(cli_record_tshark PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME cli_record_unwritable
         COMMAND travix_cli --record /nonexistent-dir/x.pcap list --simulate 8040)
set_tests_properties(cli_record_unwritable PROPERTIES WILL_FAIL TRUE)
# travix --replay: the recording of a command, replayed, prints what the command printed.
add_test(NAME cli_replay_matches_recording
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli/replay.sh $<TARGET_FILE:travix_cli>
                 ${CMAKE_CURRENT_BINARY_DIR}/cli_replay "${TRAVIX_CLI_LAUNCHER}")
add_test(NAME cli_replay_missing_file COMMAND travix_cli --replay /nonexistent-dir/x.pcap list)
set_tests_properties(cli_replay_missing_file PROPERTIES WILL_FAIL TRUE)
