#!/usr/bin/env bash
# The real Linux drivers under test: boots Debian's kernel in QEMU (software emulation) with
# an ISA parallel port at 378, a 16550 UART and a USB serial adapter, runs the checks of
# scripts/drivers/guest-checks.sh inside it on this machine's root (mounted read-only over
# 9p), and lets the simulated printer on this machine's loopback judge every job.
#
# The guest (kernel, modules, initramfs) is built once and cached in BUILD_DIR/driver-vm.
# Prints the guest's console and fails when anything is wrong. Needs root for apt-get the
# first time; the packages are qemu-system-x86, busybox-static, cpio and kmod.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$(realpath -m "${BUILD_DIR:-build}")
vm=$build/driver-vm
# The guest sees this machine's root, but with folders of its own on /tmp and /run: a checkout
# or build folder there is shared with the guest on its own.
shares=()
for dir in "$src" "$build"; do
    case "$dir/" in
        /dev/* | /proc/* | /sys/*)
            echo "test-drivers: $dir is hidden in the guest by its own /dev, /proc or /sys;" \
                "use a checkout and a build folder elsewhere" >&2
            exit 2
            ;;
        /tmp/* | /run/*)
            case "$dir/" in "$src"/*) [ "$dir" = "$src" ] || continue ;; esac
            shares+=(--share "$dir")
            ;;
    esac
done

need=()
command -v qemu-system-x86_64 >/dev/null || need+=(qemu-system-x86)
[ -x /bin/busybox ] || need+=(busybox-static)
command -v cpio >/dev/null || need+=(cpio)
command -v depmod >/dev/null || need+=(kmod)
command -v python3 >/dev/null || need+=(python3)
command -v jq >/dev/null || need+=(jq)
command -v setpriv >/dev/null || need+=(util-linux)
if [ ${#need[@]} -gt 0 ]; then
    echo "test-drivers: installing ${need[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# The programs the guest runs, from this build.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)" --target tessaron-cli tessaron-printer-sim tessaron-vm-tool

# The guest: Debian's kernel and the modules it needs, never installed on this machine.
kernel_of() {
    apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
}
kernel_pkg=$(kernel_of)
if [ -z "$kernel_pkg" ] && [ ! -f "$vm/stamp" ]; then
    # A machine whose package lists were never fetched.
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    kernel_pkg=$(kernel_of)
fi
if [ -z "$kernel_pkg" ]; then
    # No package lists at all: the guest built before will do.
    kernel_pkg=$(cut -d' ' -f1 "$vm/stamp" 2>/dev/null || true)
fi
[ -n "$kernel_pkg" ] || { echo "test-drivers: no linux-image-amd64 in the package lists" >&2; exit 1; }
release=${kernel_pkg#linux-image-}
# The 9p root first, then the ports: parallel, USB serial.
modules="virtio_pci 9pnet_virtio 9p parport_pc ppdev lp xhci_pci ftdi_sio"
stamp="$kernel_pkg $( (cat scripts/drivers/init.sh; echo "$modules") | sha256sum | cut -c1-16)"
if [ "$(cat "$vm/stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "test-drivers: building the guest with $kernel_pkg"
    rm -rf "$vm"
    mkdir -p "$vm/deb" "$vm/initramfs/bin" "$vm/initramfs/modules"
    if ! (cd "$vm/deb" && apt-get download -qq "$kernel_pkg" 2>"$vm/download.log") ||
        ! ls "$vm"/deb/*.deb >/dev/null 2>&1; then
        echo "test-drivers: cannot download $kernel_pkg:" >&2
        cat "$vm/download.log" >&2
        exit 1
    fi
    dpkg-deb -x "$vm"/deb/*.deb "$vm/kernel"
    depmod -b "$vm/kernel" "$release"
    cp "$vm/kernel/boot/vmlinuz-$release" "$vm/vmlinuz"
    # shellcheck disable=SC2086 # one word per module
    modprobe -d "$vm/kernel" -S "$release" --show-depends -a $modules |
        awk '$1 == "insmod" && !seen[$2]++ {print $2}' >"$vm/modules.list"
    while read -r ko; do
        cp "$ko" "$vm/initramfs/modules/"
        basename "$ko" >>"$vm/initramfs/modules/order"
    done <"$vm/modules.list"
    cp /bin/busybox "$vm/initramfs/bin/busybox"
    ln -s busybox "$vm/initramfs/bin/sh"
    cp scripts/drivers/init.sh "$vm/initramfs/init"
    (cd "$vm/initramfs" && find . | cpio -o -H newc --quiet | gzip -1 >"$vm/initramfs.cpio.gz")
    rm -rf "$vm/deb" "$vm/kernel"
    echo "$stamp" >"$vm/stamp"
fi

exec python3 scripts/drivers/host.py \
    --qemu qemu-system-x86_64 \
    --kernel "$vm/vmlinuz" --initrd "$vm/initramfs.cpio.gz" \
    --sim "$build/tools/printer-sim/tessaron-printer-sim" \
    --guest-script "$src/scripts/drivers/guest-checks.sh" \
    --build "$build" --work "$vm/run" "${shares[@]}" \
    --timeout "${TESSARON_VM_TIMEOUT:-240}"
