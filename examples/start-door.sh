#!/bin/sh
# start-door.sh: how a host starts the Ruckpak door for one caller.
#
#   start-door.sh fd TASK FD [SPEED] [ARGUMENT...]
#       The host has the caller's line open on descriptor FD and the door
#       inherits it: a modem's serial device, a pseudo-terminal, or a
#       connected TCP socket that a telnet-style host accepted. SPEED (the
#       connect speed: 300 ... 115200) only matters on a serial line.
#   start-door.sh stdio TASK [ARGUMENT...]
#       The caller's line is standard input and output, as for a door run
#       inside the caller's own login session (getty, sshd, telnetd). There
#       is no local console then.
#   start-door.sh listen TASK PORT [ARGUMENT...]
#       A one-caller host for trying the door out: waits for one caller on
#       127.0.0.1:PORT (0 picks a free port and prints it), then starts the
#       door with the connection as descriptor 3. Needs python3. Connect
#       with a raw TCP client, for example: socat -,rawer tcp:127.0.0.1:PORT
#
# TASK is the line number: 0 on a one-line host, where the door is started
# without /T and reads the last-user file Lastuser.bbs; 1, 2, ... when
# several lines run the door at once (/T1, /T2, ...). Each of those lines
# needs its own last-user file Lastus01.bbs, Lastus02.bbs, ... written by
# the host before the start.
#
# Every ARGUMENT goes to the door as it is, after the switches above: more
# switches (/V15 for colour, /N to keep the archive, /A, /U) and the site
# configuration, with -- before a path that begins with /:
#   start-door.sh fd 1 5 38400 /V15 -- /etc/ruckpak/Ruckpak.cfg
#
# Environment:
#   RUCKPAK  the program (default: ruckpak along the PATH)
#   BBS_DIR  the directory to start the door in: it holds Max.Prm and, unless
#            one is named, Ruckpak.cfg (default: the current directory)
#
# The door's exit code is this script's: 0 a normal end; 5 the call ended
# with a hang-up (also: a file could not be written, or the clock is not
# set); 7 the caller was idle; 2 a packer or transfer program could not be
# started, or the system directory named in Max.Prm cannot be entered; 3 a
# file of the set-up could not be opened; 4 the captured text file could not
# be created; 1 out of memory. 6 is never given. On a fatal error the
# door's standard error (when its output goes to a file) has one line with
# the file or program and the system's reason, the log has the message, and
# ruckpak --check (with the same /T and configuration, in BBS_DIR) says what
# to fix.
set -eu

RUCKPAK=${RUCKPAK:-ruckpak}
cd "${BBS_DIR:-.}"

usage() {
  echo "usage: $0 fd TASK FD [SPEED] [ARGUMENT...]" >&2
  echo "       $0 stdio TASK [ARGUMENT...]" >&2
  echo "       $0 listen TASK PORT [ARGUMENT...]" >&2
  exit 64
}

number() {
  case "$1" in
    '' | *[!0-9]*) return 1 ;;
  esac
}

mode=${1:-}
task=${2:-}
number "$task" || usage
shift 2

# Task 0 is the one-line host: no /T, so the door reads Lastuser.bbs.
task_switch=
if [ "$task" -ne 0 ]; then
  task_switch=/T$task
fi

case "$mode" in
  fd)
    fd=${1:-}
    number "$fd" || usage
    shift
    # /H hands over the descriptor; /B the connect speed, when known.
    speed_switch=
    if [ $# -gt 0 ] && number "$1"; then
      speed_switch=/B$1
      shift
    fi
    exec "$RUCKPAK" ${task_switch:+"$task_switch"} "/H$fd" ${speed_switch:+"$speed_switch"} "$@"
    ;;
  stdio)
    # /H0: the line is descriptor 0 (and 1).
    exec "$RUCKPAK" ${task_switch:+"$task_switch"} /H0 "$@"
    ;;
  listen)
    port=${1:-}
    number "$port" || usage
    shift
    # The listener hands its connection to the door as descriptor 3.
    listener=$(cat <<'EOF'
import os, socket, sys

program, port, arguments = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(1)
print("listening on 127.0.0.1:%d" % server.getsockname()[1], flush=True)
caller, _ = server.accept()
server.close()
os.dup2(caller.fileno(), 3)
caller.close()
os.execvp(program, [program] + arguments)
EOF
)
    exec python3 -c "$listener" "$RUCKPAK" "$port" ${task_switch:+"$task_switch"} /H3 "$@"
    ;;
  *)
    usage
    ;;
esac
