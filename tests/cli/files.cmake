# Recordings (.h5, .sr) and the side files' gaps, read back by readers that share no code with
# the tool: h5py, sigrok-cli, Python's zipfile. A case whose reader is missing is skipped.
foreach(case hdf5 sigrok overwrite newer fulldisk several severalfull)
  add_test(NAME cli_files_${case}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/cli/files_check.py ${case} "${TRAVIX_CLI_LAUNCHER}"
                   $<TARGET_FILE:travix_cli> ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(cli_files_${case} PROPERTIES SKIP_RETURN_CODE 77 PASS_REGULAR_EXPRESSION "${case} ok|skipped" TIMEOUT 300)
endforeach()
# The Windows tool is built without HDF5: a .h5 file is refused with the reason, and no file is left.
if(WIN32)
  travix_cli_case(cli_files_windows_without_hdf5
                  ARGS adc acquire 0 --bytes 64 --out ${CMAKE_CURRENT_BINARY_DIR}/cli_windows.h5 --simulate 8040
                  EXIT 1 ONE_LINE_ERROR STDERR "built without HDF5")
endif()

# A recording plots as a CSV file does: a trace a channel, with labelled axes.
if(NOT WIN32)
  add_test(NAME cli_files_plot_recording
           COMMAND bash -c "f=${CMAKE_CURRENT_BINARY_DIR}/cli_files_plot && rm -f $f.h5 && ${TRAVIX_CLI_LAUNCHER} $<TARGET_FILE:travix_cli> adc stream 0 --channels 0-1 --rate 2000 --seconds 0.3 --out $f.h5 --plot $f.svg --simulate 8040 && /usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); n = \"{http://www.w3.org/2000/svg}\"; t = [e.text for e in r.iter(n + \"text\")]; assert len(r.findall(n + \"polyline\")) == 2 and \"time (s)\" in t and \"ch1\" in t; print(\"recording plot ok\")' $f.svg")
  set_tests_properties(cli_files_plot_recording PROPERTIES PASS_REGULAR_EXPRESSION "recording plot ok")
endif()
