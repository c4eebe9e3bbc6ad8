#!/usr/bin/env bash
# Generates the throw-away certificate authority of the stand-in booking
# service and a server certificate for 127.0.0.1 / localhost signed by it.
#
#   scripts/demo-ca.sh [--untrusted] <outdir>
#
# Writes into <outdir>:
#   ca.pem, ca.key            the CA (trusted by the program through VELMORA_SERVICE_CA_FILE)
#   server.pem, server.key    the service's certificate (chain: server, then CA) and key
# With --untrusted also a second, independent pair that nothing trusts:
#   untrusted-ca.pem, untrusted-ca.key, untrusted-server.pem, untrusted-server.key
#
# Files that are present, match each other and stay valid for another 30 days
# are reused, so the CA stays the same from run to run. Keys never leave
# <outdir>; keep it in a build folder (never commit a key).
set -euo pipefail

untrusted=0
outdir=""
for arg in "$@"; do
  case "$arg" in
    --untrusted) untrusted=1 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    -*) echo "demo-ca.sh: unknown option $arg" >&2; exit 2 ;;
    *) outdir="$arg" ;;
  esac
done
if [ -z "$outdir" ]; then
  echo "usage: demo-ca.sh [--untrusted] <outdir>" >&2
  exit 2
fi
command -v openssl >/dev/null || { echo "demo-ca.sh: openssl is not installed" >&2; exit 1; }
mkdir -p "$outdir"
umask 077

# make_pair <prefix> <CA common name>
make_pair() {
  local p="$1" cn="$2"
  local ca_key="$outdir/${p}ca.key" ca_pem="$outdir/${p}ca.pem"
  local key="$outdir/${p}server.key" pem="$outdir/${p}server.pem"

  if [ -s "$ca_key" ] && [ -s "$ca_pem" ] && [ -s "$key" ] && [ -s "$pem" ] \
     && openssl x509 -in "$ca_pem" -noout -checkend 2592000 >/dev/null 2>&1 \
     && openssl x509 -in "$pem" -noout -checkend 2592000 >/dev/null 2>&1 \
     && openssl verify -CAfile "$ca_pem" "$pem" >/dev/null 2>&1 \
     && [ "$(openssl pkey -in "$key" -pubout 2>/dev/null)" = "$(openssl x509 -in "$pem" -noout -pubkey 2>/dev/null)" ]; then
    return 0
  fi

  local tmp
  tmp="$(mktemp -d "$outdir/.demo-ca.XXXXXX")"
  trap 'rm -rf "$tmp"' RETURN

  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$tmp/ca.key" -out "$tmp/ca.pem" -days 3650 -sha256 \
    -subj "/O=Velmora stand-in service/CN=$cn" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" 2>/dev/null

  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$tmp/server.key" -out "$tmp/server.csr" \
    -subj "/O=Velmora stand-in service/CN=127.0.0.1" 2>/dev/null

  cat >"$tmp/server.ext" <<'EOF'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EOF
  openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" \
    -CAcreateserial -CAserial "$tmp/ca.srl" -days 365 -sha256 \
    -extfile "$tmp/server.ext" -out "$tmp/server.crt" 2>/dev/null
  cat "$tmp/server.crt" "$tmp/ca.pem" >"$tmp/server.pem"

  chmod 600 "$tmp/ca.key" "$tmp/server.key"
  chmod 644 "$tmp/ca.pem" "$tmp/server.pem"
  mv -f "$tmp/ca.key" "$ca_key"
  mv -f "$tmp/server.key" "$key"
  mv -f "$tmp/server.pem" "$pem"
  mv -f "$tmp/ca.pem" "$ca_pem"
}

make_pair "" "Velmora demo CA"
if [ "$untrusted" -eq 1 ]; then
  make_pair "untrusted-" "Velmora untrusted test CA"
fi
