# Sourced by the listing benches (fat-list, ntfs-list, ext-list, hfs-list):
# fls -r -p against quorvel-cli ls --json, each best of three with the page
# cache warm, timed two ways. As a desktop session runs them, with TZ unset:
# the C library then looks at /etc/localtime again whenever a program makes a
# local time with mktime, and fls does, per entry. And with TZ=UTC, where that
# costs nothing: the peer's own speed. The target applies to the first; the
# second is printed beside it.

# best_of_3 COMMAND...: the shortest wall-clock time in seconds.
best_of_3() {
  local best= t
  local TIMEFORMAT=%R
  for _ in 1 2 3; do
    t=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

# print_listing_times CLI IMAGE TARGET: times both tools both ways and prints
# the times and ratios, the desktop ratio against TARGET.
print_listing_times() {
  local cli=$1 image=$2 target=$3
  local fls_time ls_time fls_utc ls_utc
  fls_time=$(best_of_3 env -u TZ fls -r -p "$image")
  ls_time=$(best_of_3 env -u TZ "$cli" ls "$image" --volume-image --json)
  fls_utc=$(best_of_3 env TZ=UTC fls -r -p "$image")
  ls_utc=$(best_of_3 env TZ=UTC "$cli" ls "$image" --volume-image --json)
  awk -v f="$fls_time" -v q="$ls_time" -v fu="$fls_utc" -v qu="$ls_utc" -v target="$target" 'BEGIN {
    ratio = q > 0 ? f / q : 0
    utc = qu > 0 ? fu / qu : 0
    printf "                 TZ unset  TZ=UTC\n"
    printf "fls -r -p:       %6.3f s  %6.3f s\n", f, fu
    printf "quorvel-cli ls:  %6.3f s  %6.3f s\n", q, qu
    printf "fls / quorvel:   %6.2f    %6.2f    (target %.1f with TZ unset: %s)\n", ratio, utc, target,
      (ratio >= target ? "met" : "NOT met")
  }'
}
