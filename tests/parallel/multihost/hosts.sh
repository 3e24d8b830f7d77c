#!/usr/bin/env bash
# Two hosts on one machine for the multi-host tests: node1 and node2, each a network namespace
# (a veth pair between them, 10.77.0.1 and 10.77.0.2) with a UTS and a mount namespace of its
# own (its host name, a private /tmp and an /etc/hosts naming both), each running an sshd that
# takes a key made for the fixture. A process that ssh starts on a node, or that enters the
# namespaces of the node's sshd, lives on that node.
#
#   hosts.sh setup STATE     makes the hosts; STATE (a directory) receives what the tests and
#                            the cleanup need: names, process ids, the ssh wrapper for PVM_RSH
#   hosts.sh cleanup STATE   ends every process on the hosts and removes them (also after a
#                            failed or partial setup)
#   hosts.sh run STATE NODE COMMAND...   runs COMMAND on NODE (in its namespaces)
#
# When the machine cannot host them (not root, no ip/unshare/sshd, no network namespaces), setup
# writes the reason to STATE/skip and succeeds: the tests then skip with that reason. Every name
# made here (namespaces, files) carries a random tag, so that two fixtures never meet.
set -euo pipefail

action="${1:?setup, cleanup or run}"
state="${2:?state directory}"

node_pid() { cat "$state/$1.pid" 2>/dev/null || true; }

run_on() {
  local node="$1"
  shift
  local pid
  pid="$(node_pid "$node")"
  [ -n "$pid" ] || { echo "no host $node" >&2; return 1; }
  nsenter -t "$pid" -n -u -m -- "$@"
}

cleanup() {
  [ -d "$state" ] || return 0
  local ns pid
  for node in node1 node2; do
    ns="$(cat "$state/$node.netns" 2>/dev/null || true)"
    [ -n "$ns" ] || continue
    # Every process on the node (the sshd, its sessions, daemons and slaves left by a failed
    # test): all of them live in the fixture's own network namespace.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    for _ in $(seq 50); do
      [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break
      sleep 0.1
    done
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "$state"
}

skip() {
  mkdir -p "$state"
  echo "$1" > "$state/skip"
  echo "multi-host fixture skipped: $1"
  exit 0
}

setup() {
  cleanup
  mkdir -p "$state"
  [ "$(id -u)" -eq 0 ] || skip "needs root (network namespaces, sshd)"
  for tool in ip unshare nsenter /usr/sbin/sshd ssh ssh-keygen; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
  done
  local tag
  tag="vyr$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
  ip netns add "${tag}n1" 2>/dev/null || skip "network namespaces cannot be made here"
  echo "${tag}n1" > "$state/node1.netns"
  ip netns add "${tag}n2"
  echo "${tag}n2" > "$state/node2.netns"
  ip link add name eth0 netns "${tag}n1" type veth peer name eth0 netns "${tag}n2"
  local k=1
  for node in node1 node2; do
    ip -n "${tag}n$k" addr add "10.77.0.$k/24" dev eth0
    ip -n "${tag}n$k" link set eth0 up
    ip -n "${tag}n$k" link set lo up
    k=$((k + 1))
  done

  # Keys: the hosts' and the one the nodes' root accepts.
  ssh-keygen -q -t ed25519 -N '' -f "$state/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$state/user_key"
  cp "$state/user_key.pub" "$state/authorized_keys"
  chmod 600 "$state/authorized_keys"
  mkdir -p /run/sshd
  printf '127.0.0.1 localhost\n10.77.0.1 node1\n10.77.0.2 node2\n' > "$state/hosts"
  cat > "$state/ssh_config" <<EOF
Host *
  IdentityFile $state/user_key
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
  BatchMode yes
  ConnectTimeout 5
EOF
  # PVM_RSH names a program, not a command line: a wrapper carries the options.
  printf '#!/bin/sh\nexec ssh -F %s "$@"\n' "$state/ssh_config" > "$state/rsh"
  chmod 755 "$state/rsh"

  k=1
  for node in node1 node2; do
    cat > "$state/sshd_$node.conf" <<EOF
ListenAddress 10.77.0.$k
HostKey $state/host_key
AuthorizedKeysFile $state/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile $state/sshd_$node.pid
SetEnv PVM_ALLOW_ROOT=1
EOF
    # The node's own namespaces, kept by its sshd: its host name, a private /tmp and its
    # /etc/hosts.
    ip netns exec "${tag}n$k" unshare --uts --mount --propagation private -- sh -c "
      hostname $node
      mount -t tmpfs -o mode=1777 tmpfs /tmp
      mount --bind '$state/hosts' /etc/hosts
      exec /usr/sbin/sshd -D -e -f '$state/sshd_$node.conf'" \
      > "$state/sshd_$node.log" 2>&1 &
    echo $! > "$state/$node.pid"
    k=$((k + 1))
  done
  # Ready when each node takes a command over ssh from the other.
  for _ in $(seq 100); do
    if run_on node1 ssh -F "$state/ssh_config" node2 true 2>/dev/null &&
       run_on node2 ssh -F "$state/ssh_config" node1 true 2>/dev/null; then
      echo "multi-host fixture ready: node1 and node2 ($tag)"
      return 0
    fi
    sleep 0.1
  done
  echo "the hosts' sshd did not answer:" >&2
  cat "$state"/sshd_*.log >&2
  cleanup
  exit 1
}

case "$action" in
  setup) setup ;;
  cleanup) cleanup ;;
  run)
    shift 2
    run_on "$@"
    ;;
  *)
    echo "unknown action $action" >&2
    exit 2
    ;;
esac
