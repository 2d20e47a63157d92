# shellcheck shell=bash
# wait_until SECS COMMAND...: runs COMMAND every 50 ms until it succeeds; fails
# once SECS have passed. The limit bounds something stuck; it measures nothing.
# Sourced, not run.
wait_until() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
