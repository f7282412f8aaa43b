#!/usr/bin/env bash
# A small cluster of network namespaces on this machine, for running
# somtrain-mpi across hosts that talk over TCP:
#
#   scripts/netns-cluster.sh up NAME HOSTS [DELAY_MS]   make NAME-hub and NAME-h1 .. NAME-hHOSTS
#   scripts/netns-cluster.sh run NAME PROCESSES PROGRAM [ARG...]
#                                                       mpirun PROGRAM on hosts 1 .. PROCESSES
#   scripts/netns-cluster.sh cut NAME HOST              drop every packet on host HOST's link
#   scripts/netns-cluster.sh down NAME                  end its processes, remove its namespaces
#   scripts/netns-cluster.sh sweep PREFIX               take down every cluster PREFIXpid-... whose
#                                                       process pid is gone (status 1 if one stays)
#   scripts/netns-cluster.sh check                      can namespaces be made here? (status 0 if so)
#
# Host i is the namespace NAME-hi with one interface, eth0, address
# 10.77.0.(10+i)/24 on a veth link to the bridge br0 of NAME-hub. mpirun runs
# in NAME-hub (address 10.77.0.1) and reaches the hosts through
# scripts/netns-agent.sh, which enters a host's namespace where ssh would log
# in. Nothing is routed out of the namespaces: every address exists only
# inside them, so several clusters can be up at once under different names.
#
# With DELAY_MS, each link passes through a wirefilter that holds every frame
# DELAY_MS milliseconds in each direction (the kernel here has no netem):
# host eth0 - veth - bridge bi - tap tai - vde_switch - wirefilter - tap tbi -
# br0. A message from host to host crosses two links, so its one-way delay is
# 2 x DELAY_MS and its round trip 4 x DELAY_MS.
#
# `up` prints the host addresses, one a line. Its state (the hostfile, the vde
# sockets and logs) is kept in ${TMPDIR:-/tmp}/NAME.netns, removed by `down`.
#
# `run` starts mpirun (or $MPIRUN) in NAME-hub with one process a host (rank
# r on host r + 1), TCP between them, and the options of the README's
# somtrain-mpi section for a run that loses a machine: mpirun's daemons give
# up on a silent one after 15 + 3 x 5 s. Standard input, the environment and
# the working directory pass to the processes; the exit status is mpirun's.
set -euo pipefail

hostAddress() { echo "10.77.0.$((10 + $1))"; }

state() { echo "${TMPDIR:-/tmp}/$1.netns"; }

check() {
    local probe="somtrain-probe-$$-$RANDOM"
    ip netns add "$probe" 2>/dev/null || return 1
    local ok=0
    ip -n "$probe" link add p0 type veth peer name p1 2>/dev/null || ok=1
    ip netns delete "$probe" 2>/dev/null || true
    return $ok
}

up() {
    local name=$1 hosts=$2 delay=${3:-}
    local hub="$name-hub" dir
    dir=$(state "$name")
    mkdir -p "$dir"
    ip netns add "$hub"
    ip -n "$hub" link set lo up
    ip -n "$hub" link add br0 address 02:00:00:00:00:01 type bridge
    ip -n "$hub" addr add 10.77.0.1/24 dev br0
    ip -n "$hub" link set br0 up
    # mpirun gives up on a daemon that stops answering when its connection
    # fails: by keepalive when the connection was idle (the options of
    # `run`), by TCP's retransmission limit when data was in flight, which at
    # the default of 15 retries is 15 minutes; 6 make it about 25 s. Any
    # message that mpirun sends to the daemon after the cut is such data: the
    # test of a cut while mpirun forwards standard input makes one. The hosts
    # keep the default: with 6 there, the MPI connections of the other
    # processes to the cut host would time out first and end the run by an
    # MPI error instead.
    ip netns exec "$hub" sysctl -qw net.ipv4.tcp_retries2=6
    for ((i = 1; i <= hosts; ++i)); do
        local host="$name-h$i"
        ip netns add "$host"
        ip -n "$host" link set lo up
        ip -n "$hub" link add "v$i" type veth peer name eth0 netns "$host"
        ip -n "$host" addr add "$(hostAddress "$i")/24" dev eth0
        ip -n "$host" link set eth0 up
        if [[ -n "$delay" ]]; then
            # The host's side of the link on a bridge of its own with tap A,
            # which vde_switch serves; wirefilter carries the frames from the
            # switch to tap B, on br0, and back, each way after the delay.
            ip -n "$hub" link add "b$i" type bridge
            ip -n "$hub" link set "v$i" master "b$i"
            ip -n "$hub" tuntap add "ta$i" mode tap
            ip -n "$hub" tuntap add "tb$i" mode tap
            ip -n "$hub" link set "ta$i" master "b$i"
            ip -n "$hub" link set "tb$i" master br0
            for link in "b$i" "ta$i" "tb$i"; do ip -n "$hub" link set "$link" up; done
            ip netns exec "$hub" vde_switch --daemon --hub --tap "ta$i" --sock "$dir/switch$i" \
                </dev/null >"$dir/switch$i.log" 2>&1
            ip netns exec "$hub" setsid -f sh -c \
                "sleep infinity | wirefilter -v '$dir/switch$i:tap://tb$i' -d '$delay'" \
                </dev/null >"$dir/wirefilter$i.log" 2>&1
        else
            ip -n "$hub" link set "v$i" master br0
        fi
        ip -n "$hub" link set "v$i" up
    done
    # Static neighbour entries: no ARP on links that may be slow or cut.
    for ((i = 1; i <= hosts; ++i)); do
        local mac
        mac=$(ip -n "$name-h$i" -o link show eth0 | sed -n 's/.*link\/ether \([^ ]*\).*/\1/p')
        ip -n "$hub" neigh replace "$(hostAddress "$i")" lladdr "$mac" dev br0 nud permanent
        for ((j = 1; j <= hosts; ++j)); do
            ((i == j)) || ip -n "$name-h$j" neigh replace "$(hostAddress "$i")" lladdr "$mac" dev eth0 nud permanent
        done
        ip -n "$name-h$i" neigh replace 10.77.0.1 lladdr 02:00:00:00:00:01 dev eth0 nud permanent
    done
    # The cluster is up once every wirefilter holds its tap open (the tap's
    # carrier comes on); they take a moment to attach, longer on a busy
    # machine: the deadline is far beyond what they need.
    if [[ -n "$delay" ]]; then
        local deadline=$((SECONDS + 120))
        for ((i = 1; i <= hosts; ++i)); do
            until ip -n "$hub" link show "tb$i" | grep -q LOWER_UP && ip -n "$hub" link show "ta$i" | grep -q LOWER_UP; do
                if ((SECONDS >= deadline)); then
                    echo "netns-cluster: the delayed link of host $i (taps ta$i, tb$i) had no carrier after 120 s (see $dir)" >&2
                    return 1
                fi
                sleep 0.1
            done
        done
    fi
    for ((i = 1; i <= hosts; ++i)); do hostAddress "$i"; done | tee "$dir/hosts"
}

