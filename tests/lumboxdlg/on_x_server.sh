#!/usr/bin/env bash
# Runs a test program on a real X server: Xvfb with openbox, the xcb platform.
# Usage: on_x_server.sh PROGRAM [ARGS...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lumbox/x_session.sh"

# A larger screen than the window test's: the window grows with the display scale.
x_session_start "$work" 2560x2048x24
export QT_QPA_PLATFORM=xcb
"$@"
