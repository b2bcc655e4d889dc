# travix dio: reads, writes through the output image, configuration.
add_test(NAME cli_dio_read COMMAND travix_cli dio read 0 --simulate 8005)
set_tests_properties(cli_dio_read PROPERTIES
  PASS_REGULAR_EXPRESSION "port 0 +0x00 +00000000\nport 1 +0x00 +00000000\nport 2 +0x00 +00000000\n$")
add_test(NAME cli_dio_write_line COMMAND travix_cli dio write 0 line 13 1 --simulate 8001:winusb)
set_tests_properties(cli_dio_write_line PROPERTIES PASS_REGULAR_EXPRESSION "outputs 00 20 00 00\n")
add_test(NAME cli_dio_write_port COMMAND travix_cli dio write only port 3 0xA5 --simulate 8001)
set_tests_properties(cli_dio_write_port PROPERTIES PASS_REGULAR_EXPRESSION "outputs 00 00 00 A5\n")
add_test(NAME cli_dio_write_out_of_range COMMAND travix_cli dio write 0 port 4 1 --simulate 8001)
set_tests_properties(cli_dio_write_out_of_range PROPERTIES WILL_FAIL TRUE)
add_test(NAME cli_dio_config_show COMMAND travix_cli dio config 0 --simulate 8004)
set_tests_properties(cli_dio_config_show PROPERTIES
  PASS_REGULAR_EXPRESSION "ports +4\ndirection bits +32\ntristate bits +1\ndirection mask +00 00 00 00\ntristate mask +00\n")
add_test(NAME cli_dio_config_set COMMAND travix_cli dio config 0 0x80000001 1 --simulate 8004)
set_tests_properties(cli_dio_config_set PROPERTIES PASS_REGULAR_EXPRESSION "direction mask +01 00 00 80\ntristate mask +01\n")
add_test(NAME cli_dio_without_ports COMMAND travix_cli dio read 0 --simulate 8020)
set_tests_properties(cli_dio_without_ports PROPERTIES WILL_FAIL TRUE)
