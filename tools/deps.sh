#!/usr/bin/env bash
# Installs what the project needs on Debian 12: the packages of tools/packages.txt that are
# missing (apt-get runs only when something is), then the front-end packages through npm ci.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done < "$here/tools/packages.txt"
# Node.js may come from another repository that bundles npm; only ask Debian when it is absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
if [[ -f "$here/package-lock.json" ]]; then
  stamp="$here/node_modules/.plumaro-stamp"
  if [[ ! -f "$stamp" || "$here/package-lock.json" -nt "$stamp" ]]; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
# Servers the tests use as real peers (S3-compatible bucket, TLS mail server), kept apart from the
# front-end packages.
peers="$here/tools/testpeers"
if [[ -f "$peers/package-lock.json" ]]; then
  stamp="$peers/node_modules/.plumaro-stamp"
  if [[ ! -f "$stamp" || "$peers/package-lock.json" -nt "$stamp" ]]; then
    (cd "$peers" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
