#!/usr/bin/env bash
# Runs one test program of the Windows build under Wine. BUILD and QT_WIN come from ctest.
# Usage: run_under_wine.sh PROGRAM.exe [ARGS...]
set -euo pipefail
source "$(dirname "$0")/wine_env.sh"
status=0
wine "$@" || status=$?
wineserver -w 2>/dev/null || true
exit $status
