# travix as a whole: help on every level, the version, argument errors, output that cannot be
# written, JSON output.
foreach(path "" "adc" "adc scan" "adc stream" "dio write" "defaults get" "completion bash")
  string(REPLACE " " ";" words "${path}")
  string(REPLACE " " "_" name "cli_help_${path}")
  travix_cli_case(${name} ARGS ${words} --help STDOUT "Usage: travix ${path}" STDERR "^$")
endforeach()
travix_cli_case(cli_version ARGS --version STDOUT "^travix [0-9]+\\.[0-9]+\\.[0-9]+, product table revision [0-9]+\n$")

# Bad arguments: status 2 and one line naming what was wrong.
set(bad_arguments
    "frobnicate|unknown command \"frobnicate\""
    "defaults frob 0|defaults: unknown command \"frob\""
    "info|DEVICE is required"
    "info 32|DEVICE: a slot number"
    "eeprom read 0 -1|ADDRESS"
    "eeprom write 0 0 ZZ|HEXBYTES"
    "dio write 0 port 0 256 --simulate 8001|VALUE: a port takes 0 to 255"
    "dio write 0 line 0 2 --simulate 8001|VALUE: a line takes 0 to 1"
    "dio write 0 pin 0 1|WHAT"
    "dio config 0 zz|DIRECTION"
    "dac set 0 70000|VALUE"
    "defaults set 0 ZZ|HEXBYTES"
    "adc range 0 3 1 7|MODEBIT"
    "adc range 0 16 1|POSITION"
    "ctr mode 0 0 3 1|COUNTER"
    "ctr load 0 0 0 65536|COUNT"
    "adc stream --buffer 4294966784|--buffer"
    "adc acquire --bytes 2x --out f|--bytes"
    "adc stream --rate -5|--rate"
    "adc stream --channels 3-x|--channels"
    "list --frob|--frob")
set(n 0)
foreach(row IN LISTS bad_arguments)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 command)
  list(GET row 1 wanted)
  separate_arguments(words UNIX_COMMAND "${command}")
  math(EXPR n "${n} + 1")
  travix_cli_case(cli_bad_argument_${n} ARGS ${words} EXIT 2 ONE_LINE_ERROR STDERR "${wanted}")
endforeach()

# NaN and the infinities are no numbers for any floating option: status 2 naming the option, even
# where the command would otherwise run (the devices are there).
set(non_finite_numbers
    "adc stream 0 --seconds nan --simulate 8040|--seconds"
    "adc stream 0 --seconds inf --simulate 8040|--seconds"
    "adc stream 0 --rate NaN --seconds 0.1 --simulate 8040|--rate"
    "adc stream 0 --rate 1e999 --seconds 0.1 --simulate 8040|--rate"
    "dac wave --freq nan --seconds 0.1 --simulate 4001|--freq"
    "dac wave --rate inf --seconds 0.1 --simulate 4001|--rate"
    "dac wave --seconds nan --simulate 4001|--seconds"
    "dac wave --seconds -inf --simulate 4001|--seconds"
    "ctr freq 0 nan --simulate 8001|HZ"
    "ctr freq 0 infinity --simulate 8001|HZ")
set(n 0)
foreach(row IN LISTS non_finite_numbers)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 command)
  list(GET row 1 option)
  separate_arguments(words UNIX_COMMAND "${command}")
  math(EXPR n "${n} + 1")
  travix_cli_case(cli_non_finite_number_${n} ARGS ${words} EXIT 2 ONE_LINE_ERROR STDERR "${option}: a finite number")
endforeach()

# Output that cannot be written fails the command with the reason, never a success.
travix_cli_case(cli_stream_to_full_disk ARGS adc stream 0 --seconds 0.5 --out /dev/full --simulate 8040
                EXIT 1 STDERR "cannot write /dev/full: ")
