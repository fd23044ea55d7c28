#!/usr/bin/env bash
# Picture and sound after a carve, measured from the output file itself.
#
# Clips of 60 s with one white frame and a 10 ms beep together every 2 s (black and silence
# between) at 23.976, 25, 29.97, 30 and 60 frames per second with 48 and 44.1 kHz sound are
# carved by -10 %, -5 %, +5 % and +10 % with the real kerfix tool. In each output the flashes
# are found in the picture (mean luma) and the beeps in the sound (first sample above a
# threshold after silence); every flash is paired with the beep nearest to it, and the offset
# of a pair is beep time - flash time (positive: sound late). Each case prints the surviving
# pairs, the worst and mean measured offset, the worst offset the tool reported over the whole
# output, the tool's own offset at the flash frames, and the largest difference between the
# tool's offset and the measured one at the same frames.
#
# A script, not a Google Benchmark program: what is measured is the tool's whole run on real
# media, read back by FFmpeg, as a user would see it.
#
# Usage: Bench/sync-benchmark.sh [--kerfix PROGRAM] [--folder DIR] [--set KEY=VALUE]...
#   --kerfix  the kerfix program (default: build/release/Tool/kerfix)
#   --folder  where the clips and outputs go (default: a temporary folder, removed after)
#   --set     passed on to every carve
#   --rates / --changes  space-separated lists to run instead of all of them
set -euo pipefail
cd "$(dirname "$0")/.."

kerfix=build/release/Tool/kerfix
folder=""
sets=()
rates="24000/1001 25 30000/1001 30 60"
changes="-10% -5% +5% +10%"
while [[ $# -gt 0 ]]; do
  case $1 in
    --kerfix) kerfix=$2; shift 2 ;;
    --folder) folder=$2; shift 2 ;;
    --set) sets+=(--set "$2"); shift 2 ;;
    --rates) rates=$2; shift 2 ;;
    --changes) changes=$2; shift 2 ;;
    *) echo "unknown option $1; see the head of $0" >&2; exit 2 ;;
  esac
done
[[ -x $kerfix ]] || { echo "no kerfix program at $kerfix; build it or pass --kerfix" >&2; exit 2; }
for program in ffmpeg python3; do
  command -v "$program" >/dev/null || { echo "$program is needed" >&2; exit 2; }
done
if [[ -z $folder ]]; then
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder"

# make_clip FILE RATE SAMPLE_RATE: flash and beep at the frame nearest to every even second.
make_clip() {
  local file=$1 r="($2)" ar=$3
  [[ -s $file ]] && return
  local at="round(2*round(t/2)*$r)/$r"
  ffmpeg -v error -nostdin -y \
    -f lavfi -i "color=c=black:s=320x240:r=$2:d=60,format=yuv420p,geq=lum='if(eq(N\,round(round(N/(2*$r))*2*$r))\,235\,16)':cb=128:cr=128" \
    -f lavfi -i "aevalsrc='if(between(t-$at\,0\,0.01)\,0.8*sin(2*PI*1000*(t-$at))\,0)':s=$ar:d=60" \
    -c:v libx264 -preset veryfast -crf 18 -c:a pcm_s16le "$file.part.mkv"
  mv "$file.part.mkv" "$file"
}

# measure OUTPUT JSON: one line of figures.
measure() {
  local output=$1 json=$2
  ffmpeg -v error -nostdin -i "$output" -vf "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=$folder/luma.txt" \
    -f null - 
  ffmpeg -v error -nostdin -y -i "$output" -map 0:a:0 -ac 1 -f f32le "$folder/sound.f32"
  local ar
  ar=$(ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "$output")
  python3 - "$folder/luma.txt" "$folder/sound.f32" "$ar" "$json" <<'EOF'
import json, struct, sys
luma_file, sound_file, rate, json_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
frames = []  # (index, time, luma)
for line in open(luma_file):
    if line.startswith("frame:"):
        fields = dict(f.split(":", 1) for f in line.split())
        frames.append([int(fields["frame"]), float(fields["pts_time"]), 0.0])
    elif "YAVG=" in line:
        frames[-1][2] = float(line.split("=")[1])
# A flash: the brightest frame of a run of frames well above black (a dissolve may spread it).
flashes, run = [], []
for f in frames + [[-1, 0.0, 0.0]]:
    if f[2] > 60:
        run.append(f)
    elif run:
        flashes.append(max(run, key=lambda x: x[2]))
        run = []
data = open(sound_file, "rb").read()
samples = struct.unpack("<%df" % (len(data) // 4), data)
beeps, quiet = [], rate  # a beep starts after at least 0.2 s of silence
for n, x in enumerate(samples):
    if abs(x) > 0.1:
        if quiet >= rate // 5:
            beeps.append(n / rate)
        quiet = 0
    else:
        quiet += 1
tool = json.load(open(json_file)) if json_file != "-" else {}
sync = tool.get("sync") or {}
per_frame = sync.get("frame_offsets") or []
offsets, differences = [], []
for index, time, _ in flashes:
    if not beeps:
        break
    beep = min(beeps, key=lambda b: abs(b - time))
    if abs(beep - time) > 0.5:
        continue
    offsets.append(beep - time)
    if index < len(per_frame):
        differences.append(abs(per_frame[index] - (beep - time)))
ms = lambda s: "%+7.1f" % (s * 1000)
worst = max(offsets, key=abs) if offsets else 0.0
mean = sum(offsets) / len(offsets) if offsets else 0.0
reported = max((sync.get("worst_lag", 0.0), sync.get("worst_lead", 0.0)), key=abs) if sync else None
at_flashes = [per_frame[i] for i, _, _ in flashes if i < len(per_frame)]
print("%5d %s %s   %s %s %s" % (
    len(offsets), ms(worst), ms(mean),
    ms(reported) if reported is not None else "      -",
    ms(max(at_flashes, key=abs)) if at_flashes else "      -",
    ms(max(differences)) if differences else "      -"))
EOF
}

printf '%-10s %6s %5s %5s %7s %7s   %7s %7s %7s\n' fps audio change pairs worst mean tool tool@fl diff
printf '%-10s %6s %5s %5s %7s %7s   %7s %7s %7s\n' "" Hz "" "" ms ms ms ms ms
for rate in $rates; do
  for ar in 48000 44100; do
    clip="$folder/flash-${rate//\//_}-$ar.mkv"
    make_clip "$clip" "$rate" "$ar"
    for change in $changes; do
      out="$folder/out.mp4"
      json="$folder/out.json"
      if ! "$kerfix" carve "$clip" --to "$change" -o "$out" --force --json "${sets[@]}" >"$json" 2>"$folder/stderr.txt"; then
        printf '%-10s %6s %5s  failed: %s\n' "$rate" "$ar" "$change" "$(tail -1 "$folder/stderr.txt")"
        continue
      fi
      printf '%-10s %6s %5s %s\n' "$rate" "$ar" "$change" "$(measure "$out" "$json")"
    done
  done
done
