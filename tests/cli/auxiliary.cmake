# travix firmware, reset and defaults on simulated devices.
add_test(NAME cli_firmware_load_simulated
         COMMAND travix_cli firmware load "8040=${CMAKE_CURRENT_LIST_DIR}/../auxiliary/data/tiny.hex"
                 --simulate 40:loader,41:loader)
set_tests_properties(cli_firmware_load_simulated PROPERTIES PASS_REGULAR_EXPRESSION
  "PID 0040  loaded \\(1 records, 3 bytes\\)  [^\n]*pid_0040[^\n]*\nPID 0041  skipped: no image for this product[^\n]*\n1 device loaded\n")
add_test(NAME cli_firmware_load_without_image COMMAND travix_cli firmware load "8040=missing.hex" --simulate 40:loader)
set_tests_properties(cli_firmware_load_without_image PROPERTIES WILL_FAIL TRUE)
add_test(NAME cli_reset_simulated COMMAND travix_cli reset 0 --simulate 8001)
set_tests_properties(cli_reset_simulated PROPERTIES PASS_REGULAR_EXPRESSION "processor reset\n")
add_test(NAME cli_defaults_set_simulated COMMAND travix_cli defaults set only 0A0B0C --simulate 8001:cyusb)
set_tests_properties(cli_defaults_set_simulated PROPERTIES PASS_REGULAR_EXPRESSION "wrote 3 bytes of defaults\n")
add_test(NAME cli_defaults_get_simulated COMMAND travix_cli defaults get 0 16 --simulate 8001)
set_tests_properties(cli_defaults_get_simulated PROPERTIES PASS_REGULAR_EXPRESSION "^0 bytes\n$")
add_test(NAME cli_defaults_get_too_long COMMAND travix_cli defaults get 0 1025 --simulate 8001)
set_tests_properties(cli_defaults_get_too_long PROPERTIES WILL_FAIL TRUE)
add_test(NAME cli_defaults_save_simulated COMMAND travix_cli defaults save 0 --simulate 8001)
set_tests_properties(cli_defaults_save_simulated PROPERTIES PASS_REGULAR_EXPRESSION "state saved as power-on defaults\n")
