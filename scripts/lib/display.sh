# Sourced by the scripts that draw: a virtual X server and a session bus of the script's own.
# Both expect the caller's `work` folder and add what they start to the caller's `pids` array,
# which the caller's clean-up ends.

# start_xvfb SCREEN: starts Xvfb with one screen of SCREEN (WIDTHxHEIGHTxDEPTH) on the free
# display it picks, and points DISPLAY at it. Fails, with Xvfb's own words in `xvfb_error`, when
# the server does not name its display in time.
start_xvfb() {
  local screen=$1 display=""
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.err" &
  pids+=($!)
  if ! read -r -t 20 display <"$work/displayfd" || [ -z "$display" ]; then
    xvfb_error=$(head -c 300 "$work/xvfb.err")
    return 1
  fi
  export DISPLAY=":$display" NO_AT_BRIDGE=1
  unset WAYLAND_DISPLAY
}

# start_session_bus: a session bus of the run's own, where dbus-daemon is installed, so that
# nothing starts one on the side and outlives the run.
start_session_bus() {
  command -v dbus-daemon >/dev/null || return 0
  local bus
  bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 2>"$work/dbus.err" | tr '\n' ' ')
  export DBUS_SESSION_BUS_ADDRESS=${bus%% *}
  pids+=("$(echo "$bus" | awk '{print $2}')")
}
