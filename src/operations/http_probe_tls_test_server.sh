#!/usr/bin/env bash
# A TLS server for the https probe test of the Windows build under Wine, which has no
# TLS server of its own to test against: `openssl s_server` on a free loopback port with
# a self-signed certificate for 127.0.0.1 and localhost, which Windows (and Wine) does
# not trust. It answers every request "200 ok", so a probe that skipped the certificate
# check would show healthy. ctest starts it before the test program and stops it after
# (a fixture); the test program reads the port from <dir>/port.
#
# Usage: http_probe_tls_test_server.sh start|stop <dir>
set -euo pipefail
action=$1
dir=$2
case "$action" in
  start)
    rm -rf "$dir" && mkdir -p "$dir"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
      -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1' -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    (setsid openssl s_server -quiet -www -accept "127.0.0.1:$port" -cert "$dir/cert.pem" -key "$dir/key.pem" \
      </dev/null >"$dir/server.log" 2>&1 & echo $! >"$dir/pid")
    # Ready when a client that trusts the certificate gets the page.
    for _ in $(seq 1 50); do
      if printf 'GET / HTTP/1.0\r\n\r\n' | openssl s_client -quiet -verify_return_error -CAfile "$dir/cert.pem" \
        -verify_ip 127.0.0.1 -connect "127.0.0.1:$port" 2>/dev/null | grep -q '200 ok'; then
        echo "$port" >"$dir/port"
        exit 0
      fi
      sleep 0.1
    done
    echo "tls test server did not start: $(cat "$dir/server.log")" >&2
    exit 1
    ;;
  stop)
    [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
    ;;
esac