run() {
    local name=$1 processes=$2
    shift 2
    # PMIx's shared-memory store prints errors of its own when a process
    # dies; the plain one does not. Each daemon would also copy the machine's
    # hwloc topology into shared memory at an address it guesses free, which
    # now and then is not (a crash in hwloc_shmem_topology_write): vmhole
    # none keeps the copy private.
    # mpirun keeps its session directory apart too (netns-agent.sh says why).
    mkdir -p "$(state "$name")/hub"
    TMPDIR="$(state "$name")/hub" PMIX_MCA_gds=hash SOMTRAIN_NETNS="$name" SOMTRAIN_NETNS_STATE="$(state "$name")" \
        exec ip netns exec "$name-hub" "${MPIRUN:-mpirun}" -q --leave-session-attached \
        --hostfile "$(state "$name")/hosts" --map-by node -np "$processes" --bind-to none \
        --mca plm_rsh_agent "$(cd "$(dirname "$0")" && pwd)/netns-agent.sh" --mca plm_rsh_no_tree_spawn 1 \
        --mca btl self,tcp --mca rtc_hwloc_vmhole none \
        --mca oob_tcp_keepalive_time 15 --mca oob_tcp_keepalive_intvl 5 --mca oob_tcp_keepalive_probes 3 \
        "$@"
}

cut() {
    local name=$1 host=$2
    ip netns exec "$name-h$host" nft -f - <<'EOF'
table inet cut {
    chain in { type filter hook input priority 0; policy drop; iifname "lo" accept; }
    chain out { type filter hook output priority 0; policy drop; oifname "lo" accept; }
}
EOF
}

down() {
    local name=$1
    local namespaces
    namespaces=$(ip netns list | awk -v p="$name-" 'index($1, p) == 1 { print $1 }')
    # Processes still in the namespaces (mpirun and its daemons, the vde
    # switches and wirefilters) are ended by their ids.
    for ns in $namespaces; do
        local pids
        pids=$(ip netns pids "$ns" 2>/dev/null || true)
        [[ -n "$pids" ]] && kill -9 $pids 2>/dev/null || true
    done
    for ns in $namespaces; do ip netns delete "$ns" 2>/dev/null || true; done
    rm -rf "$(state "$name")"
}

# Clusters named PREFIXpid-... whose process pid has ended: a test that was
# killed could not take its own down. Those of running processes stay.
sweep() {
    local prefix=$1 left=0
    for hub in $(ip netns list 2>/dev/null | awk -v p="$prefix" 'index($1, p) == 1 && $1 ~ /-hub$/ { print $1 }'); do
        local name=${hub%-hub}
        local owner=${name#"$prefix"}
        owner=${owner%%-*}
        [[ -d /proc/$owner ]] && continue
        down "$name"
        ip netns list | awk -v n="$hub" '$1 == n { found = 1 } END { exit !found }' && left=1
    done
    # Host namespaces whose hub is gone (a cluster cut short while it came up).
    for ns in $(ip netns list 2>/dev/null | awk -v p="$prefix" 'index($1, p) == 1 { print $1 }'); do
        local name=${ns%-h*}
        local owner=${name#"$prefix"}
        owner=${owner%%-*}
        [[ -d /proc/$owner ]] && continue
        down "$name"
    done
    return $left
}

case "${1:-}" in
    up) up "$2" "$3" "${4:-}" ;;
    run) shift; run "$@" ;;
    cut) cut "$2" "$3" ;;
    down) down "$2" ;;
    sweep) sweep "$2" ;;
    check) check ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d' >&2; exit 2 ;;
esac
