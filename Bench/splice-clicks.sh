#!/usr/bin/env bash
# Clicks at the sound's splices: the high-frequency energy around every audio edit of a carve,
# measured in the output file.
#
# The clip is 60 s of a moving test pattern with speech-like sound (voiced bursts of a few
# harmonics under a smooth envelope, short pauses between them, a little noise) and a clap (a
# 4 ms noise burst) every 3.7 s. It is carved by -10 % and +10 %; the splices are found from
# the audio edits that the tool lists in --json (in output time: a removal's splice is where
# its slice was, an insertion's where it begins). At each splice the first difference of the
# output's sound (a high-pass that a click stands out in) is taken over 10 ms on each side,
# covering the crossfade; its mean power, in dB below full scale, is the splice's figure.
# Printed per carve: the splices, the median and the 95th percentile, and the share of
# splices whose window holds part of a clap.
#
# Usage: Bench/splice-clicks.sh [--kerfix PROGRAM] [--folder DIR] [--set KEY=VALUE]...
set -euo pipefail
cd "$(dirname "$0")/.."

kerfix=build/release/Tool/kerfix
folder=""
sets=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --kerfix) kerfix=$2; shift 2 ;;
    --folder) folder=$2; shift 2 ;;
    --set) sets+=(--set "$2"); shift 2 ;;
    *) echo "unknown option $1; see the head of $0" >&2; exit 2 ;;
  esac
done
[[ -x $kerfix ]] || { echo "no kerfix program at $kerfix; build it or pass --kerfix" >&2; exit 2; }
if [[ -z $folder ]]; then
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder"

clip="$folder/speech.mkv"
if [[ ! -s $clip ]]; then
  # Bursts of 0.31 s every 0.43 s, with a pitch that wanders between 110 and 170 Hz.
  voice="(sin(2*PI*(140+30*sin(2*PI*0.37*t))*t)+0.5*sin(4*PI*(140+30*sin(2*PI*0.37*t))*t)+0.25*sin(6*PI*(140+30*sin(2*PI*0.37*t))*t))"
  envelope="if(lt(mod(t\,0.43)\,0.31)\,sin(PI*mod(t\,0.43)/0.31)\,0)"
  clap="if(lt(mod(t\,3.7)\,0.004)\,0.9*(2*random(0)-1)\,0)"
  ffmpeg -v error -nostdin -y \
    -f lavfi -i "testsrc2=s=320x240:r=25:d=60" \
    -f lavfi -i "aevalsrc='0.3*$voice*$envelope+0.002*(2*random(1)-1)+$clap':s=48000:d=60" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a pcm_s16le "$clip.part.mkv"
  mv "$clip.part.mkv" "$clip"
fi

printf '%-6s %8s %9s %9s %7s\n' change splices median p95 claps
printf '%-6s %8s %9s %9s %7s\n' "" "" dBFS dBFS "%"
for change in -10% +10%; do
  out="$folder/out.mp4"
  json="$folder/out.json"
  if ! "$kerfix" carve "$clip" --to "$change" -o "$out" --force --json "${sets[@]}" >"$json" 2>"$folder/stderr.txt"; then
    printf '%-6s failed: %s\n' "$change" "$(tail -1 "$folder/stderr.txt")"
    continue
  fi
  ffmpeg -v error -nostdin -y -i "$out" -map 0:a:0 -ac 1 -f f32le "$folder/sound.f32"
  python3 - "$folder/sound.f32" "$json" "$change" <<'EOF'
import json, math, struct, sys
sound_file, json_file, change = sys.argv[1], sys.argv[2], sys.argv[3]
rate = 48000
data = open(sound_file, "rb").read()
x = struct.unpack("<%df" % (len(data) // 4), data)
cuts = json.load(open(json_file))["audio_cuts"]
half = rate // 100  # 10 ms each side
taken = 0.0  # time taken away by the edits before, in seconds
figures, near_clap = [], 0
for cut in cuts:
    inserting = cut["kind"] in (2, 4)
    at = cut["time"] - taken - (0 if inserting else cut["duration"])
    taken += -cut["duration"] if inserting else cut["duration"]
    n = int(round(at * rate))
    if n - half < 1 or n + half >= len(x):
        continue
    power = sum((x[i] - x[i - 1]) ** 2 for i in range(n - half, n + half)) / (2 * half)
    figures.append(10 * math.log10(power + 1e-12))
    # A clap in the input lies at a multiple of 3.7 s; the window's input times around it.
    source = cut["time"] - (0 if inserting else cut["duration"])
    if any(abs(source - 3.7 * k) < 0.015 + cut["duration"] for k in (round(source / 3.7),)):
        near_clap += 1
figures.sort()
pick = lambda q: figures[min(len(figures) - 1, int(q * len(figures)))]
print("%-6s %8d %9.1f %9.1f %7.1f" % (change, len(figures), pick(0.5), pick(0.95), 100.0 * near_clap / max(1, len(figures))))
EOF
done
