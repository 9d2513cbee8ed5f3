# Helpers of the end-to-end tests that run the whole agent as a service against real peers.
# Source it after tests/lib/e2e.sh (which needs BUILD); it sets up a scratch folder, a queue
# folder with its Log folder, and a clean-up that ends everything the test started.
E2E_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$E2E_HERE/../lib/ports.sh"
REPO="$(cd "$E2E_HERE/../.." && pwd)"
PEERS_DIR="$REPO/tests/peers"
SERVICE="Korvane Software Postrider"
TCPIP='HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters'
AGENT_EXE="$BIN/Postrider.exe"
STARTED_PIDS=()
AGENT_INSTALLED=""

make_scratch
chmod 755 "$SCRATCH"
QUEUE="$SCRATCH/queue"
LOG="$QUEUE/Log/Postrider.log"
mkdir -p "$QUEUE/Log"

e2e_cleanup() {
  [ -n "$AGENT_INSTALLED" ] && stop_agent >/dev/null 2>&1
  end_own "${STARTED_PIDS[@]}"
  for pid in "${STARTED_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  "$WINE" reg delete "$KEY" /f >/dev/null 2>&1
  "$WINE" reg delete "$TCPIP" /v NameServer /f >/dev/null 2>&1
  rm -rf "$SCRATCH"
}
trap e2e_cleanup EXIT

reg_sz() { wine_reg add "$KEY" /v "$1" /t REG_SZ /d "$2" /f >/dev/null || fail "reg add $1"; }
reg_dword() { wine_reg add "$KEY" /v "$1" /t REG_DWORD /d "$2" /f >/dev/null || fail "reg add $1"; }
set_name_server() {
  wine_reg add "$TCPIP" /v NameServer /t REG_SZ /d "$1" /f >/dev/null || fail "reg add NameServer"
}

# Settings every test starts from: its queue folder, a scan every second, delivered files kept
# in Sent so that the test sees where each file ended.
base_settings() {
  "$WINE" reg delete "$KEY" /f >/dev/null 2>&1
  "$WINE" reg delete "$TCPIP" /v NameServer /f >/dev/null 2>&1
  reg_sz Path "$(winpath "$QUEUE")"
  reg_dword PollDelay 1
  reg_dword DeleteOnSuccess 0
}

start_agent() {
  # An agent left running by a test that was cut off (a time-out) would hold the service.
  if svcctl query "$SERVICE" | grep -q "state=[2-7] "; then
    svcctl control "$SERVICE" 1 >/dev/null
    svcctl wait "$SERVICE" 1 60 >/dev/null
  fi
  svcctl delete "$SERVICE" >/dev/null
  svcctl create "$SERVICE" "\"$(winpath "$AGENT_EXE")\" /run" >/dev/null || fail "create service"
  AGENT_INSTALLED=1
  svcctl start "$SERVICE" >/dev/null || fail "start service"
  expect_contains "agent running" "$(svcctl wait "$SERVICE" 4 30)" "state=4"
}

stop_agent() {
  svcctl control "$SERVICE" 1 >/dev/null
  svcctl wait "$SERVICE" 1 60 >/dev/null
  svcctl delete "$SERVICE" >/dev/null
  AGENT_INSTALLED=""
}

# Pause and continue: the agent reads its settings again.
reread_settings() {
  svcctl control "$SERVICE" 2 >/dev/null
  svcctl wait "$SERVICE" 7 60 >/dev/null || fail "paused"
  svcctl control "$SERVICE" 3 >/dev/null
  svcctl wait "$SERVICE" 4 30 >/dev/null || fail "running again"
}

# wait_until SECONDS COMMAND...: polls COMMAND every 0.2 s; false when the time ran out.
wait_until() {
  local limit=$(( $1 * 5 )); shift
  for _ in $(seq 1 "$limit"); do "$@" && return 0; sleep 0.2; done
  "$@"
}

file_in() { [ -e "$1" ]; }
log_has() { [ -f "$LOG" ] && tr -d '\r' <"$LOG" | grep -qF -- "$1"; }
# The activity log's lines without their time stamps.
log_messages() { [ -f "$LOG" ] && tr -d '\r' <"$LOG" | cut -c25-; }
# expect_log WHAT LINE: the log holds LINE exactly (time stamp aside).
expect_log() {
  if log_messages | grep -qxF -- "$2"; then pass "$1"; else
    fail "$1"; echo "  missing line: $2"; echo "  log:"; log_messages | sed 's/^/    /'; fi
}
# expect_log_re WHAT REGEX: some line matches the extended REGEX whole (time stamp aside).
expect_log_re() {
  if log_messages | grep -qxE -- "$2"; then pass "$1"; else
    fail "$1"; echo "  no line like: $2"; echo "  log:"; log_messages | sed 's/^/    /'; fi
}
# log_line_ms LINE: the time stamp (ms since the epoch; the log writes local time) of the first
# log line that is LINE (time stamp aside), or nothing.
log_line_ms() {
  local stamp
  stamp="$(tr -d '\r' <"$LOG" 2>/dev/null | LINE="$1" awk 'substr($0, 25) == ENVIRON["LINE"] { print substr($0, 1, 23); exit }')"
  [ -n "$stamp" ] && date -d "${stamp//\//-}" +%s%3N
}
# The file a server named in its reply on the log line that matches REGEX ("... queued as F").
received_file() { log_messages | grep -xE -- "$1" | head -1 | sed -n 's/.*queued as \([^ ]*\)$/\1/p'; }
# Every line has the activity log's layout: local time, the optional File:, From: and To:
# fields, then the message.
expect_log_layout() {
  local bad
  bad="$(tr -d '\r' <"$LOG" | grep -vE '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} (File:[^ ]+ )?(From:<[^>]*> )?(To:<[^>]*> )?[^ ].*$')"
  expect_eq "every log line has the activity-log layout" "$bad" ""
  expect_eq "log lines end in CR LF" "$(grep -c $'\r$' "$LOG")" "$(wc -l <"$LOG")"
}

