#!/usr/bin/env bash
# Puts the dashboard's chart library into server/dashboard/vendor/, from the npm registry at
# build time, so the server serves it itself and the page names no outside address.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dash="$here/server/dashboard"
if [[ ! -f "$dash/node_modules/chart.js/dist/chart.umd.js" ||
      "$dash/package-lock.json" -nt "$dash/node_modules/.package-lock.json" ]]; then
    (cd "$dash" && npm ci --no-audit --no-fund --silent)
fi
mkdir -p "$dash/vendor"
cp "$dash/node_modules/chart.js/dist/chart.umd.js" "$dash/vendor/chart.umd.js"
