#!/bin/sh
# Launch-to-first-painted-home time, the whole process's time (with its tear-down) and peak resident
# memory of the shell with an existing account holding N conversations (default 5000).
# Usage: run_startup_bench.sh <build dir> [runs] [conversations] [build dir that registers the account]
# The account may be created by another build (the sanitised one) than the one measured.
set -eu
# Benchmarks reach no address outside the machine: a call asks no public STUN server.
export CORVANE_NO_DEFAULT_STUN=1
build=${1:?build dir}
runs=${2:-7}
count=${3:-5000}
bench="$build/bin/shell_startup_bench"
registrar=${4:-$build}
work=$(mktemp -d /tmp/corvane-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
export CORVANE_RELAY_DIR="$work/relay" QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export CORVANE_CORE_LIBRARY="$build/lib/libcorvane_core.so"

CORVANE_CORE_LIBRARY="$registrar/lib/libcorvane_core.so" ASAN_OPTIONS=detect_leaks=0 \
    "$registrar/bin/shell_startup_bench" register "$work/identity" 2>/dev/null
"$bench" run "$work/identity" >/dev/null 2>&1  # the first opening creates the message tables
db=$(find "$work/data" -name account.db | head -n 1)
python3 - "$db" "$count" <<'PY'
import sqlite3, sys, time
db, n = sys.argv[1], int(sys.argv[2])
now = int(time.time() * 1000)
con = sqlite3.connect(db)
rows = []
msgs = []
for i in range(n):
    chat = "peer-%05d" % i
    t = now - i * 60000
    rows.append((chat, "G" if i % 7 == 0 else "P", "Contact %d" % i, "", i % 5, t))
    msgs.append((chat, rows[-1][1], chat, "m-%d" % i, '{"text":"message number %d"}' % i, "text", t,
                 "message number %d" % i))
con.executemany("INSERT OR REPLACE INTO conversations (chat_id, chat_type, display_name, display_avatar,"
                " unread_count, update_time) VALUES (?,?,?,?,?,?)", rows)
con.executemany("INSERT OR IGNORE INTO messages (chat_id, chat_type, sender_id, client_message_id, content,"
                " content_type, timestamp, search_text) VALUES (?,?,?,?,?,?,?,?)", msgs)
con.commit()
PY

"$bench" run "$work/identity" >/dev/null 2>&1  # warm the page cache once
: > "$work/results"
i=0
while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    /usr/bin/time -f "%e %M" -o "$work/one" "$bench" run "$work/identity" >"$work/out" 2>/dev/null
    paint=$(sed -n 's/^first_paint_ns //p' "$work/out")
    echo "$(cat "$work/one") $(( (paint - start) / 1000000 ))" >> "$work/results"
    i=$((i + 1))
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms=$(cut -d' ' -f1 "$work/results" | median)
kb=$(cut -d' ' -f2 "$work/results" | median)
paint_ms=$(cut -d' ' -f3 "$work/results" | median)
echo "conversations=$count runs=$runs median_first_paint_ms=$paint_ms" \
     "median_process_ms=$(echo "$ms" | awk '{ printf "%.0f", $1 * 1000 }')" \
     "median_rss_mb=$(echo "$kb" | awk '{ printf "%.1f", $1 / 1024 }')"