# start_smtp_peers OUT SPEC...: real SMTP servers (see peers/smtp_peer.js), ready on return. A
# SPEC with port 0 gets its port from the system: peer_port tells which.
start_smtp_peers() {
  local out="$1"; shift
  mkdir -p "$out"
  node "$E2E_HERE/peers/smtp_peer.js" "$PEERS_DIR" "$out" "$@" >"$out/peer.out" 2>&1 &
  STARTED_PIDS+=($!)
  local pid=$!
  for _ in $(seq 1 100); do
    [ -e "$out/ready" ] && return 0
    own_running "$pid" || break
    sleep 0.1
  done
  echo "SMTP peers did not start:"; cat "$out/peer.out"
  exit 1
}
# peer_port OUT NAME: the port the server NAME of start_smtp_peers OUT holds.
peer_port() { awk -v name="$2" '$1 == name { print $2 }' "$1/ready"; }

# start_smtp_sink SBIN: Postfix's smtp-sink (from scripts/peers/postfix-tools.sh) on 127.0.0.1,
# ready on return; SINK_PORT is its port.
start_smtp_sink() {
  retry_in_use sink_on_daemon_port "$1" || { echo "smtp-sink did not start:"; cat "$SCRATCH/sink.out"; exit 1; }
}
sink_on_daemon_port() {
  SINK_PORT=$(daemon_port)
  "$1/smtp-sink" -u nobody -h "sink-$$.test" "127.0.0.1:$SINK_PORT" 1024 >"$SCRATCH/sink.out" 2>&1 &
  STARTED_PIDS+=($!)
  await_daemon $! "$SINK_PORT" "sink-$$.test" "$SCRATCH/sink.out"
}

# start_dnsmasq ADDRESS OPTION...: dnsmasq answering on ADDRESS port 53 from its own records.
start_dnsmasq() {
  local address="$1"; shift
  /usr/sbin/dnsmasq --keep-in-foreground --conf-file=/dev/null --port=53 \
    --listen-address="$address" --bind-interfaces --no-resolv --no-hosts \
    --pid-file="$SCRATCH/dnsmasq.pid" --log-queries --log-facility="$SCRATCH/dnsmasq.log" \
    "$@" >"$SCRATCH/dnsmasq.out" 2>&1 &
  STARTED_PIDS+=($!)
  local pid=$!
  for _ in $(seq 1 50); do
    grep -q "started" "$SCRATCH/dnsmasq.log" 2>/dev/null && return 0
    own_running "$pid" || break
    sleep 0.1
  done
  echo "dnsmasq did not start (is port 53 of $address taken?):"
  cat "$SCRATCH/dnsmasq.out" "$SCRATCH/dnsmasq.log" 2>/dev/null
  exit 1
}

start_blackhole_dns() {
  node "$E2E_HERE/peers/blackhole_dns.js" "$1" "$SCRATCH/blackhole.ready" >"$SCRATCH/blackhole.out" 2>&1 &
  STARTED_PIDS+=($!)
  wait_until 5 file_in "$SCRATCH/blackhole.ready" || { cat "$SCRATCH/blackhole.out"; exit 1; }
}

# queue_file NAME LINE...: writes a queue file from lines ending in CR LF (atomically, so the
# scan never sees half of it).
queue_file() {
  local name="$1"; shift
  printf '%s\r\n' "$@" >"$SCRATCH/$name.tmp"
  mv "$SCRATCH/$name.tmp" "$QUEUE/$name"
}

# A message with a dot-stuffed line and a From: header, as queue files carry it (wire form).
MESSAGE_LINES=(
  'From: "Alice Example" <alice@example.test>'
  'To: <bob@example.test>'
  'Subject: end-to-end'
  ''
  'First line.'
  '..a line that begins with a dot'
  'From: this is body text, not a header'
  '.'
)

# expect_message_equal WHAT QUEUE_FILE RECEIVED_FILE: the bytes a server received are the
# queue file's message.
expect_message_equal() {
  if [ -f "$2" ] && [ -f "$3" ] && node "$E2E_HERE/peers/queue_message.js" "$2" | cmp -s - "$3"; then pass "$1"; else
    fail "$1"; echo "  queue file: $2"; echo "  received:   $3"; fi
}

peer_log() { cat "$1" 2>/dev/null; }
