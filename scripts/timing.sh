# Sourced by the build scripts: `timed PHASE COMMAND...` runs COMMAND and says how long it took.
# PHASE is build, test or setup. When TRAVIX_TIMING_FILE is set (.ci/run sets it), each phase is
# also appended there as "stage<TAB>phase<TAB>seconds", under the stage TRAVIX_TIMING_STAGE names,
# for the table .ci/run prints at its end.
timed() {
  local phase=$1 started=$SECONDS status=0
  shift
  "$@" || status=$?
  local took=$((SECONDS - started))
  echo "$(basename "$0"): $phase took $took s" >&2
  if [ -n "${TRAVIX_TIMING_FILE:-}" ]; then
    printf '%s\t%s\t%s\n' "${TRAVIX_TIMING_STAGE:-?}" "$phase" "$took" >>"$TRAVIX_TIMING_FILE"
  fi
  return $status
}
