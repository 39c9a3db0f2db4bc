#!/usr/bin/env bash
# Makes the fuzz seed corpora in fuzz/corpus/<target>/ from real data:
# requests that Debian's str2str and curl send (NTRIP 1 and 2 GET, SOURCE,
# chunked POST), captured by a listener on 127.0.0.1; the chunked body of the
# POST; RTKLIB-encoded RTCM 3 and RTCM 2 frames (fuzz_makeseeds); GGA
# sentences; and the INI files of the tests. The first byte of a seed for a
# target that splits its input into reads chooses the split (0: one read).
# Usage: scripts/fuzzseeds.sh [FUZZ_BUILD_DIR]   (default build-fuzz/, built
# by scripts/fuzz.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-fuzz}
corpus=$top/fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$corpus"
"$build/fuzz/fuzz_makeseeds" "$corpus"

# One connection's first bytes, written to a file; the peer gets no answer
# and is closed after a quiet half second.
capture() {
  local out=$1
  shift
  python3 - "$out" "$work/port" <<'PY' &
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(1)
open(sys.argv[2], "w").write(str(s.getsockname()[1]))
s.settimeout(20)
c, _ = s.accept()
c.settimeout(0.5)
data = b""
while len(data) < 8192:
    try:
        b = c.recv(4096)
    except socket.timeout:
        break
    if not b:
        break
    data += b
open(sys.argv[1], "wb").write(data)
c.close()
PY
  local listener=$!
  while [ ! -s "$work/port" ]; do sleep 0.05; done
  local port
  port=$(cat "$work/port")
  rm -f "$work/port"
  local args=("${@//PORT/$port}")
  timeout 5 "${args[@]}" >/dev/null 2>&1 < "$work/body" || true
  wait "$listener"
}

head -c 600 "$corpus/rtcm3/legacy_gps_glo" | tail -c +2 > "$work/body"
mkdir -p "$work/req"
capture "$work/req/str2str_get" str2str -in ntrip://user:secret@127.0.0.1:PORT/MOUNT1 -out file://"$work/out"
capture "$work/req/str2str_source" str2str -in file://"$work/body" -out ntrips://:secret@127.0.0.1:PORT/MOUNT1
capture "$work/req/curl_get_v1" curl -sS --http1.0 -A "NTRIP curl" -u user:secret http://127.0.0.1:PORT/MOUNT1
capture "$work/req/curl_get_v2" curl -sS -A "NTRIP curl" -H "Ntrip-Version: Ntrip/2.0" \
  -H 'Ntrip-GGA: $GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47' \
  -u user:secret http://127.0.0.1:PORT/MOUNT1
capture "$work/req/curl_table_v2" curl -sS -A "NTRIP curl" -H "Ntrip-Version: Ntrip/2.0" http://127.0.0.1:PORT/
capture "$work/req/curl_post_chunked" curl -sS --http1.1 -X POST -T - -u user:secret -A "NTRIP curl" \
  -H "Ntrip-Version: Ntrip/2.0" -H "Transfer-Encoding: chunked" -H "Expect:" http://127.0.0.1:PORT/MOUNT1

rm -rf "$corpus/request" "$corpus/chunked" "$corpus/base64"
mkdir -p "$corpus/request" "$corpus/chunked" "$corpus/base64"
for f in "$work"/req/*; do
  [ -s "$f" ] || { echo "fuzzseeds: nothing captured for $(basename "$f")" >&2; exit 1; }
  name=$(basename "$f")
  # The request with its header block only, in one read and in small reads.
  python3 - "$f" "$corpus/request/$name" "$corpus/chunked/$name" "$corpus/base64/$name" <<'PY'
import base64, re, sys
data = open(sys.argv[1], "rb").read()
end = data.find(b"\r\n\r\n")
head = data[: end + 4] if end >= 0 else data
open(sys.argv[2], "wb").write(b"\x00" + head)
open(sys.argv[2] + "_split", "wb").write(b"\x07" + head)
body = data[end + 4 :] if end >= 0 else b""
if b"chunked" in head and body:
    open(sys.argv[3], "wb").write(b"\x00" + body)
    open(sys.argv[3] + "_split", "wb").write(b"\x03" + body)
m = re.search(rb"Authorization: Basic ([^\r\n]*)", head)
if m:
    open(sys.argv[4], "wb").write(m.group(1))
PY
done
printf '\x00VESK#MOUNT1^Basic^dXNlcjpzZWNyZXQ=\r\n' > "$corpus/request/device_line"
printf '\x00SOURCE secret /MOUNT1\r\nSource-Agent: NTRIP test\r\nSTR: \r\n\r\n' > "$corpus/request/source_v1"
# Chunk sizes with extensions, a trailer, and the final chunk.
printf '\x00a;name=value\r\n0123456789\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nTrailer: x\r\n\r\n' > "$corpus/chunked/extensions_trailer"
printf 'dXNlcjpzZWNyZXQ' > "$corpus/base64/unpadded"
printf '5pel5pys6Kqe44Om44O844K244O8OnBhc3M=' > "$corpus/base64/utf8_user"

rm -rf "$corpus/gga"
mkdir -p "$corpus/gga"
printf '$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n' > "$corpus/gga/gpgga"
printf '$GNGGA,235959.99,3342.6618,S,15112.4524,W,4,12,0.7,30.2,M,,M,1.2,0000*5B\r\n$GNGGA,000000.00,3342.6619,S,15112.4525,W,5,11,0.8,30.3,M,-22.1,M,2.0,0001*4E\r\n' > "$corpus/gga/gngga_two"
printf '$GPGGA,120000,48.07.038,N,011.31.000,E,2,5,,,,,,,*00\r\n' > "$corpus/gga/dotted_short"

rm -rf "$corpus/settings" "$corpus/accounts" "$corpus/reservations"
mkdir -p "$corpus/settings" "$corpus/accounts" "$corpus/reservations"
cp "$top/tests/e2e/data/veskNTRIP.ini" "$corpus/settings/e2e.ini"
cp "$top/tests/caster/data/serialsettings.ini" "$corpus/settings/serial.ini"
cp "$top/tests/accounts/data/NtripUserAccounts.ini" "$corpus/accounts/tests.ini"
cp "$top/tests/e2e/data/NtripUserAccounts.ini" "$corpus/accounts/e2e.ini"
cp "$top/tests/e2e/data/reservations" "$corpus/reservations/e2e"
echo "fuzzseeds: corpora written to $corpus"