travix_cli_case(cli_acquire_to_full_disk ARGS adc acquire 0 --bytes 4k --out /dev/full --simulate 8040
                EXIT 1 STDERR "cannot write /dev/full: ")
travix_cli_case(cli_stdout_to_full_disk ARGS list --simulate 8040 OUTPUT_FILE /dev/full
                EXIT 1 STDERR "cannot write standard output: ")
travix_cli_case(cli_acquire_nothing ARGS adc acquire 0 --bytes 0 --out ${CMAKE_CURRENT_BINARY_DIR}/cli_nothing.bin
                --simulate 8040 STDOUT "acquired 0 bytes")
travix_cli_case(cli_acquire_size_suffix ARGS adc acquire 0 --bytes 64k --out ${CMAKE_CURRENT_BINARY_DIR}/cli_64k.bin
                --simulate 8040 STDOUT "acquired 65536 bytes")

# A library failure names the call, the code and its text.
travix_cli_case(cli_failure_names_the_call ARGS ctr read 0 --simulate 8002 EXIT 1 ONE_LINE_ERROR
                STDERR "^travix: [A-Za-z_0-9]+: [A-Z_]+ \\([0-9]+\\): .+")

# JSON: one document, numbers as numbers.
travix_cli_case(cli_list_json ARGS list --json --simulate 8001:cyusb,8040
                JSON devices.0.slot=0 devices.0.product_id=32769 devices.0.driver=CyUSB devices.1.product_id=32832
                     devices.1.simulated=ON)
travix_cli_case(cli_info_json ARGS info only --json --simulate 8146:cyusb
                JSON product_id=33094 counts.adc_channels=64 features.0=ADC\ block)
travix_cli_case(cli_dio_read_json ARGS dio read 0 --json --simulate 8005 JSON slot=0 ports.2=0)
travix_cli_case(cli_ctr_read_json ARGS ctr read 0 --json --simulate 8006 JSON counts.5=0)
travix_cli_case(cli_ctr_read_one_json ARGS ctr read 0 1 2 --json --simulate 8006 JSON block=1 counter=2 status=64)
travix_cli_case(cli_adc_scan_json ARGS adc scan 0 --volts --json --simulate 8036:cyusb JSON unit=volts channels.1=1 values.1=0.0)
travix_cli_case(cli_defaults_get_json ARGS defaults get 0 --json --simulate 8001 STDOUT "^{\"bytes\":\\[\\]}\n$")
travix_cli_case(cli_eeprom_read_json ARGS eeprom read 0 0xF0 --json --simulate 8001 JSON address=240 bytes.15=0)

# Bash completion from the same definitions: "travix adc sc<TAB>" gives scan.
add_test(NAME cli_bash_completion
         COMMAND bash -c "source <(${TRAVIX_CLI_LAUNCHER} $<TARGET_FILE:travix_cli> completion bash) && COMP_WORDS=(travix adc sc) && COMP_CWORD=2 && _travix && echo \"[\${COMPREPLY[*]}]\"")
set_tests_properties(cli_bash_completion PROPERTIES PASS_REGULAR_EXPRESSION "^\\[scan\\]\n$")

# Ctrl-C ends a stream with the file closed and complete.
add_test(NAME cli_stream_interrupted
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli_interrupt.sh $<TARGET_FILE:travix_cli> ${CMAKE_CURRENT_BINARY_DIR}/cli_interrupted.csv)
set_tests_properties(cli_stream_interrupted PROPERTIES PASS_REGULAR_EXPRESSION "^complete: " TIMEOUT 60)
add_test(NAME cli_dio_stream_interrupted
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli_interrupt.sh $<TARGET_FILE:travix_cli> ${CMAKE_CURRENT_BINARY_DIR}/cli_dio_interrupted.csv dio)
set_tests_properties(cli_dio_stream_interrupted PROPERTIES PASS_REGULAR_EXPRESSION "^complete: " TIMEOUT 60)

