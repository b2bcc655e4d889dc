# travix adc: scans, range bytes and calibration on simulated devices.
add_test(NAME cli_adc_scan_counts COMMAND travix_cli adc scan 0 --simulate 8040)
set_tests_properties(cli_adc_scan_counts PROPERTIES PASS_REGULAR_EXPRESSION "channel +counts\n0 +0\n")
add_test(NAME cli_adc_scan_volts_immediate COMMAND travix_cli adc scan only --volts --simulate 8036:cyusb)
set_tests_properties(cli_adc_scan_volts_immediate PROPERTIES
  PASS_REGULAR_EXPRESSION "channel +volts\n0 +0.000000\n1 +0.000000\n")
add_test(NAME cli_adc_range_set COMMAND travix_cli adc range 0 3 1 1 --simulate 8045)
set_tests_properties(cli_adc_range_set PROPERTIES PASS_REGULAR_EXPRESSION "\n3 +1 +-10 to \\+10 V +1\n")
add_test(NAME cli_adc_range_bad_code COMMAND travix_cli adc range 0 all 9 --simulate 8045)
set_tests_properties(cli_adc_range_bad_code PROPERTIES WILL_FAIL TRUE)
add_test(NAME cli_adc_calibrate_save COMMAND travix_cli adc calibrate 0 :NORM: --save ${CMAKE_CURRENT_BINARY_DIR}/cli_adc_norm.cal
         --simulate 8040:winusb)
set_tests_properties(cli_adc_calibrate_save PROPERTIES PASS_REGULAR_EXPRESSION "calibration loaded from :NORM:, saved to ")
add_test(NAME cli_adc_calibrate_unknown COMMAND travix_cli adc calibrate 0 :FAST: --simulate 8040)
set_tests_properties(cli_adc_calibrate_unknown PROPERTIES WILL_FAIL TRUE)
