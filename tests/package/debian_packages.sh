#!/usr/bin/env bash
# The Debian packages unpacked into an empty root, as dpkg would lay them out:
# the library's files and exports, then examples/lease_sandbox.c built
# against that root with pkg-config and with find_package(velmora_sdk), both
# leasing from the emulator of the tools package. With --with-velmora, the
# tools package's velmora leases, calls a service and releases too.
source "$(dirname "$0")/common.sh"
major="${version%%.*}"
runtime="$dist/libvelmora-sdk${major}_${version}_amd64.deb"
dev="$dist/libvelmora-sdk-dev_${version}_amd64.deb"
tools="$dist/velmora-tools_${version}_amd64.deb"
need "$runtime" "$dev" "$tools"

root="$scratch/root"
for deb in "$runtime" "$dev" "$tools"; do dpkg-deb -x "$deb" "$root"; done
lib="$(dirname "$(find "$root" -name "libvelmora_sdk.so.$version")")"
[ -d "$lib" ] || fail "no libvelmora_sdk.so.$version in the runtime package"
[ "$(readlink "$lib/libvelmora_sdk.so.$major")" = "libvelmora_sdk.so.$version" ] || fail "no SONAME link"
[ "$(readlink "$lib/libvelmora_sdk.so")" = "libvelmora_sdk.so.$major" ] || fail "no development link"
soname="$(objdump -p "$lib/libvelmora_sdk.so.$version" | awk '$1 == "SONAME" {print $2}')"
[ "$soname" = "libvelmora_sdk.so.$major" ] || fail "the library's SONAME is $soname, not libvelmora_sdk.so.$major"
others="$(nm -D --defined-only "$lib/libvelmora_sdk.so.$version" | awk '{print $3}' |
          grep -vE '^(ffi_velmora_sdk|bind_velmora_sdk|BIND_META_)' || true)"
[ -z "$others" ] || fail "the library exports more than its C ABI: $others"

export PKG_CONFIG_PATH="$lib/pkgconfig"
[ "$(pkg-config --modversion velmora_sdk)" = "$version" ] || fail "pkg-config reports another version"
# shellcheck disable=SC2046 # pkg-config prints a list of flags
cc "$source_dir/examples/lease_sandbox.c" $(pkg-config --cflags --libs velmora_sdk libcurl) -pthread \
  -o "$scratch/lease_pkg_config"

cmake -S "$here/consumer" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
  -DLEASE_SANDBOX_SOURCE="$source_dir/examples/lease_sandbox.c" >/dev/null
grep -q "^velmora_sdk_DIR:PATH=$root/" "$scratch/consumer/CMakeCache.txt" ||
  fail "find_package found another velmora_sdk: $(grep '^velmora_sdk_DIR' "$scratch/consumer/CMakeCache.txt")"
cmake --build "$scratch/consumer" >/dev/null

start_emulator "$root/usr/bin/velmora-gateway-emulator"
for program in "$scratch/lease_pkg_config" "$scratch/consumer/lease_sandbox"; do
  echo "== $(basename "$program") (${program#"$scratch/"})"
  LD_LIBRARY_PATH="$lib" "$program" "${gateway[@]}"
done

if [ "${1:-}" = --with-velmora ]; then
  velmora="$root/usr/bin/velmora"
  [ -x "$velmora" ] || fail "the tools package holds no velmora"
  [ "$("$velmora" version)" = "velmora $version" ] || fail "velmora version: $("$velmora" version)"
  echo "== velmora"
  VELMORA_BASE_URL="${gateway[0]}" VELMORA_TOKEN_URL="${gateway[1]}" VELMORA_CLIENT_ID="${gateway[2]}" \
    VELMORA_CLIENT_SECRET="${gateway[3]}" XDG_CONFIG_HOME="$scratch/config" \
    "$source_dir/examples/cli/lease.sh" "$velmora" | tee "$scratch/velmora.txt"
  grep -q "hello from the shell" "$scratch/velmora.txt" || fail "velmora call did not reach the echo service"
fi
echo "the Debian packages of $version work from $root"
