#!/bin/sh
# The guest's first program: loads the drivers, mounts this machine's root read-only over 9p,
# runs the checks in it and powers the guest off. Console on ttyS0.
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /root
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
while read -r m; do
    insmod "/modules/$m" || echo "@@LOG cannot load the module $m"
done </modules/order
arg() { sed -n "s/.*tessaron\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
script=$(arg script)
if mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot /root; then
    for fs in proc:proc sysfs:sys devtmpfs:dev tmpfs:tmp tmpfs:run; do
        mount -t "${fs%%:*}" "${fs%%:*}" "/root/${fs#*:}"
    done
    mkdir -p /root/dev/pts /root/dev/shm
    mount -t devpts devpts /root/dev/pts
    mount -t tmpfs tmpfs /root/dev/shm
    # Folders under /tmp or /run of this machine (a checkout there), each shared on its own.
    i=0
    while share=$(arg "share$i") && [ -n "$share" ]; do
        mkdir -p "/root$share"
        mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 "share$i" "/root$share" ||
            echo "@@LOG cannot mount $share over 9p"
        i=$((i + 1))
    done
    chroot /root /bin/bash "$script" </dev/console >/dev/console 2>&1
    echo "@@EXIT $?"
else
    echo "@@LOG cannot mount the host's root over 9p"
    echo "@@EXIT 99"
fi
sync
reboot -f
