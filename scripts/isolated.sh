#!/bin/sh
# Runs a command inside fresh PID, mount and network namespaces (made by
# unshare, see tests/CMakeLists.txt): the new network namespace has only a
# loopback device, which starts down.
ip link set lo up && exec "$@"
