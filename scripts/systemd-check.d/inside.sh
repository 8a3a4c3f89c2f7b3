#!/bin/bash
# Runs as a service in the booted container (scripts/systemd-check): installs
# the package as an administrator does, captures from the installed simulator
# on the container's loopback, and writes one line per check to results:
# "ok NAME" or "FAILED NAME: why".
set -u
here=/srv/check
results=$here/results
simulator=/usr/lib/dralmo/dralmo-device-simulator
: >"$results"

ok() { echo "ok $1" >>"$results"; }
failed() { echo "FAILED $1: $2" >>"$results"; }
check() { # NAME COMMAND...: ok when COMMAND succeeds
    local name=$1
    shift
    if "$@"; then ok "$name"; else failed "$name" "$*"; fi
}
# wait_for SECONDS COMMAND...: until COMMAND succeeds
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.5
    done
}
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o Dpkg::Use-Pty=0 "$@" </dev/null; }
install_package() { apt_get install --no-install-recommends "$here/dralmo.deb" >>"$here/apt.log" 2>&1; }

# A device on ADDRESS: the simulator sending FILE at BAUD, again for each
# connection (it serves one and exits; systemd starts it anew).
device() { # NAME ADDRESS FILE BAUD
    systemd-run --quiet --unit="device-$1" -p Restart=always -p RestartSec=100ms \
        "$simulator" --address "$2" --file "$3" --baud "$4" --burst-lines 4 --burst-pause-ms 200 --lifetime-ms 0
    wait_for 10 sh -c "journalctl -q -o cat -u device-$1 | grep -q '^[0-9]* listening'"
}
# device_file NAME CONF: /etc/dralmo/NAME.conf
device_file() { printf '%s\n' "$2" >"/etc/dralmo/$1.conf"; }
capture() { echo "/var/lib/dralmo/$1/$2"; }
inactive() { ! systemctl -q is-active "$1"; }
same_bytes() { cmp -s "$1" "$2"; }

ip link set lo up
for a in 127.0.0.2 127.0.0.3; do ip addr add "$a/8" dev lo 2>/dev/null; done
if ! install_package; then
    failed install "$(tail -n 5 "$here/apt.log")"
    exit 0
fi
ok install
mkdir -p /etc/dralmo

# What the devices send: every byte value, lone and paired breaks, no break
# at the end; the slow one long enough to be stopped in the middle.
{
    printf '24.12.26 06:00:01 00:00:41 118 T01 004930654321\r\n'
    for value in $(seq 0 255); do printf "\\$(printf %03o "$value")"; done
    printf 'lone CR\rlone LF\nCR LF\r\n no break at the end'
} >"$here/calls.bin"
for _ in $(seq 400); do cat "$here/calls.bin"; printf '\r\n'; done >"$here/slow.bin"

# A timer-started capture, byte for byte; the schedule from the device's
# file, and an accuracy of a second so that the check need not wait a minute.
device calls 127.0.0.2 "$here/calls.bin" 0
device_file calls "address=127.0.0.2
file=calls.txt
schedule=*:*:0/10"
mkdir -p /etc/systemd/system/dralmo@calls.timer.d
printf '[Timer]\nAccuracySec=1s\n' >/etc/systemd/system/dralmo@calls.timer.d/accuracy.conf
systemctl daemon-reload
systemctl enable --now --quiet dralmo@calls.timer
calls=$(capture calls calls.txt)
runs_ended() { # UNIT N: N runs of UNIT have ended
    [ "$(journalctl -q -o cat -u "$1" | grep -c 'exit status [0-9]*$')" -ge "$2" ] && inactive "$1"
}
if wait_for 60 runs_ended dralmo@calls.service 1; then
    check "timer-started capture is byte-exact" same_bytes "$calls" "$here/calls.bin"
    check "timer-started run succeeded" \
        test "$(systemctl show -P Result dralmo@calls.service)" = success
else
    failed "timer-started capture" "no run ended within 60 s: $(systemctl status --no-pager dralmo@calls.timer 2>&1 | tail -n 5)"
fi

