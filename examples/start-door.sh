#!/bin/sh
# start-door.sh: how a host starts the Ruckpak door for one caller.
#
#   start-door.sh fd TASK FD [SPEED]
#       The host has the caller's line open on descriptor FD and the door
#       inherits it: a modem's serial device, a pseudo-terminal, or a
#       connected TCP socket that a telnet-style host accepted. SPEED (the
#       connect speed: 300 ... 57600) only matters on a serial line.
#   start-door.sh stdio TASK
#       The caller's line is standard input and output, as for a door run
#       inside the caller's own login session (getty, sshd, telnetd). There
#       is no local console then.
#   start-door.sh listen TASK PORT
#       A one-caller host for trying the door out: waits for one caller on
#       127.0.0.1:PORT (0 picks a free port and prints it), then starts the
#       door with the connection as descriptor 3. Needs python3. Connect
#       with a raw TCP client, for example: socat -,rawer tcp:127.0.0.1:PORT
#
# TASK is the line number (/T): 0 on a one-line host, 1, 2, ... when
# several lines run the door at once. Each line then needs its own last-user
# file Lastus01.bbs, Lastus02.bbs, ... written by the host before the start.
#
# Environment:
#   RUCKPAK  the program (default: ruckpak along the PATH)
#   BBS_DIR  the directory that holds Max.Prm and Ruckpak.cfg (default: the
#            current directory)
#
# The door's exit code is this script's: 0 a normal end, 5 the call ended
# with a hang-up, 6 carrier lost, 7 idle; 2 and 3 mean a program or a file
# of the set-up is missing (the log says which).
set -eu

RUCKPAK=${RUCKPAK:-ruckpak}
cd "${BBS_DIR:-.}"

mode=${1:-}
task=${2:-}
case "$task" in
  '' | *[!0-9]*)
    echo "usage: $0 fd|stdio|listen TASK ..." >&2
    exit 64
    ;;
esac

case "$mode" in
  fd)
    fd=${3:?descriptor number of the caller line}
    speed=${4:-}
    # /H hands over the descriptor; /B the connect speed, when known.
    if [ -n "$speed" ]; then
      exec "$RUCKPAK" "/T$task" "/H$fd" "/B$speed"
    fi
    exec "$RUCKPAK" "/T$task" "/H$fd"
    ;;
  stdio)
    # /H0: the line is descriptor 0 (and 1).
    exec "$RUCKPAK" "/T$task" /H0
    ;;
  listen)
    port=${3:?TCP port, or 0 for any free one}
    # The listener hands its connection to the door as descriptor 3.
    listener=$(cat <<'EOF'
import os, socket, sys

program, task, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(1)
print("listening on 127.0.0.1:%d" % server.getsockname()[1], flush=True)
caller, _ = server.accept()
server.close()
os.dup2(caller.fileno(), 3)
caller.close()
os.execvp(program, [program, "/T" + task, "/H3"])
EOF
)
    exec python3 -c "$listener" "$RUCKPAK" "$task" "$port"
    ;;
  *)
    echo "usage: $0 fd|stdio|listen TASK ..." >&2
    exit 64
    ;;
esac
