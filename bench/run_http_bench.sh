#!/usr/bin/env bash
# Runs the HTTP benchmarks against nginx on 127.0.0.1: nginx pinned to one
# core, the client to the other. Installs nginx when missing, makes a test CA
# and server certificate, and trusts the CA only inside a private mount
# namespace (the machine's own trust store is never changed). Stops nginx
# whatever happens.
#
#   bench/run_http_bench.sh [BUILD_DIR]      (after `make`)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bench="$build/bench/velmora_native_http_bench"
abi_bench="$build/bench/velmora_abi_http_bench"
for b in "$bench" "$abi_bench"; do [ -x "$b" ] || { echo "build first: make (missing $b)" >&2; exit 1; }; done

# nginx, and the HTTP stacks a Python program would pick instead of the binding.
"$root/scripts/setup.sh" nginx-light python3-aiohttp python3-requests
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

dir="$(mktemp -d /tmp/velmora-bench-XXXXXX)"
cleanup() {
  if [ -f "$dir/nginx.pid" ]; then kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true; fi
  sleep 0.2
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir"/{body,proxy,fastcgi,uwsgi,scgi}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
plain_port="$(free_port)"
tls_port="$(free_port)"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=velmora-bench-ca \
  -keyout "$dir/ca.key" -out "$dir/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1
echo "subjectAltName=IP:127.0.0.1" > "$dir/san.cnf"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
  -extfile "$dir/san.cnf" -out "$dir/server.pem" >/dev/null 2>&1
chmod -R a+rX "$dir"

sed -e "s|@DIR@|$dir|g" -e "s|@PLAIN_PORT@|$plain_port|g" -e "s|@TLS_PORT@|$tls_port|g" \
  "$root/bench/nginx/nginx.conf.in" > "$dir/nginx.conf"
taskset -c 1 "$nginx_bin" -p "$dir" -c "$dir/nginx.conf"
for _ in $(seq 50); do [ -f "$dir/nginx.pid" ] && break; sleep 0.1; done

plain="http://127.0.0.1:$plain_port/api/namespaces/bench"
tls="https://127.0.0.1:$tls_port/api/namespaces/bench"
system_bundle=/etc/ssl/certs/ca-certificates.crt
cat "$system_bundle" "$dir/ca.pem" > "$dir/bundle.pem"

echo "nginx on 127.0.0.1:$plain_port (plain) and :$tls_port (TLS), pinned to core 1; client pinned to core 0"
echo
echo "Through the C ABI, as a foreign caller polls futures:"
taskset -c 0 "$abi_bench" "http://127.0.0.1:$plain_port/" "http://127.0.0.1:$plain_port/oauth/token"
echo
echo "The built-in HTTP client alone, and fresh TLS connections:"
if unshare -m --propagation private true 2>/dev/null; then
  unshare -m --propagation private sh -c \
    "mount --bind '$dir/bundle.pem' '$system_bundle' && exec taskset -c 0 '$bench' '$plain' '$tls'"
else
  echo "(no private mount namespace here: the TLS rows are skipped)"
  taskset -c 0 "$bench" "$plain"
fi
echo
echo "Through the generated Python binding, beside aiohttp and requests:"
PYTHONPATH="$build/python" taskset -c 0 /usr/bin/python3 "$root/bench/python/http_bench.py" \
  "http://127.0.0.1:$plain_port/" "http://127.0.0.1:$plain_port/oauth/token"
if [ -f "$build/node/index.cjs" ] && command -v node >/dev/null; then
  echo
  echo "Through the generated Node binding, beside Node's fetch:"
  VELMORA_NODE_PACKAGE="$build/node" taskset -c 0 node "$root/bench/node/http_bench.mjs" \
    "http://127.0.0.1:$plain_port/" "http://127.0.0.1:$plain_port/oauth/token"
fi
