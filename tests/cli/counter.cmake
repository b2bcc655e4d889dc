# travix ctr: the 8254 counters of simulated devices.
add_test(NAME cli_ctr_freq COMMAND travix_cli ctr freq 0 1000 --simulate 8020)
set_tests_properties(cli_ctr_freq PROPERTIES PASS_REGULAR_EXPRESSION "^1000 Hz on counter 2 of block 0\n")
# Below the slowest pair of counts the frequency printed is the one the counts make.
add_test(NAME cli_ctr_freq_slowest COMMAND travix_cli ctr freq 0 0.001 1 --simulate 8020:cyusb)
set_tests_properties(cli_ctr_freq_slowest PROPERTIES PASS_REGULAR_EXPRESSION "^0.00232837749 Hz on counter 2 of block 1\n")
add_test(NAME cli_ctr_read_all COMMAND travix_cli ctr read 0 --simulate 8006)
set_tests_properties(cli_ctr_read_all PROPERTIES
  PASS_REGULAR_EXPRESSION "counter  0 \\(block 0, counter 0\\): 0\n.*counter  5 \\(block 1, counter 2\\): 0\n$")
add_test(NAME cli_ctr_read_one COMMAND travix_cli ctr read 0 1 2 --simulate 8006)
set_tests_properties(cli_ctr_read_one PROPERTIES PASS_REGULAR_EXPRESSION "^count 0, status 0x40: mode 0, output low")
add_test(NAME cli_ctr_mode COMMAND travix_cli ctr mode 0 0 2 3 --simulate 8001)
set_tests_properties(cli_ctr_mode PROPERTIES PASS_REGULAR_EXPRESSION "^block 0, counter 2: mode 3\n")
add_test(NAME cli_ctr_load COMMAND travix_cli ctr load 0 1 1 1000 2 --simulate 8001)
set_tests_properties(cli_ctr_load PROPERTIES PASS_REGULAR_EXPRESSION "^block 1, counter 1: count 1000\n")
add_test(NAME cli_ctr_mode_out_of_range COMMAND travix_cli ctr mode 0 0 2 6 --simulate 8001)
set_tests_properties(cli_ctr_mode_out_of_range PROPERTIES WILL_FAIL TRUE)
add_test(NAME cli_ctr_without_counters COMMAND travix_cli ctr read 0 --simulate 8002)
set_tests_properties(cli_ctr_without_counters PROPERTIES WILL_FAIL TRUE)
