#!/bin/sh
# Runs a command, inside fresh namespaces as scripts/isolated.sh does, with a
# hosts file of its own that adds ALIAS as a name of the loopback address (an
# alias of this machine whose text says nothing of it). Meant to run under
# `unshare --mount ...` (see tests/CMakeLists.txt): the bind mount is seen in
# that mount namespace only, never by the machine's other processes.
# Usage: hostalias.sh ALIAS COMMAND [ARGS...]
set -e
alias_name=$1
shift
hosts=$(mktemp)
{ cat /etc/hosts; printf '127.0.0.1 %s\n' "$alias_name"; } > "$hosts"
mount --bind "$hosts" /etc/hosts
rm -f "$hosts"
exec /bin/sh "$(dirname "$0")/isolated.sh" "$@"
