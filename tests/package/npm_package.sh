#!/usr/bin/env bash
# The npm package installed into an empty folder (npm install ./velmora-sdk-
# VERSION.tgz, its dependencies from the npm registry), with neither
# VELMORA_SDK_LIBRARY nor the build's package in sight: the Node lease example
# runs through import, a lease runs through require(), and tsc --strict
# accepts a typed program and rejects a wrong one.
#   npm_package.sh EMULATOR
source "$(dirname "$0")/common.sh"
tarball="$dist/velmora-sdk-$version.tgz"
need "$tarball"
app="$scratch/app"
mkdir "$app"
cp "$tarball" "$source_dir/examples/node/lease_sandbox.mjs" "$here"/node/* "$app/"
cd "$app"
echo '{ "name": "velmora-package-test", "private": true }' >package.json
npm install --no-audit --no-fund --loglevel=error "./velmora-sdk-$version.tgz"
library="node_modules/velmora-sdk/lib/linux-x64/libvelmora_sdk.so.${version%%.*}"
[ -f "$library" ] || fail "the package holds no $library"
node=(env -u VELMORA_SDK_LIBRARY -u VELMORA_NODE_PACKAGE -u NODE_PATH node)

start_emulator "$1"
echo "== import"
"${node[@]}" lease_sandbox.mjs "${gateway[@]}"
echo "== require"
"${node[@]}" lease_require.cjs "$version" "${gateway[@]}"

echo "== tsc --noEmit --strict"
tsc=("$source_dir/bindings/node/node_modules/.bin/tsc" --noEmit --strict --target es2022
     --lib es2022,esnext.disposable --module nodenext --moduleResolution nodenext
     --types node --typeRoots "$source_dir/bindings/node/node_modules/@types")
[ -x "${tsc[0]}" ] || fail "no TypeScript compiler: scripts/setup.sh installs it"
"${tsc[@]}" good.ts
if "${tsc[@]}" bad.ts >"$scratch/bad.txt"; then fail "tsc accepted bad.ts"; fi
cat "$scratch/bad.txt"
grep -q "bad.ts(6,.*error TS2345: Argument of type 'string' is not assignable to parameter of type 'number'" \
  "$scratch/bad.txt" || fail "tsc rejected bad.ts for another reason"
echo "the npm package of $version works from $app"
