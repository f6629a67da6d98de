# Sourced by the listing benches (fat-list, ntfs-list, ext-list, hfs-list):
# the peak RSS of quorvel-cli ls --json per record of the volume, gross and
# net of what the process holds before it reads anything: the program and
# its libraries, measured as the peak RSS of quorvel-cli --version. The net
# figure is what the catalogue and the scan cost, and what the target
# applies to. Each peak is the smallest of three runs.

# peak_kib COMMAND...: the peak RSS in KiB, smallest of three runs.
peak_kib() {
  local best= k file
  file=$(mktemp)
  for _ in 1 2 3; do
    /usr/bin/time -f %M -o "$file" "$@" >/dev/null 2>&1
    k=$(tail -1 "$file")
    if [[ -z "$best" ]] || ((k < best)); then best=$k; fi
  done
  rm -f "$file"
  echo "$best"
}

# print_listing_memory CLI IMAGE RECORDS UNIT TARGET [OTHERS OTHER_UNIT]:
# prints the gross and the net peak per UNIT ("MFT record"), the net one
# against TARGET bytes; with OTHERS, the gross peak per OTHER_UNIT too.
print_listing_memory() {
  local cli=$1 image=$2 records=$3 unit=$4 target=$5 others=${6:-0} other_unit=${7:-}
  local peak base
  peak=$(peak_kib "$cli" ls "$image" --volume-image --json)
  base=$(peak_kib "$cli" --version)
  awk -v peak="$peak" -v base="$base" -v records="$records" -v unit="$unit" -v target="$target" \
    -v others="$others" -v other_unit="$other_unit" 'BEGIN {
    gross = records > 0 ? peak * 1024 / records : 0
    net = records > 0 ? (peak - base) * 1024 / records : 0
    extra = others > 0 ? sprintf(", %.0f per %s", peak * 1024 / others, other_unit) : ""
    printf "peak RSS:        %d KiB = %.0f bytes per %s%s\n", peak, gross, unit, extra
    printf "net of start-up: %d KiB = %.0f bytes per %s (start-up: %d KiB, the peak of --version; target at most %d: %s)\n",
      peak - base, net, unit, base, target, (int(net + 0.5) <= target ? "met" : "NOT met")
  }'
}
