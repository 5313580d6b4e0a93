# Sourced by scripts that need a display: when DISPLAY is unset, starts an Xvfb of its own on
# a free display number, exports DISPLAY and stops that Xvfb when the calling script exits.
if [ -z "${DISPLAY:-}" ]; then
  _display=77
  while [ -e "/tmp/.X11-unix/X$_display" ] || [ -e "/tmp/.X$_display-lock" ]; do _display=$((_display + 1)); done
  Xvfb ":$_display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  _xvfb_pid=$!
  trap 'kill $_xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$_display" ] && break; sleep 0.1; done
  export DISPLAY=":$_display"
fi
