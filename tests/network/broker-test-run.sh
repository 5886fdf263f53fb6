# Sourced by the broker tests after they have read SOURCE_DIR into
# $source_dir: a temporary folder ($dir) with the broker's folder ($broker),
# the list of background processes the test starts ($pids), and a clean-up
# on exit that ends them, stops the broker and removes the folder.
dir="$(mktemp -d)"
broker="$dir/broker"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  "$source_dir/tests/support/mqtt-broker.sh" stop "$broker" || true
  rm -rf -- "$dir"
}
trap cleanup EXIT
