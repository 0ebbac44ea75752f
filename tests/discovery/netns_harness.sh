#!/usr/bin/env bash
# Network namespaces for the discovery end-to-end test. Nothing is created in, or
# sent from, the caller's own network namespace.
#   "$PFX-server": veth end $IP_S, a default route through the tablet end, a private
#                  system bus and avahi-daemon (mDNS only ever runs here)
#   "$PFX-tablet": veth end $IP_T, no mDNS stack (the test's querier runs here)
#   "$PFX-lo":     loopback only
# Usage: netns_harness.sh up | down | avahi-stop | avahi-start | env
# Needs root, iproute2, dbus-daemon, avahi-daemon. 'down' is idempotent.
set -euo pipefail

PFX=${KVX_PREFIX:?set KVX_PREFIX to a unique prefix, e.g. kvxt-\$\$}
NS_S=$PFX-server NS_T=$PFX-tablet NS_L=$PFX-lo
IF_S=$PFX-s0 IF_T=$PFX-t0  # veth ends, at most 15 characters
IP_S=10.77.0.1 IP_T=10.77.0.2
RUN=${KVX_RUN:-/tmp/$PFX-mdns}
BUS=unix:path=$RUN/system_bus_socket

log() { echo "netns_harness: $*" >&2; }

write_configs() {
  mkdir -p "$RUN/avahi-run"
  cat >"$RUN/dbus-system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>$BUS</listen>
  <pidfile>$RUN/dbus.pid</pidfile>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus"/>
  </policy>
  <include ignore_missing="no">/usr/share/dbus-1/system.d/avahi-dbus.conf</include>
</busconfig>
CONF
  cat >"$RUN/avahi-daemon.conf" <<CONF
[server]
host-name=$PFX-server-host
use-ipv4=yes
use-ipv6=no
allow-interfaces=$IF_S
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=no
publish-domain=no
[reflector]
enable-reflector=no
[rlimits]
CONF
}

up() {
  [ "$(id -u)" = 0 ] || { log "must run as root"; exit 2; }
  down quiet
  ip netns add "$NS_S"
  ip netns add "$NS_T"
  ip netns add "$NS_L"
  ip -n "$NS_L" link set lo up
  ip link add "$IF_S" netns "$NS_S" type veth peer name "$IF_T" netns "$NS_T"
  for ends in "$NS_S $IF_S $IP_S" "$NS_T $IF_T $IP_T"; do
    set -- $ends
    ip -n "$1" link set lo up
    ip netns exec "$1" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
    ip -n "$1" link set "$2" multicast on up
    ip -n "$1" addr add "$3/24" dev "$2"
    ip -n "$1" route add 224.0.0.0/4 dev "$2"
  done
  # The server's default route leads to the tablet end, which forwards nothing:
  # the route decides the server's address, and no packet leaves the pair.
  ip -n "$NS_S" route add default via "$IP_T" dev "$IF_S"
  write_configs
  # A private system bus on a path socket, reachable from any namespace.
  ip netns exec "$NS_S" dbus-daemon --config-file="$RUN/dbus-system.conf" --fork \
    </dev/null >"$RUN/dbus.log" 2>&1
  for _ in $(seq 50); do [ -S "$RUN/system_bus_socket" ] && break; sleep 0.1; done
  [ -S "$RUN/system_bus_socket" ] || { log "dbus-daemon did not start"; cat "$RUN/dbus.log" >&2; exit 1; }
  start_avahi
}

start_avahi() {
  # ip netns exec gives a private mount namespace: the daemon's pid file and socket
  # go to $RUN/avahi-run, bound over /run/avahi-daemon there only.
  mkdir -p /run/avahi-daemon
  : >"$RUN/avahi.log"
  ip netns exec "$NS_S" env DBUS_SYSTEM_BUS_ADDRESS="$BUS" sh -c '
      mount --bind "$1" /run/avahi-daemon &&
      exec avahi-daemon -f "$2" --no-drop-root --no-chroot --no-rlimits --no-proc-title' \
      sh "$RUN/avahi-run" "$RUN/avahi-daemon.conf" </dev/null >"$RUN/avahi.log" 2>&1 &
  echo $! >"$RUN/avahi.pid"
  for _ in $(seq 100); do
    grep -q 'Server startup complete' "$RUN/avahi.log" && break
    alive "$(cat "$RUN/avahi.pid")" || break
    sleep 0.1
  done
  grep -q 'Server startup complete' "$RUN/avahi.log" || { log "avahi-daemon did not start"; cat "$RUN/avahi.log" >&2; exit 1; }
}

stop_pid() {  # stop_pid FILE: TERM, up to 3 s, then KILL; only that PID
  local f=$1 pid
  [ -f "$f" ] || return 0
  pid=$(cat "$f"); [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 30); do alive "$pid" || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}
alive() {
  local st; st=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$st" ] && [ "$st" != Z ]
}

down() {
  stop_pid "$RUN/avahi.pid"
  stop_pid "$RUN/dbus.pid"
  for ns in "$NS_S" "$NS_T" "$NS_L"; do
    if ip netns list | grep -qw "^$ns"; then
      # whatever still runs in these namespaces was started by this test
      for p in $(ip netns pids "$ns"); do kill -KILL "$p" 2>/dev/null || true; done
      ip netns del "$ns"
    fi
  done
  rm -rf "$RUN"
  [ "${1:-}" = quiet ] || log "down"
}

case "${1:-}" in
  up) up ;;
  down) down ;;
  avahi-stop) stop_pid "$RUN/avahi.pid" ;;
  avahi-start) start_avahi ;;
  env) echo "NS_S=$NS_S NS_T=$NS_T NS_L=$NS_L IP_S=$IP_S IP_T=$IP_T RUN=$RUN DBUS_SYSTEM_BUS_ADDRESS=$BUS" ;;
  *) echo "usage: $0 up|down|avahi-stop|avahi-start|env" >&2; exit 2 ;;
esac
