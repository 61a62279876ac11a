# Starts a private virtual X server for this script, to be sourced:
#   . scripts/lib/xvfb.sh
#   start_xvfb WORK_FOLDER [SCREEN]     # SCREEN defaults to 1280x800x24
# It sets DISPLAY and XAUTHORITY, and xvfb_pid for the caller to stop. The server
# picks a free display itself and reports it once it accepts connections
# (-displayfd), so several runs side by side never race for a number and no
# fixed time is waited. Only clients holding the cookie written into the work
# folder may connect. The server dies with the shell that started it.

start_xvfb() {
  local work=$1 screen=${2:-1280x800x24} number="" cookie
  cookie=$(mcookie)
  # The server accepts the cookie whatever display number it ends up on; the
  # client's entry is written once that number is known.
  : >"$work/xvfb.auth"
  xauth -q -f "$work/xvfb.auth" add :0 . "$cookie"
  mkfifo "$work/xvfb.displayfd"
  setpriv --pdeathsig KILL -- Xvfb -displayfd 3 -auth "$work/xvfb.auth" -screen 0 "$screen" -nolisten tcp \
    3>"$work/xvfb.displayfd" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  # The number arrives when the server is ready; end of file means it died first.
  # The time limit only guards against a server that hangs while starting.
  read -r -t 120 number <"$work/xvfb.displayfd" || true
  rm -f "$work/xvfb.displayfd"
  if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    echo "Xvfb did not start:" >&2
    tail -n 20 "$work/xvfb.log" >&2 || true
    return 1
  fi
  export XAUTHORITY="$work/xauthority"
  : >"$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
  export DISPLAY=":$number"
}
