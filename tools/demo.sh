#!/usr/bin/env bash
# Starts the application on a demo home beside the build, serving without a window when no display
# is available. Stop it with Ctrl-C.
set -euo pipefail
build="${1:-build}"
exec "$build/bin/plumaro"
