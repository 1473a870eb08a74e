#!/usr/bin/env bash
# Starts the built program. The conversion of the bundled sample data runs
# from here once command-line session runs exist; until then this starts the
# windowed interface when a display is there, and shows the command line otherwise.
set -euo pipefail
exe=${1:-build/release/quorvane}

"$exe" --version
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe"
fi
echo "run-sample: no display here, so the windowed interface does not start; the command line:"
"$exe" --help
