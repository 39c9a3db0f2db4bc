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
# Requests the intake refuses, one for each reason it gives: the replay of
# the committed inputs (where inputs are not mutated) then reaches every
# refusal too, not only the well-formed path. Some come in small reads, so
# that a refusal is also met part-way through a request.
printf '\x00HELLO /MOUNT1 HTTP/1.0\r\n\r\n' > "$corpus/request/refused_no_verb"
printf '\x00GET /MOUNT1 HTTP/1.0\nUser-Agent: NTRIP test\n\n' > "$corpus/request/refused_bare_line_feed"
printf '\x05GET /MOUNT1 HTTP/1.0\r\nUser-Agent: NTRIP test\nHost: x\r\n\r\n' > "$corpus/request/refused_bare_line_feed_split"
printf '\x00GET /MOUNT1 HTTP/1.0\rUser-Agent: NTRIP test\r\n\r\n' > "$corpus/request/refused_bare_carriage_return"
printf '\x00GET /MOUNT1\r\nUser-Agent: NTRIP test\r\n\r\n' > "$corpus/request/refused_get_without_http"
printf '\x00GET /MOU\x00NT1 HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n' > "$corpus/request/refused_nul_in_request_line"
printf '\x00SOURCE secret /MOUNT1\r\nSource-Agent NTRIP test\r\n\r\n' > "$corpus/request/refused_header_without_colon"
printf '\x03POST /MOUNT1 HTTP/1.1\r\nHost: x\r\n: no name\r\n\r\n' > "$corpus/request/refused_header_without_name_split"
printf '\x00$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n' > "$corpus/request/refused_nmea_only"
printf '\x00$JROX,1,2,3\r\n' > "$corpus/request/refused_jrox"
# The start of a TLS client hello on a plain listener.
printf '\x00\x16\x03\x01\x00\x2f\x01\x00\x00\x2b\x03\x03GET / HTTP/1.1\r\n\r\n' > "$corpus/request/refused_tls_hello"
printf '\x00GET /a/b/MOUNT1 HTTP/1.0\r\nUser-Agent: NTRIP test\r\n\r\n' > "$corpus/request/refused_too_many_slashes"
# A header block past the bound (16 KiB), every line of it well-formed.
{ printf '\x00GET /MOUNT1 HTTP/1.0\r\n'; for i in $(seq 1 400); do printf 'X-Filler-%03d: %s\r\n' "$i" 0123456789012345678901234567890123; done; printf '\r\n'; } > "$corpus/request/refused_oversize"
# Chunk sizes with extensions, a trailer, and the final chunk.
printf '\x00a;name=value\r\n0123456789\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nTrailer: x\r\n\r\n' > "$corpus/chunked/extensions_trailer"
printf 'dXNlcjpzZWNyZXQ' > "$corpus/base64/unpadded"
printf '5pel5pys6Kqe44Om44O844K244O8OnBhc3M=' > "$corpus/base64/utf8_user"
# Tokens the reader gives no name for: too short, no colon, and bytes that
# are no UTF-8 (read as Latin-1).
printf 'dXN' > "$corpus/base64/refused_short"
printf 'dXNlcnBhc3N3b3Jk' > "$corpus/base64/no_colon"
printf '6XTpOnDkc3M=' > "$corpus/base64/latin1_bytes"
# Chunked bodies the decoder refuses: a size that is no number, data longer
# than its size, and a size line past the bound with and without its line
# end.
printf '\x00zz\r\nabc\r\n0\r\n\r\n' > "$corpus/chunked/refused_size"
printf '\x00' > "$corpus/chunked/refused_data_end"
printf '3\r\nabcdef\r\n0\r\n\r\n' >> "$corpus/chunked/refused_data_end"
{ printf '\x00' ; printf '1;%05000d\r\nx\r\n0\r\n\r\n' 0; } > "$corpus/chunked/refused_long_line"
{ printf '\x00' ; printf '1;%05000d' 0; } > "$corpus/chunked/refused_long_line_unended"
# Frames that fail their check: a seed with one byte of its first frame's
# message changed.
python3 - "$corpus/rtcm3/station" "$corpus/rtcm3/refused_crc" "$corpus/rtcm2/types_1_3" "$corpus/rtcm2/refused_parity" <<'PY'
import sys
for src, dst in ((sys.argv[1], sys.argv[2]), (sys.argv[3], sys.argv[4])):
    data = bytearray(open(src, "rb").read())
    data[8] ^= 0x5A
    open(dst, "wb").write(bytes(data))
