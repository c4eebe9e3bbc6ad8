#!/usr/bin/env bash
# A cups-pdf print queue of a test's own, on a cupsd of this machine.
#
#   pdf-printer.sh up NAME OUTDIR [LPADMIN-OPTION...]
#       Starts cupsd (as root, without systemd) unless one is running, creates
#       the queue NAME whose jobs cups-pdf writes as PDF files into OUTDIR, and
#       makes it the default printer. Extra options go to lpadmin (for example
#       "-o media=iso_a5_148x210mm", or "-P FILE" for a PPD of the test's own).
#   pdf-printer.sh undefault NAME
#       Leaves NAME in place but the server with no default printer.
#   pdf-printer.sh down NAME
#       Removes NAME and its cups-pdf settings; stops cupsd when `up` started it.
#   pdf-printer.sh run NAME OUTDIR [LPADMIN-OPTION...] -- COMMAND [ARG...]
#       up, then COMMAND with VELMORA_TEST_PRINTER=NAME and
#       VELMORA_TEST_PDF_DIR=OUTDIR in its environment, then down (always);
#       answers COMMAND's exit status. Holds a machine-wide lock throughout, so
#       that runs from different test sessions never share the default printer.
#
# The queue's device is named explicitly (cups-pdf:/NAME): this script never
# runs printer discovery (no lpinfo -v, no driverless, no network backends),
# and the queue is not shared.
set -euo pipefail

STATE_DIR=/run/velmora-cups
LOCK_FILE=/run/lock/velmora-cups.lock
PPD_MODEL=lsb/usr/cups-pdf/CUPS-PDF_opt.ppd
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

die() { echo "pdf-printer.sh: $*" >&2; exit 2; }

check_name() {
  [[ "$1" =~ ^[A-Za-z0-9_-]+$ ]] || die "queue name must be letters, digits, '-' or '_': '$1'"
}

scheduler_running() { lpstat -r 2>/dev/null | grep -q "is running"; }

start_cupsd() {
  if scheduler_running; then return 0; fi
  $SUDO mkdir -p "$STATE_DIR" /run/cups
  # Detached from the caller's output and from the lock descriptor, so that
  # neither a test runner waiting for output nor the lock waits for cupsd.
  $SUDO setsid /usr/sbin/cupsd -f </dev/null >/dev/null 2>&1 9>&- &
  echo $! | $SUDO tee "$STATE_DIR/cupsd.pid" >/dev/null
  for _ in $(seq 1 100); do
    if scheduler_running; then return 0; fi
    sleep 0.1
  done
  die "cupsd did not start within 10 seconds"
}

stop_cupsd() {
  [ -f "$STATE_DIR/cupsd.pid" ] || return 0
  local pid
  pid=$(cat "$STATE_DIR/cupsd.pid")
  $SUDO rm -f "$STATE_DIR/cupsd.pid"
  # Only the cupsd that this script started, and only while it is still that
  # program.
  if [ -n "$pid" ] && [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = cupsd ]; then
    $SUDO kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      [ -e /proc/"$pid" ] || return 0
      sleep 0.1
    done
    echo "pdf-printer.sh: cupsd $pid did not stop" >&2
  fi
}

cmd_up() {
  [ $# -ge 2 ] || die "usage: up NAME OUTDIR [LPADMIN-OPTION...]"
  local name=$1 outdir=$2
  shift 2
  check_name "$name"
  mkdir -p "$outdir"
  outdir=$(cd "$outdir" && pwd)
  start_cupsd
  $SUDO tee "/etc/cups/cups-pdf-$name.conf" >/dev/null <<EOF
Out $outdir
AnonDirName $outdir
Grp root
UserUMask 0022
AnonUMask 0022
EOF
  local model=(-m "$PPD_MODEL")
  for a in "$@"; do
    if [ "$a" = "-P" ]; then model=(); fi
  done
  $SUDO lpadmin -p "$name" -E -v "cups-pdf:/$name" "${model[@]}" \
    -o TitlePref=1 -o Label=2 -o pdftops-renderer-default=pdftops \
    -o printer-is-shared=false "$@"
  $SUDO lpadmin -d "$name"
}

cmd_undefault() {
  [ $# -eq 1 ] || die "usage: undefault NAME"
  check_name "$1"
  # cupsd forgets its default printer when that printer is deleted: make a
  # stand-in queue the default and delete it again.
  local standin="$1-standin"
  $SUDO lpadmin -p "$standin" -v "cups-pdf:/$standin" -m "$PPD_MODEL" -o printer-is-shared=false
  $SUDO lpadmin -d "$standin"
  $SUDO lpadmin -x "$standin"
}

cmd_down() {
  [ $# -eq 1 ] || die "usage: down NAME"
  check_name "$1"
  if scheduler_running; then
    $SUDO cancel -a -x "$1" 2>/dev/null || true
    $SUDO lpadmin -x "$1" 2>/dev/null || true
  fi
  $SUDO rm -f "/etc/cups/cups-pdf-$1.conf"
  stop_cupsd
}

cmd_run() {
  local up_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    up_args+=("$1")
    shift
  done
  [ $# -ge 2 ] && [ ${#up_args[@]} -ge 2 ] || die "usage: run NAME OUTDIR [LPADMIN-OPTION...] -- COMMAND [ARG...]"
  shift
  local name=${up_args[0]} outdir=${up_args[1]}
  check_name "$name"
  $SUDO mkdir -p "$(dirname "$LOCK_FILE")"
  exec 9>>"$LOCK_FILE"
  flock 9
  trap 'cmd_down "$name"' EXIT
  cmd_up "${up_args[@]}"
  local status=0
  VELMORA_TEST_PRINTER="$name" VELMORA_TEST_PDF_DIR="$(cd "$outdir" && pwd)" "$@" 9>&- || status=$?
  exit "$status"
}

[ $# -ge 1 ] || die "usage: pdf-printer.sh up|undefault|down|run ..."
command=$1
shift
case "$command" in
  up) cmd_up "$@" ;;
  undefault) cmd_undefault "$@" ;;
  down) cmd_down "$@" ;;
  run) cmd_run "$@" ;;
  *) die "unknown command: $command" ;;
esac
