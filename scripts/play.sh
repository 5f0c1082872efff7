#!/usr/bin/env bash
# Builds the game alone (no tests, no benchmarks) and starts it on the default map; extra arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" talmorune
exec "$root/build/talmorune" "$@"
