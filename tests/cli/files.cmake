# Recordings (.h5, .sr) and the side files' gaps, read back by readers that share no code with
# the tool: h5py, sigrok-cli, Python's zipfile. A case whose reader is missing is skipped.
foreach(case hdf5 sigrok overwrite newer fulldisk)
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