# The README's commands are the tool's commands.
add_test(NAME cli_readme_commands
         COMMAND ${CMAKE_COMMAND} -DTRAVIX=$<TARGET_FILE:travix_cli> -DREADME=${CMAKE_SOURCE_DIR}/README.md
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/readme_commands.cmake)

# An acquisition's side file says how to read the data back.
add_test(NAME cli_acquire_side_file
         COMMAND bash -c "${TRAVIX_CLI_LAUNCHER} $<TARGET_FILE:travix_cli> adc acquire 0 --bytes 4k --out ${CMAKE_CURRENT_BINARY_DIR}/cli_side.bin --simulate 8040 && /usr/bin/python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert d[\"format\"] == \"raw\" and d[\"columns\"][0][\"channel\"] == 0 and d[\"columns\"][0][\"range_high_volts\"] == 10 and d[\"library_version\"].startswith(\"travix \") and d[\"start_time\"].endswith(\"Z\"); print(\"side file ok\")' ${CMAKE_CURRENT_BINARY_DIR}/cli_side.bin.json")
set_tests_properties(cli_acquire_side_file PROPERTIES PASS_REGULAR_EXPRESSION "side file ok")

# Plots parse as SVG, with a trace a channel (or a bar a channel) and labelled axes.
add_test(NAME cli_stream_plot
         COMMAND bash -c "${TRAVIX_CLI_LAUNCHER} $<TARGET_FILE:travix_cli> adc stream 0 --rate 2000 --seconds 0.3 --out ${CMAKE_CURRENT_BINARY_DIR}/cli_plot.csv --plot ${CMAKE_CURRENT_BINARY_DIR}/cli_plot.svg --simulate 8040 && /usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); n = \"{http://www.w3.org/2000/svg}\"; t = [e.text for e in r.iter(n + \"text\")]; assert len(r.findall(n + \"polyline\")) == 1 and \"time (s)\" in t and \"input (V)\" in t and \"ch0\" in t; print(\"plot ok\")' ${CMAKE_CURRENT_BINARY_DIR}/cli_plot.svg")
set_tests_properties(cli_stream_plot PROPERTIES PASS_REGULAR_EXPRESSION "plot ok")

# A known signal (a sine on one channel, a constant on another) plots where it lies: the traces
# read back through the axis ticks give the signal's levels, inside the frame.
add_test(NAME cli_plot_known_signal
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/cli/plot_check.py "${TRAVIX_CLI_LAUNCHER}"
                 $<TARGET_FILE:travix_cli> ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(cli_plot_known_signal PROPERTIES PASS_REGULAR_EXPRESSION "known signal plot ok")

# The Windows tool has no USB permission commands and no panel: a bad command, not a failure.
if(WIN32)
  foreach(command doctor udev-rule panel)
    travix_cli_case(cli_windows_without_${command} ARGS ${command} EXIT 2 ONE_LINE_ERROR
                    STDERR "unknown command \"${command}\"")
  endforeach()
  travix_cli_case(cli_windows_help_without_linux_commands ARGS --help
                  STDOUT "\n  info [^\n]*\n  eeprom [^\n]*\n.*\n  plot [^\n]*\n  completion [^\n]*\n")
endif()

# The files the tool writes are the same bytes on every system: lines end in a line feed alone.
add_test(NAME cli_files_without_carriage_returns
         COMMAND bash -c "f=${CMAKE_CURRENT_BINARY_DIR}/cli_bytes && ${TRAVIX_CLI_LAUNCHER} $<TARGET_FILE:travix_cli> adc stream 0 --rate 2000 --seconds 0.2 --out $f.csv --plot $f.svg --simulate 8040 && for g in $f.csv $f.csv.json $f.svg; do [ -s $g ] && ! grep -q $'\\r' $g || { echo \"$g: empty or carriage returns\"; exit 1; }; done && echo 'line feeds only'")
set_tests_properties(cli_files_without_carriage_returns PROPERTIES PASS_REGULAR_EXPRESSION "line feeds only")
