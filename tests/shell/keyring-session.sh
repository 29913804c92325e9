#!/bin/sh
# Runs test_shell (its path is the first argument, the rest are its arguments) against a real
# gnome-keyring inside a private D-Bus session, so the user's own keyring is never touched.
# Exits 77, which ctest counts as skipped, when no keyring can be started here.
set -u
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  echo "SKIP: dbus-run-session or gnome-keyring-daemon is missing (scripts/setup installs them)"
  exit 77
fi
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/run" "$scratch/home"
chmod 700 "$scratch/run"
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run" HOME="$scratch/home"
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c '
  # A fresh login keyring, created and unlocked with a throw-away password read from stdin.
  if ! printf "%s" "zd-test-keyring" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null; then
    echo "SKIP: gnome-keyring-daemon could not start in the private session"
    exit 77
  fi
  ZD_KEYRING_SESSION=1 "$@"
' keyring-session "$@"