PY

rm -rf "$corpus/gga"
mkdir -p "$corpus/gga"
printf '$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n' > "$corpus/gga/gpgga"
printf '$GNGGA,235959.99,3342.6618,S,15112.4524,W,4,12,0.7,30.2,M,,M,1.2,0000*5B\r\n$GNGGA,000000.00,3342.6619,S,15112.4525,W,5,11,0.8,30.3,M,-22.1,M,2.0,0001*4E\r\n' > "$corpus/gga/gngga_two"
printf '$GPGGA,120000,48.07.038,N,011.31.000,E,2,5,,,,,,,*00\r\n' > "$corpus/gga/dotted_short"
# Lines that are no GGA with a position: another sentence, too few fields,
# too many, and numbers that do not read.
printf '$GPRMC,120000.00,A,4807.038,N,01131.000,E,0.0,0.0,010120,,*00\r\n$GPGGA,1,2,3\r\n$GPGGA%s\r\n$GPGGA,120000.00,nan,N,inf,E,1,08,0.9,1e999,M,x,M,,*00\r\n' "$(printf ',1%.0s' $(seq 1 40))" > "$corpus/gga/refused_lines"

rm -rf "$corpus/settings" "$corpus/accounts" "$corpus/reservations"
mkdir -p "$corpus/settings" "$corpus/accounts" "$corpus/reservations"
cp "$top/tests/e2e/data/veskNTRIP.ini" "$corpus/settings/e2e.ini"
cp "$top/tests/caster/data/serialsettings.ini" "$corpus/settings/serial.ini"
cp "$top/tests/accounts/data/NtripUserAccounts.ini" "$corpus/accounts/tests.ini"
cp "$top/tests/e2e/data/NtripUserAccounts.ini" "$corpus/accounts/e2e.ini"
cp "$top/tests/e2e/data/reservations" "$corpus/reservations/e2e"
# Values the readers doubt or refuse: a switch or number that does not read,
# a list with no item of its kind, an emptied credential, a record or key
# twice, a record without its name, and a last line cut without its end.
printf '[Misc]\nautoStartCaster=nein\nadminRWPassword=\nadminStaffList=,\n[IPbanSettings]\nenableBanLogic=1x\npermBannedIPs=nein\nexemptIPs=-4\n[Misc]\nautoStartCaster=true\n[Pushed]\npassword=\npassword=own-ma' > "$corpus/settings/doubted-values.ini"
printf '[UA000001]\norgKey=UA000001\nname=alice\npassword=!!no-base64\ndisabled=nein\nconnectionLimit=-4\n[UA000002]\norgKey=UA000002\nname=\npassword=\n[UA000003]\norgKey=UA000001\nname=alice\npassword=cnBhc3M=\nconnectionLimit=1x\n[UA000004]\nname=bob\npassw' > "$corpus/accounts/doubted-values.ini"
printf '[PushedInReservations]\n0\\mountPt=MP1\n0\\password=\n0\\oneIp=1x\n0\\useCount=-4\n1\\mountPt=MP1\n1\\password=pw\n2\\mountPt=\n2\\password=pw2\n3\\mountPt=MP3\n3\\useSSL=ture\n3\\passw' > "$corpus/reservations/doubted-values"
echo "fuzzseeds: corpora written to $corpus"
