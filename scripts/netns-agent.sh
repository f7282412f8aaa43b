#!/bin/sh
# mpirun's remote agent for a cluster of scripts/netns-cluster.sh: called as
# ssh would be, `netns-agent.sh HOST COMMAND...`, it runs COMMAND in the
# namespace of the host whose address is HOST (10.77.0.(10+i) is
# $SOMTRAIN_NETNS-hi; netns-cluster.sh run sets both variables). The
# environment passes through, as it does not over ssh.
set -eu
host=$1
shift
: "${SOMTRAIN_NETNS:?netns-agent.sh: SOMTRAIN_NETNS names no cluster}"
host="h$((${host##*.} - 10))"
# The hosts share one file system and one host name: each keeps its
# temporary files (OpenMPI's session directory among them) in a directory of
# its own, or their daemons trip over each other's.
own="${SOMTRAIN_NETNS_STATE:?netns-agent.sh: SOMTRAIN_NETNS_STATE is not set}/$host"
mkdir -p "$own"
TMPDIR="$own" exec ip netns exec "$SOMTRAIN_NETNS-$host" /bin/sh -c "$*"
