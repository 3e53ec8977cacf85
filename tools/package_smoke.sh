#!/usr/bin/env bash
# The Debian package as a user gets it: builds the .deb from this build (cpack), checks it with
# lintian (no error), unpacks it into a scratch root (never installed on this machine) and starts
# its plumaro headless with the XDG folders of a scratch user. The first start must create the
# user's settings, stores and log; the second, pointed at plumaro-sim, must serve the address it
# prints, sign the demo user in and show the dashboard.
#   tools/package_smoke.sh BUILD_DIR
set -euo pipefail
build="$(cd "${1:?usage: package_smoke.sh BUILD_DIR}" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/plumaro-package.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package smoke test: $*" >&2
  exit 1
}

echo "== building the package"
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/pkg/*.deb)"
echo "$deb: $(du -h "$deb" | cut -f1)"
dpkg-deb --field "$deb" Package Version Depends

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" ||
  fail "lintian found errors"

echo "== unpacking into $work/root"
dpkg-deb -x "$deb" "$work/root"
root="$work/root"
for f in usr/bin/plumaro usr/bin/plumaroctl usr/bin/plumaro-explorer \
  usr/lib/plumaro/plumaro_update_module usr/share/plumaro/installed \
  usr/share/plumaro/templates/login.html usr/share/plumaro/static/icon.png \
  usr/share/plumaro/static/coupangfee.db usr/share/plumaro/static/excelfile/edit_cost_file.xlsx \
  usr/share/plumaro/static/vendor/bootstrap/bootstrap.min.css \
  usr/share/applications/plumaro.desktop usr/share/icons/hicolor/48x48/apps/plumaro.png \
  usr/share/icons/hicolor/scalable/apps/plumaro.svg usr/share/doc/plumaro/copyright; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
if find "$root" -type l | grep -q .; then fail "the package holds links: $(find "$root" -type l)"; fi

# A scratch user: nothing of this machine's user is read or written, no timer is registered, and
# no display: plumaro serves and prints its address.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_STATE_HOME="$work/state" PLUMARO_NO_SCHEDULE=1
unset PLUMARO_CONFIG DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"

# Starts the unpacked plumaro; sets $address to the address it prints for a browser.
start_plumaro() {
  local out="$1"
  "$root/usr/bin/plumaro" > "$out" 2> "$out.err" &
  pids+=($!)
  plumaro_pid=$!
  for _ in $(seq 300); do
    grep -q '^plumaro .* serving on ' "$out" 2>/dev/null && break
    kill -0 "$plumaro_pid" 2>/dev/null || { cat "$out" "$out.err"; fail "plumaro ended"; }
    sleep 0.1
  done
  sleep 0.2  # the line that may follow it
  address="$(sed -n 's/^open \(http:[^ ]*\).*/\1/p' "$out" | head -1)"
  [ -n "$address" ] || address="$(sed -n 's/^plumaro .* serving on \(http:[^ ]*\).*/\1/p' "$out")"
  [ -n "$address" ] || { cat "$out"; fail "plumaro printed no address"; }
}
stop_plumaro() {
  kill "$plumaro_pid"
  wait "$plumaro_pid" || true
}
mode() { stat -c %a "$1"; }

echo "== first start: the user's folders"
start_plumaro "$work/first.out"
stop_plumaro
settings="$XDG_CONFIG_HOME/plumaro/plumaro.toml"
[ -f "$settings" ] && grep -q 'signing_key' "$settings" || fail "no settings with a session key"
[ -f "$XDG_DATA_HOME/plumaro/data/db.db" ] || fail "no store in $XDG_DATA_HOME/plumaro/data"
[ -f "$XDG_STATE_HOME/plumaro/plumaro.log" ] || fail "no log in $XDG_STATE_HOME/plumaro"
for d in "$XDG_CONFIG_HOME/plumaro" "$XDG_DATA_HOME/plumaro" "$XDG_STATE_HOME/plumaro"; do
  [ "$(mode "$d")" = 700 ] || fail "$d is $(mode "$d"), not 700"
done
[ "$(mode "$settings")" = 600 ] || fail "$settings is $(mode "$settings"), not 600"
[ -z "$(find "$root" -newer "$deb" -not -type d)" ] || fail "the program wrote into its own files"

echo "== second start against plumaro-sim: sign in, dashboard"
"$build/bin/plumaro-sim" --settings "$work/sim.toml" > "$work/sim.out" &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready$' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready$' "$work/sim.out" || fail "the simulator did not start"
cat "$work/sim.toml" >> "$settings"  # the user's settings, now with the simulated world's addresses
start_plumaro "$work/second.out"
echo "plumaro printed $address"
python3 - "$address" <<'PY' || fail "signing in to the dashboard failed"
import http.cookiejar, sys, urllib.parse, urllib.request
address = sys.argv[1]
parts = urllib.parse.urlsplit(address)
origin = f"{parts.scheme}://{parts.netloc}"
opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
def fetch(url, data=None, **headers):
    req = urllib.request.Request(url, data=data, headers=headers)
    with opener.open(req, timeout=60) as r:
        return r.status, r.read().decode("utf-8", "replace")
status, _ = fetch(address, **{"Sec-Fetch-Site": "none"})  # the printed address, as a browser opens it
print("open", address, status)
form = urllib.parse.urlencode({"email": "seller@example.com", "password": "plumaro-demo"}).encode()
status, body = fetch(origin + "/login", form, Origin=origin, **{"Sec-Fetch-Site": "same-origin"})
print("sign in", status)
assert "대시보드를 준비하고 있습니다" in body, body[:2000]
status, body = fetch(origin + "/dashboard", Referer=origin + "/", **{"Sec-Fetch-Site": "same-origin"})
print("dashboard", status)
assert status == 200 and "<title>대시보드 · Plumaro</title>" in body, body[:2000]
PY
stop_plumaro
echo "package smoke test: passed"
