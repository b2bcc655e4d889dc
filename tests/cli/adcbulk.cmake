# travix adc acquire: a bulk acquisition from a simulated device into a file.
add_test(NAME cli_adc_acquire_simulated
         COMMAND travix_cli adc acquire 0 --bytes 100000 --out ${CMAKE_CURRENT_BINARY_DIR}/cli_adc_acquire.bin
                 --simulate 8040)
set_tests_properties(cli_adc_acquire_simulated PROPERTIES
  PASS_REGULAR_EXPRESSION "acquired 100000 bytes into .*cli_adc_acquire.bin")
add_test(NAME cli_adc_acquire_odd_count COMMAND travix_cli adc acquire 0 --bytes 7 --out /dev/null --simulate 8040)
set_tests_properties(cli_adc_acquire_odd_count PROPERTIES WILL_FAIL TRUE)
add_test(NAME cli_adc_acquire_needs_out COMMAND travix_cli adc acquire 0 --bytes 8 --simulate 8040)
set_tests_properties(cli_adc_acquire_needs_out PROPERTIES WILL_FAIL TRUE)