# systemctl stop in the middle of a run: everything the device sent is in
# the file, nothing else.
device slow 127.0.0.3 "$here/slow.bin" 9600
device_file slow "address=127.0.0.3
file=slow.txt"
systemctl start --no-block dralmo@slow.service
slow=$(capture slow slow.txt)
sent_some() { journalctl -q -o cat -u device-slow | grep -q ' sent [0-9]* total [0-9]*$'; }
if wait_for 20 sent_some; then
    sleep 3
    systemctl stop dralmo@slow.service
    wait_for 10 sh -c "journalctl -q -o cat -u device-slow | grep -q ' peer-\(closed\|reset\)$'"
    total=$(journalctl -q -o cat -u device-slow | sed -n 's/.* sent [0-9]* total \([0-9]*\)$/\1/p' | tail -n 1)
    head -c "$total" "$here/slow.bin" >"$here/slow.sent"
    check "stopped run keeps every byte sent ($total)" same_bytes "$slow" "$here/slow.sent"
    check "stopped run is not failed" test "$(systemctl show -P Result dralmo@slow.service)" = success
else
    failed "stopped run" "the device sent nothing within 20 s"
fi

# Archiving by hand as root in a unit's folder leaves it the unit's.
touch -d '-40 days' "$slow"
(cd "$(dirname "$slow")" && dralmo-archive slow.txt 2>>"$here/archive.log")
folder_owner=$(stat -L -c %u:%g "$(dirname "$slow")")
check "archiving by hand as root keeps the folder the unit's ($folder_owner)" \
    sh -c "[ \"\$(stat -L -c %u:%g '$(dirname "$slow")/archive' '$(dirname "$slow")'/archive/*-slow.txt | sort -u)\" = '$folder_owner' ]"

# A refused connection is a warning or worse in the journal.
device_file gone "address=127.0.0.4
file=gone.txt"
systemctl start dralmo@gone.service 2>/dev/null
check "journalctl -p warning shows the refused connection" \
    sh -c "journalctl -q -o cat -p warning -u dralmo@gone.service | grep -q 'failed: connection refused'"
check "journalctl -p warning shows no routine line" \
    sh -c "! journalctl -q -o cat -p warning -u dralmo@calls.service | grep -q ."

# A schedule systemd does not take: the generator says so at daemon-reload,
# as an error, and the timer keeps its default.
device_file odd "address=127.0.0.5
file=odd.txt
schedule=every tuesday"
systemctl daemon-reload
check "journalctl -p err shows a schedule systemd does not take" \
    sh -c "journalctl -q -o cat -p err | grep -q 'odd.conf: schedule=every tuesday is not a calendar event'"
check "that timer keeps its default schedule" \
    sh -c "systemctl show -P TimersCalendar dralmo@odd.timer | grep -q 'OnCalendar=\\*-\\*-\\* \\*:00/15:00'"
rm /etc/dralmo/odd.conf

# Within the bound, under the systemd that runs it.
exposure=$(systemd-analyze security --no-pager dralmo@calls.service 2>&1 | sed -n 's/.*Overall exposure level for dralmo@calls.service: \([0-9.]* [A-Z]*\).*/\1/p')
check "systemd-analyze security: $exposure" sh -c "case '$exposure' in [0-2].*' OK') true ;; *) false ;; esac"

# Remove and install again: the timer captures again without a hand. The
# removal comes right after a run has ended, seconds before the next.
run_count() { journalctl -q -o cat -u dralmo@calls.service | grep -c 'exit status [0-9]*$'; }
wait_for 30 runs_ended dralmo@calls.service $(($(run_count) + 1))
apt_get remove dralmo >>"$here/apt.log" 2>&1
check "removal leaves the timer not failed" sh -c "! systemctl -q is-failed dralmo@calls.timer"
runs_before=$(run_count)
install_package
check "installing again starts the enabled timer" systemctl -q is-active dralmo@calls.timer
if wait_for 60 runs_ended dralmo@calls.service $((runs_before + 1)); then
    # Each run continues the file: the earlier content with uniform CR LF
    # breaks, then this run's bytes as they came.
    : >"$here/calls.expected"
    for _ in $(seq "$(run_count)"); do
        perl -0777 -pe 's/\r\n|\r|\n/\r\n/g' "$here/calls.expected" >"$here/calls.earlier"
        cat "$here/calls.earlier" "$here/calls.bin" >"$here/calls.expected"
    done
    check "after reinstalling, the timer captured again ($(run_count) runs, byte-exact)" \
        same_bytes "$calls" "$here/calls.expected"
else
    failed "after reinstalling, the timer captured again" "no run within 60 s"
fi

# Purge: the enabled links go; the captures stay.
apt_get purge dralmo >>"$here/apt.log" 2>&1
check "purge removes the enabled timer links" \
    sh -c "! ls /etc/systemd/system/*.wants/dralmo@* >/dev/null 2>&1"
check "purge keeps the captures" test -s "$calls"
journalctl -b --no-pager >"$here/journal.txt" 2>&1
exit 0
