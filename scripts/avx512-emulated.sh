#!/usr/bin/env bash
# Runs the AVX-512 kernels for real on a machine without AVX-512: the kernel
# differential tests, built statically, boot with a busybox initramfs in an
# emulated PC whose processor has AVX-512F (bochs, model corei7_skylake_x),
# and report over the emulated serial port. Slow (about half an hour: the
# emulator runs some tens of millions of instructions a second, on one
# emulated processor, so a case's threads take turns), so it is no part of
# ctest or CI.
#
#   scripts/avx512-emulated.sh [BUILD_DIR]      default: build-avx512-emulated
#
# What it does:
#   1. installs what is missing from Debian (the emulator, its BIOS and
#      terminal display, busybox-static, cpio, genisoimage, isolinux and
#      syslinux-common, libgtest-dev) and unpacks Debian's kernel
#      (linux-image-amd64's image, fetched with apt-get download) into
#      BUILD_DIR/emulator;
#   2. configures BUILD_DIR as a Release build linked with -static (libgomp's
#      archive in place of its shared object) and builds the test programs of
#      the plan below;
#   3. packs them, busybox and an /init that runs them into an initramfs, and
#      that with the kernel onto a CD image booted by isolinux (console on
#      ttyS0);
#   4. boots the image in bochs (no window: the terminal display, inside
#      `script` for a terminal of its own), waits until /init writes its end
#      line to the serial log (or AVX512_EMULATED_TIMEOUT seconds, default
#      5400, pass), stops the emulator and prints the results.
#
# Exit status 0 only when the emulated processor reports avx512f in
# /proc/cpuinfo, every program of the plan exited 0, ran at least one case
# on the avx512 path, and skipped none, and the end line came. The serial
# log (BUILD_DIR/emulator/serial.log) and the emulator's log (bochs.log)
# stay for a look afterwards.
#
# Environment: AVX512_EMULATED_TIMEOUT (seconds of real time for the
# emulated run), AVX512_EMULATED_CPU (the emulator's processor model; its
# tigerlake model, which has AVX-512 too, stops the kernel while it starts
# its security modules), AVX512_EMULATED_PLAN (a file of
# "program gtest-filter" lines in place of the plan below).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-avx512-emulated}
mkdir -p "$build"
build=$(cd "$build" && pwd)
work=$build/emulator
timeout=${AVX512_EMULATED_TIMEOUT:-5400}
cpu_model=${AVX512_EMULATED_CPU:-corei7_skylake_x}
say() { printf 'avx512-emulated: %s\n' "$*"; }

# The plan: each test program and the cases it runs. The cases are those
# that reach an AVX-512 kernel (the parameter /avx512, and the tests that
# choose each path in turn); each compares the 512-bit kernels with the
# plain ones or the scan inside the case. Every vector operation of the
# 512-bit sets is reached: the bounds kernels take dimensions and node
# counts on and off every width and segment, the engine's cases odd shapes,
# tails and special values, the kinds their masked tails.
plan_text='
test_bounds_kernels BoundsKernels.*/avx512
test_engine_winners EngineWinners.ScanRuleWorkedByHand/*:EngineWinners.MapOfNoNodeReportsNodeZero/*:EnginePaths.*:EngineWinners.SameWinnersAsTheScanOnEveryCase/avx512
test_engine_filtered FilteredSearch.*/avx512
test_engine_projected ProjectedSearch.*/avx512:SearchOnThePathChosen.*
test_engine_iterations EngineIterations.*/avx512
test_map_kinds KindIterations.*/avx512
'
if [[ -n ${AVX512_EMULATED_PLAN:-} ]]; then
  plan_text=$(cat "$AVX512_EMULATED_PLAN")
fi
programs=()
while read -r program _; do
  [[ -n $program ]] && programs+=("$program")
done <<<"$plan_text"

