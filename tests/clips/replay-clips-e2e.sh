#!/usr/bin/env bash
# orvake-replay --clips on a simulated sky that crosses a UTC midnight (the
# local clock an hour ahead of UTC): one WAV and one PNG per logged echo,
# named by its UTC start in its UTC day's folder; the charts, the echo log,
# the hourly log and standard output the same as without --clips; and a clips
# folder that cannot be made costs one line per clip, nothing else.
#   replay-clips-e2e.sh ORVAKE_SIMULATE ORVAKE_REPLAY CHECK_CLIPS_PY
set -euo pipefail
simulate="$(realpath "$1")"
replay="$(realpath "$2")"
check="$(realpath "$3")"
dir="$(mktemp -d)"
trap 'rm -rf -- "$dir"' EXIT
fail() {
  echo "replay-clips-e2e: $*" >&2
  for f in "$dir"/*/stderr; do echo "--- $f:" >&2; cat "$f" >&2; done
  exit 1
}
export TZ=CET-1
start="2026-12-15 00:52:00"
"$simulate" --hours 0.25 --shower 300 --seed 3 --start "$start" "$dir/sky.wav" "$dir/truth.csv" >/dev/null

prepare() {
  mkdir -p "$dir/$1/st"
  printf '15\r\n1000\r\n800\r\n' >"$dir/$1/st/Create.txt"
  printf 'CLP\r\nClip test\r\n' >"$dir/$1/st/Header.txt"
}
# Replays into $dir/$1 with the further options given.
run() {
  local name="$1"
  shift
  [ -d "$dir/$name/st" ] || prepare "$name"
  (cd "$dir/$name" && "$replay" --dir st --start "$start" --echo-log echoes.csv \
    --hourly hourly.csv "$@" "$dir/sky.wav" >stdout 2>stderr) || echo "$?" >"$dir/$name/status"
}
run plain
run clips --clips clips
[ ! -e "$dir/plain/status" ] || fail "the replay without --clips failed"
[ ! -e "$dir/clips/status" ] || fail "the replay with --clips failed"

python3 "$check" "$dir/clips/clips" "$dir/clips/echoes.csv" >/dev/null || fail "clips not as logged"
ls "$dir/clips/clips/2026-12-14" "$dir/clips/clips/2026-12-15" >/dev/null 2>&1 ||
  fail "no clips on both sides of the UTC midnight: $(ls "$dir/clips/clips")"
for f in echoes.csv hourly.csv stdout $(cd "$dir/plain" && ls st/*.png); do
  cmp -s "$dir/plain/$f" "$dir/clips/$f" || fail "$f differs with --clips"
done
[ "$(ls "$dir/plain/st" | sort)" = "$(ls "$dir/clips/st" | sort)" ] || fail "the charts differ with --clips"
cmp -s "$dir/plain/stderr" "$dir/clips/stderr" || fail "the replay with --clips warned"

# A file where the clips' folder should be: every clip fails in one line of
# its own, the replay's outputs and exit status stay.
prepare blocked
printf 'not a folder\n' >"$dir/blocked/blocked"
run blocked --clips blocked
[ ! -e "$dir/blocked/status" ] || fail "a clip that cannot be written failed the replay"
echoes=$(($(wc -l <"$dir/clips/echoes.csv") - 1))
lines=$(grep -c 'cannot' "$dir/blocked/stderr" || true)
[ "$lines" -eq "$echoes" ] || fail "$lines lines for $echoes clips that could not be written"
for f in echoes.csv hourly.csv stdout; do
  cmp -s "$dir/plain/$f" "$dir/blocked/$f" || fail "$f differs when the clips cannot be written"
done
echo "replay-clips-e2e: $echoes echoes, each with its clip and picture"
