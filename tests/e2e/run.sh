#!/usr/bin/env bash
# Runs one end-to-end script: installs the npm packages of tests/e2e when the
# lock file has changed, then runs the script with node in a network namespace
# of its own when the machine allows it, so that the stand-in service can take
# the program's fixed service port while other tests run at the same time.
# Without a namespace, scripts take turns for that port.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
script="$1"
shift

stamp="$here/node_modules/.velmora-lock-sha256"
want="$(sha256sum "$here/package-lock.json" | cut -d' ' -f1)"
(
  flock 9
  if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
    (cd "$here" && npm ci --no-audit --no-fund --prefer-offline --loglevel=error >&2)
    echo "$want" >"$stamp"
  fi
) 9>"$here/.npm-install.lock"

if [ -z "${VELMORA_E2E_NO_NETNS:-}" ] && unshare --net true 2>/dev/null; then
  exec unshare --net -- bash -c 'ip link set lo up && exec node "$@"' node "$script" "$@"
fi
exec flock /tmp/velmora-e2e-service-port.lock node "$script" "$@"
