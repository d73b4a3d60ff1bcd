# Sourced by the scripts that run the Windows build: Wine's programs, and a prefix for the run.

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# use_wine_prefix PREFIX: runs Wine in PREFIX, quietly. No Mono or Gecko installs into a new
# prefix; and without its debugger a crashing program ends with a failing exit code (with winedbg
# it would exit 0 and the crash would pass as success).
use_wine_prefix() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
}

# start_wine_prefix: starts the prefix's server and sets the prefix up (a new one is made). The
# server starts first, with its standard streams detached: otherwise the first programs each wait
# seconds for it, or a caller waits on the open streams. Fails when Wine cannot start at all.
start_wine_prefix() {
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p </dev/null >/dev/null 2>&1
  timeout 600 "$wine" wineboot -i </dev/null >/dev/null 2>&1
}

# stop_wine_prefix: ends the prefix's server and every program still running in it.
stop_wine_prefix() {
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
}

# use_null_display_driver: without a display, Wine makes top-level windows only with its null
# display driver; the programs' hidden windows then still hear a request to end (taskkill's
# WM_CLOSE).
use_null_display_driver() {
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
}

# start_sim_relay: starts the relay through which the simulated managers' Windows face (the
# proxies of sim-bin/) reaches sim/ (see sim/README.md, "The Windows face"). It answers only a
# secret that is this run's alone; the programs the run starts find both in their environment
# (MARL_SIM_RELAY, MARL_SIM_RELAY_SECRET). Sets `relay_pid` for the caller's clean-up.
start_sim_relay() {
  export MARL_SIM_RELAY_SECRET
  MARL_SIM_RELAY_SECRET=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  exec {relay_out}< <(exec sim/windows/relay)
  relay_pid=$!
  local line
  read -r line <&"$relay_out"
  export MARL_SIM_RELAY=${line##*:}
}
