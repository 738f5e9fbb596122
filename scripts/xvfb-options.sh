# Sourced: the options of the tests' Xvfb servers (scripts/test's shared display and
# scripts/own-display's), after the display number and -screen.
# -noreset: a server that resets when its last client leaves refuses connections for
# a moment, so a test that closes its last connection and opens the next one at once
# would find no display. No GLX: the client's windows never use OpenGL, and with it
# the server would load whatever Mesa driver the machine has.
# shellcheck disable=SC2034
pc_xvfb_options=(-nolisten tcp -ac -noreset +extension COMPOSITE +extension DAMAGE +extension XFIXES
  +extension RANDR -extension GLX)
