#!/usr/bin/env bash
# The kerfix tool on real media against FFmpeg on the same files, each pair run in one go and
# reported as a ratio:
#   (a) a carve without export (--analysis-only) against decoding alone,
#       `ffmpeg -i F -map 0:v -f null -` (FFmpeg's multithreaded decoder): aim at most 1.25x;
#   (b) a carve with export against `ffmpeg` re-encoding F with the tool's encoder settings
#       (libx264, CRF 18, preset veryfast; AAC at 96 kb/s per channel): aim at most 1.25x;
#   (c) the peak resident memory of carves of a 10-minute and a 60-minute file, with and
#       without export: it should not grow with the length beyond the curve and cut lists;
#   (d) a carve with export of a 20-second MKV whose timestamps start at 3600 s against the
#       same carve of the file starting at 0: aim about 1x.
# The inputs are 1280 x 720 H.264 at 25 frames per second with stereo AAC, made once with
# FFmpeg's own generators (testsrc2, tone bursts) into the folder and reused.
#
# Usage: Bench/media-benchmarks.sh [--kerfix PROGRAM] [--folder DIR] [--repeat N] [--skip-long]
#                                  [--offset-only]
#   --kerfix     the kerfix program (default: build/release/Tool/kerfix, else kerfix on PATH)
#   --folder     where the inputs and outputs go (default: a temporary folder, removed after)
#   --repeat     runs of each timed command; the fastest counts (default 2)
#   --skip-long  no 60-minute file (no memory figure for it)
#   --offset-only  only (d)
set -euo pipefail
cd "$(dirname "$0")/.."

kerfix=build/release/Tool/kerfix
[[ -x $kerfix ]] || kerfix=$(command -v kerfix || true)
folder=""
repeat=2
long=1
offset_only=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --kerfix) kerfix=$2; shift 2 ;;
    --folder) folder=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --skip-long) long=0; shift ;;
    --offset-only) offset_only=1; shift ;;
    *) echo "unknown option $1; see the head of $0" >&2; exit 2 ;;
  esac
done
[[ -n $kerfix && -x $kerfix ]] || { echo "no kerfix program; build it or pass --kerfix" >&2; exit 2; }
for program in ffmpeg /usr/bin/time; do
  command -v "$program" >/dev/null || { echo "$program is needed" >&2; exit 2; }
done
if [[ -z $folder ]]; then
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder"

# make FILE MINUTES PRESET: moving test pattern and tone bursts, made unless already there.
make_input() {
  local file=$1 seconds=$(($2 * 60)) preset=$3
  [[ -s $file ]] && return
  echo "making $file ($2 min, preset $preset)" >&2
  ffmpeg -v error -nostdin -y \
    -f lavfi -i "testsrc2=s=1280x720:r=25:d=$seconds" \
    -f lavfi -i "aevalsrc=0.4*sin(2*PI*220*t)*lt(mod(t\,0.5)\,0.3)|0.3*sin(2*PI*330*t)*lt(mod(t\,0.7)\,0.4):s=48000:d=$seconds" \
    -c:v libx264 -preset "$preset" -crf 20 -pix_fmt yuv420p -c:a aac -b:a 128k "$file.part.mp4"
  mv "$file.part.mp4" "$file"
}