# 1. What the emulated machine needs, from Debian.
needed=(bochs bochsbios vgabios bochs-term busybox-static cpio genisoimage isolinux syslinux-common libgtest-dev)
missing=()
for package in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
mkdir -p "$work"
kernel=$work/vmlinuz
if [[ ! -s $kernel ]]; then
  image=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  if [[ -z $image ]]; then
    apt-get update -qq
    image=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  fi
  say "fetching the kernel of $image"
  rm -rf "$work/kernel-package"
  mkdir -p "$work/kernel-package"
  (cd "$work/kernel-package" && apt-get download -q "$image" >/dev/null 2>&1)
  dpkg-deb --fsys-tarfile "$work"/kernel-package/*.deb | tar -x -C "$work/kernel-package" --wildcards './boot/vmlinuz-*'
  cp "$work"/kernel-package/boot/vmlinuz-* "$kernel"
  rm -rf "$work/kernel-package"
fi
busybox=/bin/busybox
if readelf -l "$busybox" | grep -c INTERP >/dev/null; then
  echo "avx512-emulated: $busybox is not the static busybox (busybox-static)" >&2
  exit 2
fi

# 2. The test programs, linked statically.
gomp=$(${CXX:-c++} -print-file-name=libgomp.a)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-static \
  -DOpenMP_gomp_LIBRARY="$gomp" >"$work/configure.log"
# The static C library warns of dlopen and getaddrinfo, which these
# programs never reach; the log keeps the full output.
cmake --build "$build" --target "${programs[@]}" >"$work/build.log" || {
  tail -n 40 "$work/build.log" >&2
  exit 2
}

# 3. The initramfs and the CD image.
rootfs=$work/rootfs
rm -rf "$rootfs" "$work/cd"
mkdir -p "$rootfs"/{bin,dev,proc,sys,tmp,tests} "$work/cd/isolinux"
cp "$busybox" "$rootfs/bin/busybox"
for program in "${programs[@]}"; do
  strip -o "$rootfs/tests/$program" "$build/tests/$program"
done
printf '%s\n' "$plan_text" | grep . >"$rootfs/tests/plan"
cat >"$rootfs/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
export PATH=/bin HOME=/tmp OMP_WAIT_POLICY=passive
cd /tmp
echo "avx512-emulated: flags:$(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2)"
while read -r program filter; do
  echo "avx512-emulated: start $program $filter"
  /tests/$program --gtest_filter="$filter" --gtest_color=no
  echo "avx512-emulated: exit $program $?"
done </tests/plan
echo "avx512-emulated: end"
# The host stops the emulator once it has read the line above; powering off
# at once could cut the serial port's last bytes.
sleep 120
poweroff -f
EOF
chmod +x "$rootfs/init"
(cd "$rootfs" && find . | cpio -o -H newc --quiet | gzip -9) >"$work/cd/initrd.gz"
cp "$kernel" "$work/cd/vmlinuz"
cp /usr/lib/ISOLINUX/isolinux.bin /usr/lib/syslinux/modules/bios/ldlinux.c32 "$work/cd/isolinux/"
# The emulator's XSAVES and XSAVEC give the size of the standard form for
# the compacted one, and its CPUID gives the protection-key state no size:
# the kernel would find the sizes inconsistent and turn XSAVE (and with it
# AVX and AVX-512) off. Without those three features (CPUID bits 10*32+1
# xsavec, 10*32+3 xsaves, 16*32+3 pku and 16*32+4 ospke) it saves the
# AVX-512 state in the standard form, whose sizes agree.
cat >"$work/cd/isolinux/isolinux.cfg" <<'EOF'
DEFAULT tests
PROMPT 0
TIMEOUT 0
LABEL tests
  KERNEL /vmlinuz
  INITRD /initrd.gz
  APPEND console=ttyS0,115200 loglevel=4 panic=-1 mitigations=off clearcpuid=321,323,515,516
EOF
genisoimage -quiet -o "$work/tests.iso" -b isolinux/isolinux.bin -c isolinux/boot.cat -no-emul-boot \
  -boot-load-size 4 -boot-info-table -J -R "$work/cd"

# 4. The emulated run.
cat >"$work/bochsrc" <<EOF
megs: 768
cpu: model=$cpu_model, count=1, ips=200000000, reset_on_triple_fault=0
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
ata0-master: type=cdrom, path=$work/tests.iso, status=inserted
boot: cdrom
com1: enabled=1, mode=file, dev=$work/serial.log
display_library: term
log: $work/bochs.log
panic: action=fatal
error: action=report
info: action=report
clock: sync=none, time0=local
EOF
# The emulator starts in its debugger: continue, and leave when it stops.
printf 'c\nquit\n' >"$work/debugger.rc"
rm -f "$work/serial.log" "$work/bochs.log"
say "booting $cpu_model with ${programs[*]} (time-out ${timeout} s)"
started=$(date +%s)
(cd "$work" && TERM=xterm exec script -qefc "exec bochs-bin -q -f bochsrc -rc debugger.rc" /dev/null \
  </dev/null >"$work/screen.log" 2>&1) &
emulator=$!
# The terminal display draws on a terminal of its own (it names it on
# start); nobody reads that one, so once its buffer is full the emulator
# would stop in a write. Read it away.
drain=
# Stopped early (a signal, an error), the script takes the emulator along.
trap 'kill "$emulator" $drain 2>/dev/null || true' EXIT
ended=no
# Seconds of real time from the start to the shell of /init and to the end
# of each program, as the serial log shows them (to the poll's 5 s).
declare -A done_after=()
while kill -0 "$emulator" 2>/dev/null; do
  if [[ -z $drain ]]; then
    screen=$(grep -ao 'connected to screen "[^"]*"' "$work/screen.log" 2>/dev/null | head -n 1 | cut -d'"' -f2 || true)
    if [[ -n $screen ]]; then
      (stty -F "$screen" raw -echo && exec cat "$screen" >/dev/null) 2>/dev/null &
      drain=$!
    fi
  fi
  if [[ -f $work/serial.log ]]; then
    now=$(($(date +%s) - started))
    while read -r line; do
      [[ -n ${done_after[$line]:-} ]] || done_after[$line]=$now
    done < <(tr -d '\r' <"$work/serial.log" | sed -n 's/^avx512-emulated: \(flags\):.*/\1/p; s/^avx512-emulated: \(exit [^ ]*\) .*/\1/p')
    if grep -aq '^avx512-emulated: end' "$work/serial.log"; then
      ended=yes
      break
    fi
  fi
  if (($(date +%s) - started > timeout)); then
    say "time-out after ${timeout} s" >&2
    break
  fi
  sleep 5
