#!/bin/sh
# Runs the Secret Service cases of a test program on a session bus of their own:
#   secret-service-test.sh keyring PROGRAM   with a keyring daemon unlocked with a test password
#   secret-service-test.sh absent PROGRAM    on a bus where no Secret Service can be started
# Nothing of the user's own session is reached: the bus, the keyring and every per-user folder are
# fresh and removed afterwards. When the bus or the daemon cannot start, the cases skip and say why.
set -u
mode=$1
program=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/marl-secret-service-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
mkdir -m 700 "$work/home" "$work/data" "$work/config" "$work/cache" "$work/run"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run" MARL_SECRET_SERVICE_ROOT="$work"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

case $mode in
keyring) filter='SecretServiceKeyring.*' ;;
absent) filter='SecretServiceAbsent.*' ;;
*) echo "usage: $0 keyring|absent PROGRAM" >&2; exit 2 ;;
esac

skip() {
  MARL_SECRET_SERVICE_UNAVAILABLE=$1 "$program" --gtest_filter="$filter"
  exit $?
}

command -v dbus-run-session >/dev/null 2>&1 || skip "dbus-run-session is not installed"
dbus-run-session -- true 2>"$work/bus.log" || skip "dbus-run-session cannot start a session bus"

if [ "$mode" = keyring ]; then
  command -v gnome-keyring-daemon >/dev/null 2>&1 || skip "gnome-keyring-daemon is not installed"
  # The daemon exits with the bus when the program ends.
  dbus-run-session -- sh -c '
    if printf "%s" marl-test-password |
      gnome-keyring-daemon --unlock --components=secrets >"$MARL_SECRET_SERVICE_ROOT/keyring.log" 2>&1
    then
      export MARL_SECRET_SERVICE_BUS="$DBUS_SESSION_BUS_ADDRESS"
    else
      export MARL_SECRET_SERVICE_UNAVAILABLE="gnome-keyring-daemon did not start"
    fi
    exec "$0" --gtest_filter="$1"' "$program" "$filter" 2>>"$work/bus.log"
else
  # A bus with no service folders, so nothing can be started for the Secret Service's name.
  cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$work/run</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-run-session --config-file="$work/bus.conf" -- sh -c '
    export MARL_SECRET_SERVICE_ABSENT_BUS="$DBUS_SESSION_BUS_ADDRESS"
    exec "$0" --gtest_filter="$1"' "$program" "$filter" 2>>"$work/bus.log"
fi
