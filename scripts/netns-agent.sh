#!/bin/sh
# mpirun's remote agent for a cluster of scripts/netns-cluster.sh: called as
# ssh would be, `netns-agent.sh HOST COMMAND...`, it runs COMMAND in the
# namespace of the host whose address is HOST (10.77.0.(10+i) is
# $SOMTRAIN_NETNS-hi). The environment passes through, as it does not over ssh.
set -eu
host=$1
shift
: "${SOMTRAIN_NETNS:?netns-agent.sh: SOMTRAIN_NETNS names no cluster}"
exec ip netns exec "$SOMTRAIN_NETNS-h$((${host##*.} - 10))" /bin/sh -c "$*"
