#!/usr/bin/env bash
# rillex-listen's figures (bench/listen_bench.py): 1,000 announcements of
# stations outside the watersheds handled a second (goal: 2,000 or more), the
# time from an announcement to its landed file against the download's own
# time over loopback (goal: within 20 ms, medians), peak memory (goal: under
# 30 MB) and the CPU an idle listener uses (goal: under 0.1 s a minute),
# against a RabbitMQ node and the HTTPS stand-in of the test suite's own on
# 127.0.0.1.
#
#   bench/run_listen.sh
#
# Builds rillex-listen (Release) in $BUILD_DIR (default build/) unless
# RILLEX_LISTEN names another build. ANNOUNCEMENTS, LATENCY_FILES and
# IDLE_SECONDS change the set-up.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$repo/build}")

source "$repo/scripts/install_packages.sh"
command -v curl >/dev/null && [ -x /usr/lib/rabbitmq/bin/rabbitmq-server ] &&
  /usr/bin/python3 -c "import pika" 2>/dev/null && [ -f /usr/include/nlohmann/json.hpp ] ||
  install_packages curl rabbitmq-server python3-pika librabbitmq-dev nlohmann-json3-dev
if [ -z "${RILLEX_LISTEN:-}" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target rillex-listen >/dev/null
fi
exec /usr/bin/python3 "$repo/bench/listen_bench.py" --listen "${RILLEX_LISTEN:-$build/rillex-listen}"
