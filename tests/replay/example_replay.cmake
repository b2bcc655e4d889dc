# One example run against a simulated device under TRAVIX_RECORD, then again with --replay of
# that recording: the two must print the same, byte for byte.
# -DEXAMPLE=program -DWORK=folder -DNAME=name [-DEXTRA=argument]
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(recording ${WORK}/${NAME}.pcap)
set(ENV{TRAVIX_RECORD} ${recording})
execute_process(COMMAND ${EXAMPLE} --simulate ${EXTRA} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE recordedStatus OUTPUT_VARIABLE recorded ERROR_VARIABLE recordedErrors TIMEOUT 60)
unset(ENV{TRAVIX_RECORD})
if(NOT recordedStatus EQUAL 0)
  message(FATAL_ERROR "${NAME} --simulate failed (${recordedStatus}): ${recordedErrors}")
endif()
execute_process(COMMAND ${EXAMPLE} --replay ${recording} ${EXTRA} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE replayedStatus OUTPUT_VARIABLE replayed ERROR_VARIABLE replayedErrors TIMEOUT 60)
if(NOT replayedStatus EQUAL 0)
  message(FATAL_ERROR "${NAME} --replay failed (${replayedStatus}): ${replayedErrors}\nrecorded run printed:\n${recorded}\nreplay printed:\n${replayed}")
endif()
if(NOT recorded STREQUAL replayed)
  message(FATAL_ERROR "${NAME}: the replay printed\n${replayed}\nthe recorded run\n${recorded}")
endif()
message(STATUS "${NAME}: the replay printed what the recorded run did")
