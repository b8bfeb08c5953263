#!/usr/bin/env bash
# Makes aarch64 executables run on this machine through qemu-user-static and
# binfmt_misc, so that an aarch64 shim can exec aarch64 fake compilers (and
# the machine's own ones) as it would natively. Mounts binfmt_misc if needed
# and registers an entry of its own, `tavik-aarch64`, with flags PF:
#   P: the shim classifies itself by argv[0], so the kernel must hand the
#      original one to qemu, and qemu knows it gets one by the name it is
#      started under (…-binfmt-P);
#   F: the kernel opens the interpreter now, so it is found from any mount
#      namespace and the link below may go;
#   and not O: with O the kernel opens the program for qemu, and when the
#      program is started with descriptor 0 closed that open takes
#      descriptor 0, so a closed standard input arrives as the program's own
#      file (qemu-user-static's entry, /usr/lib/binfmt.d/qemu-aarch64.conf,
#      has OPF).
# The kernel tries the newest entry first, so ours is registered afresh each
# time and comes before qemu's own, which is left as it is.
# Prints the flags of the entry in use: "flags PF". Exit status 0: aarch64
# programs run; 77: they cannot here (the reason is printed).
set -euo pipefail
qemu=$(command -v qemu-aarch64-static || true)
[[ -n $qemu ]] || { echo "qemu-user-static is not installed"; exit 77; }
dir=/proc/sys/fs/binfmt_misc
if [[ ! -e $dir/register ]]; then
  mount -t binfmt_misc binfmt_misc "$dir" 2>/dev/null || { echo "cannot mount binfmt_misc (needs root)"; exit 77; }
fi

flags_of() { sed -n 's/^flags: *//p' "$1"; }
enabled_with_p() { [[ -f $1 ]] && grep -qx enabled "$1" && [[ $(flags_of "$1") == *P* ]]; }

link_dir=$(mktemp -d)
ln -s "$qemu" "$link_dir/qemu-aarch64-binfmt-P"
magic='\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
registered=true
{ [[ ! -e $dir/tavik-aarch64 ]] || echo -1 >"$dir/tavik-aarch64"; } 2>/dev/null || registered=false
if $registered; then
  echo ":tavik-aarch64:M::$magic:$mask:$link_dir/qemu-aarch64-binfmt-P:PF" >"$dir/register" 2>/dev/null ||
    registered=false
fi
rm -rf "$link_dir"

if $registered && enabled_with_p "$dir/tavik-aarch64"; then
  echo "flags $(flags_of "$dir/tavik-aarch64")"
elif enabled_with_p "$dir/qemu-aarch64"; then
  # Not root in the initial namespace: qemu's own entry it is, with its flags.
  echo "flags $(flags_of "$dir/qemu-aarch64")"
else
  echo "no binfmt_misc entry for aarch64 that preserves argv[0], and none can be registered here (needs root)"
  exit 77
fi