# measure NAME COMMAND...: runs it, sets TIME_<NAME> and PEAK_KB_<NAME> to the fastest run
# and the largest peak seen.
measure() {
  local name=$1; shift
  local best="" peak=0 i elapsed kb
  for ((i = 0; i < repeat; i++)); do
    rm -f "$folder"/out*.mp4
    /usr/bin/time -f "%e %M" -o "$folder/time.txt" "$@" >/dev/null 2>"$folder/stderr.txt" || {
      echo "failed: $*" >&2; cat "$folder/stderr.txt" >&2; exit 1; }
    read -r elapsed kb <"$folder/time.txt"
    if [[ -z $best ]] || awk -v a="$elapsed" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$elapsed; fi
    ((kb > peak)) && peak=$kb
  done
  printf -v "TIME_$name" '%s' "$best"
  printf -v "PEAK_KB_$name" '%s' "$peak"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
megabytes() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

# (d): the same 20 s, from 0 and remuxed to start at 3600 s.
from_zero="$folder/in-20s.mkv"
from_hour="$folder/in-20s-from-3600.mkv"
if [[ ! -s $from_hour ]]; then
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=s=1280x720:r=25:d=20" \
    -f lavfi -i "aevalsrc=0.4*sin(2*PI*220*t)*lt(mod(t\,0.5)\,0.3):s=48000:d=20" \
    -c:v libx264 -preset veryfast -crf 20 -c:a aac "$from_zero"
  ffmpeg -v error -nostdin -y -i "$from_zero" -map 0 -c copy -output_ts_offset 3600 "$from_hour"
fi
measure offset0 "$kerfix" carve "$from_zero" --to -10% -o "$folder/out-zero.mp4" --quiet --force
measure offset3600 "$kerfix" carve "$from_hour" --to -10% -o "$folder/out-hour.mp4" --quiet --force
report_offset() {
  echo
  echo "(d) 20 s MKV carved by -10 %, seconds (fastest run):"
  printf "    from 3600 s %8.2f   from 0 %8.2f   ratio %sx (aim about 1x)\n" \
    "$TIME_offset3600" "$TIME_offset0" "$(ratio "$TIME_offset3600" "$TIME_offset0")"
}
if ((offset_only)); then report_offset; exit 0; fi

ten="$folder/in-10min.mp4"
sixty="$folder/in-60min.mp4"
make_input "$ten" 10 veryfast
((long)) && make_input "$sixty" 60 ultrafast

encode=(-c:v libx264 -preset veryfast -crf 18 -c:a aac -b:a 192k)
echo "runs of each command: $repeat (the fastest counts); $(nproc) hardware threads" >&2

# Each yardstick right before the run it is compared with.
measure decode ffmpeg -v error -nostdin -i "$ten" -map 0:v -f null -
measure analysis "$kerfix" carve "$ten" --to -10% --analysis-only --quiet
measure reencode ffmpeg -v error -nostdin -y -i "$ten" "${encode[@]}" "$folder/out-ffmpeg.mp4"
measure carve "$kerfix" carve "$ten" --to -10% -o "$folder/out-kerfix.mp4" --quiet
if ((long)); then
  repeat=1
  measure analysis60 "$kerfix" carve "$sixty" --to -10% --analysis-only --quiet
  measure carve60 "$kerfix" carve "$sixty" --to -10% -o "$folder/out-kerfix.mp4" --quiet
fi

echo
echo "10-minute 1280x720 H.264 file, seconds (fastest run):"
printf "(a) carve without export %8.2f   ffmpeg decode alone %8.2f   ratio %sx (aim <= 1.25x)\n" \
  "$TIME_analysis" "$TIME_decode" "$(ratio "$TIME_analysis" "$TIME_decode")"
printf "(b) carve with export    %8.2f   ffmpeg re-encode    %8.2f   ratio %sx (aim <= 1.25x)\n" \
  "$TIME_carve" "$TIME_reencode" "$(ratio "$TIME_carve" "$TIME_reencode")"
echo
echo "(c) peak resident memory (Maximum resident set size), MB:"
printf "    %-22s %10s %10s\n" "" "10 min" "60 min"
if ((long)); then
  printf "    %-22s %10s %10s   60/10 %sx\n" "carve without export" "$(megabytes "$PEAK_KB_analysis")" \
    "$(megabytes "$PEAK_KB_analysis60")" "$(ratio "$PEAK_KB_analysis60" "$PEAK_KB_analysis")"
  printf "    %-22s %10s %10s   60/10 %sx\n" "carve with export" "$(megabytes "$PEAK_KB_carve")" \
    "$(megabytes "$PEAK_KB_carve60")" "$(ratio "$PEAK_KB_carve60" "$PEAK_KB_carve")"
else
  printf "    %-22s %10s\n" "carve without export" "$(megabytes "$PEAK_KB_analysis")"
  printf "    %-22s %10s\n" "carve with export" "$(megabytes "$PEAK_KB_carve")"
fi
printf "    %-22s %10s\n" "ffmpeg decode alone" "$(megabytes "$PEAK_KB_decode")"
printf "    %-22s %10s\n" "ffmpeg re-encode" "$(megabytes "$PEAK_KB_reencode")"
report_offset
