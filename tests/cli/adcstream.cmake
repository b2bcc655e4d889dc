# travix adc stream: a simulated device streams for a moment, the progress line counts its samples.
add_test(NAME cli_stream_simulated
         COMMAND travix_cli adc stream --seconds 0.3 --out ${CMAKE_CURRENT_BINARY_DIR}/cli_stream.csv --simulate 8040)
set_tests_properties(cli_stream_simulated PROPERTIES PASS_REGULAR_EXPRESSION "samples [1-9][0-9]*  [0-9.]+ MB/s  pool [0-9]+  overruns 0\n")
add_test(NAME cli_stream_clocked_simulated COMMAND travix_cli adc stream 0 --rate 2000 --seconds 0.3 --simulate 8040:cyusb)
set_tests_properties(cli_stream_clocked_simulated PROPERTIES PASS_REGULAR_EXPRESSION "clocked at 2000 scans per second")
add_test(NAME cli_stream_rejects_zero_rate COMMAND travix_cli adc stream --rate 0 --simulate 8040)
set_tests_properties(cli_stream_rejects_zero_rate PROPERTIES WILL_FAIL TRUE)
add_test(NAME cli_stream_needs_an_adc COMMAND travix_cli adc stream --seconds 0.1 --simulate 8001)
set_tests_properties(cli_stream_needs_an_adc PROPERTIES WILL_FAIL TRUE)
# A slow clocked stream ends at its time even though a 512-byte buffer would take 128 s to fill.
add_test(NAME cli_stream_slow_ends_promptly
         COMMAND travix_cli adc stream 0 --rate 2 --buffer 512 --seconds 1 --simulate 8140)
set_tests_properties(cli_stream_slow_ends_promptly PROPERTIES TIMEOUT 20
                     PASS_REGULAR_EXPRESSION "clocked at 2 scans per second")
