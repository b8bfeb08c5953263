#!/usr/bin/env bash
# Makes aarch64 executables run on this machine through qemu-user-static and
# binfmt_misc, so that an aarch64 shim can exec aarch64 fake compilers (and
# the machine's own ones) as it would natively. Mounts binfmt_misc if needed
# and registers an entry of its own unless one that preserves argv[0] is
# there already: the shim classifies itself by argv[0], so the kernel must
# hand the original one to qemu (flag P), and qemu knows it gets one by the
# name it is started under (…-binfmt-P).
# Exit status 0: aarch64 programs run; 77: they cannot here (the reason is
# printed).
set -euo pipefail
qemu=$(command -v qemu-aarch64-static || true)
[[ -n $qemu ]] || { echo "qemu-user-static is not installed"; exit 77; }
dir=/proc/sys/fs/binfmt_misc
if [[ ! -e $dir/register ]]; then
  mount -t binfmt_misc binfmt_misc "$dir" 2>/dev/null || { echo "cannot mount binfmt_misc (needs root)"; exit 77; }
fi

usable() {
  local entry
  for entry in "$dir"/qemu-aarch64 "$dir"/tavik-aarch64; do
    [[ -f $entry ]] && grep -qx enabled "$entry" && grep -q '^flags:.*P' "$entry" && return 0
  done
  return 1
}

if ! usable; then
  # F: the kernel opens the interpreter now, so it is found from any mount
  # namespace and the link below may go.
  link_dir=$(mktemp -d)
  ln -s "$qemu" "$link_dir/qemu-aarch64-binfmt-P"
  magic='\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
  mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  [[ -e $dir/tavik-aarch64 ]] && echo -1 >"$dir/tavik-aarch64"
  echo ":tavik-aarch64:M::$magic:$mask:$link_dir/qemu-aarch64-binfmt-P:PF" >"$dir/register" 2>/dev/null ||
    { rm -rf "$link_dir"; echo "cannot register with binfmt_misc (needs root in the initial namespace)"; exit 77; }
  rm -rf "$link_dir"
fi
usable || { echo "no binfmt_misc entry for aarch64 that preserves argv[0]"; exit 77; }