done
# `script` ends the emulator it started (the emulator itself takes SIGTERM
# for a request from its display and carries on).
inner=$(pgrep -P "$emulator" 2>/dev/null || true)
kill "$emulator" 2>/dev/null || true
wait "$emulator" 2>/dev/null || true
for pid in $inner; do
  kill -KILL "$pid" 2>/dev/null || true
done
if [[ -n $drain ]]; then kill "$drain" 2>/dev/null || true; fi
elapsed=$(($(date +%s) - started))

# The results.
log=$work/results.log
tr -d '\r' <"$work/serial.log" >"$log" 2>/dev/null || : >"$log"
sed -n '/^avx512-emulated: flags/,$p' "$log"
say "booted in ${done_after[flags]:-?} s of real time"
status=0
flags=$(grep -a -m1 '^avx512-emulated: flags' "$log" || true)
if [[ " $flags " != *" avx512f "* ]]; then
  say "the emulated processor does not report avx512f" >&2
  status=1
fi
for program in "${programs[@]}"; do
  section=$(sed -n "/^avx512-emulated: start $program /,/^avx512-emulated: exit $program /p" "$log")
  code=$(printf '%s\n' "$section" | sed -n "s/^avx512-emulated: exit $program //p")
  on_avx512=$(printf '%s\n' "$section" | grep -c '^\[       OK \] .*/avx512 ' || true)
  passed=$(printf '%s\n' "$section" | grep -c '^\[       OK \] ' || true)
  skipped=$(printf '%s\n' "$section" | grep -c '^\[  SKIPPED \] ' || true)
  failed=$(printf '%s\n' "$section" | grep -c '^\[  FAILED  \] .* ([0-9]* ms)$' || true)
  say "$program: exit ${code:-none}, $passed passed ($on_avx512 on avx512), $failed failed, $skipped skipped;" \
    "done ${done_after[exit $program]:-?} s from the start"
  if [[ $code != 0 || $on_avx512 -eq 0 || $skipped -ne 0 ]]; then status=1; fi
done
if [[ $ended != yes ]]; then
  say "no end line from the emulated machine" >&2
  status=1
fi
say "emulated run: ${elapsed} s of real time; status $status"
exit "$status"
