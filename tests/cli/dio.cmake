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

# The digital input stream into files, read back by h5py, sigrok-cli and zipfile on both driver paths.
foreach(case hdf5 sigrok text)
  add_test(NAME cli_dio_stream_${case}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/cli/dio_stream_check.py ${case} "${TRAVIX_CLI_LAUNCHER}"
                   $<TARGET_FILE:travix_cli> ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(cli_dio_stream_${case} PROPERTIES SKIP_RETURN_CODE 77 PASS_REGULAR_EXPRESSION "${case} ok|skipped" TIMEOUT 300)
endforeach()
# A product without the digital stream: the library's code in one line, and no file is made.
travix_cli_case(cli_dio_stream_without_stream
                ARGS dio stream 0 --rate 1000 --frames 1 --out ${CMAKE_CURRENT_BINARY_DIR}/cli_dio_none.h5 --simulate 8001
                EXIT 1 ONE_LINE_ERROR STDERR "DIO_StreamOpen.*1349")
travix_cli_case(cli_dio_stream_no_amount
                ARGS dio stream 0 --rate 1000 --out ${CMAKE_CURRENT_BINARY_DIR}/cli_dio_none.csv --simulate 8008
                EXIT 2 ONE_LINE_ERROR STDERR "--frames N or --seconds S")
