# The tool's tests that cannot run against the Windows tool under Wine, each with its reason.
# Every other cli_ test runs there as it does on Linux. Listed when the tree is configured.
set(windows_skips
    "cli_stream_to_full_disk|needs /dev/full, a Linux device"
    "cli_acquire_to_full_disk|needs /dev/full, a Linux device"
    "cli_stdout_to_full_disk|needs /dev/full, a Linux device"
    "cli_stream_interrupted|sends SIGINT, which a Windows program under Wine does not receive as Ctrl-C"
    "cli_dio_stream_interrupted|sends SIGINT, which a Windows program under Wine does not receive as Ctrl-C"
    "cli_readme_commands|the README lists the Linux tool's commands: doctor, udev-rule and panel too"
    "cli_panel_api|no panel on Windows"
    "cli_panel_bad_port|no panel on Windows"
    "cli_panel_cannot_listen|no panel on Windows"
    "cli_panel_limits|no panel on Windows"
    "cli_files_hdf5|the Windows tool has no HDF5"
    "cli_files_newer|the Windows tool has no HDF5"
    "cli_files_several|the Windows tool has no HDF5"
    "cli_dio_stream_hdf5|the Windows tool has no HDF5"
    "cli_files_overwrite|replaces a .h5 file, and the Windows tool has no HDF5"
    "cli_files_fulldisk|mounts a small Linux file system"
    "cli_files_severalfull|mounts a small Linux file system, and the Windows tool has no HDF5")
foreach(row IN LISTS windows_skips)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 reason)
  if(TEST ${name})
    set_tests_properties(${name} PROPERTIES DISABLED TRUE)
    message(STATUS "Windows tool: ${name} skipped: ${reason}")
  endif()
endforeach()
