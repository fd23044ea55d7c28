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
# splices whose window holds part of a clap. Where the splices land decides much of that figure
# (a splice in a loud burst measures loud without a click), so each splice is also measured as
# its excess over the input's own figure at the same place (the window around its input time):
# median and 95th percentile of the excess in dB, and the share of splices more than 6 dB above
# the input. The excess is the figure to judge a splice by; the absolute one stays for comparison.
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

printf '%-6s %8s %9s %9s %7s %8s %8s %7s\n' change splices median p95 claps excess p95 ">6dB"
printf '%-6s %8s %9s %9s %7s %8s %8s %7s\n' "" "" dBFS dBFS "%" "dB" "dB" "%"
ffmpeg -v error -nostdin -y -i "$clip" -map 0:a:0 -ac 1 -f f32le "$folder/input.f32"
for change in -10% +10%; do
  out="$folder/out.mp4"
  json="$folder/out.json"
  if ! "$kerfix" carve "$clip" --to "$change" -o "$out" --force --json "${sets[@]}" >"$json" 2>"$folder/stderr.txt"; then
    printf '%-6s failed: %s\n' "$change" "$(tail -1 "$folder/stderr.txt")"
    continue
  fi
  ffmpeg -v error -nostdin -y -i "$out" -map 0:a:0 -ac 1 -f f32le "$folder/sound.f32"
  python3 - "$folder/sound.f32" "$json" "$change" "$folder/input.f32" <<'EOF'
import json, math, struct, sys
sound_file, json_file, change, input_file = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
rate = 48000
def samples(name):
    data = open(name, "rb").read()
    return struct.unpack("<%df" % (len(data) // 4), data)
x = samples(sound_file)
source_x = samples(input_file)
def difference_power(signal, n):
    return sum((signal[i] - signal[i - 1]) ** 2 for i in range(n - half, n + half)) / (2 * half)
cuts = json.load(open(json_file))["audio_cuts"]
half = rate // 100  # 10 ms each side
taken = 0.0  # time taken away by the edits before, in seconds
figures, excesses, near_clap = [], [], 0
for cut in cuts:
    inserting = cut["kind"] in (2, 4)
    at = cut["time"] - taken - (0 if inserting else cut["duration"])
    taken += -cut["duration"] if inserting else cut["duration"]
    n = int(round(at * rate))
    if n - half < 1 or n + half >= len(x):
        continue
    power = difference_power(x, n)
    figures.append(10 * math.log10(power + 1e-12))
    # A clap in the input lies at a multiple of 3.7 s; the window's input times around it.
    source = cut["time"] - (0 if inserting else cut["duration"])
    m = int(round(source * rate))
    if m - half >= 1 and m + half < len(source_x):
        excesses.append(10 * math.log10((power + 1e-12) / (difference_power(source_x, m) + 1e-12)))
    if any(abs(source - 3.7 * k) < 0.015 + cut["duration"] for k in (round(source / 3.7),)):
        near_clap += 1
figures.sort()
excesses.sort()
pick = lambda values, q: values[min(len(values) - 1, int(q * len(values)))] if values else float("nan")
louder = 100.0 * sum(1 for e in excesses if e > 6.0) / max(1, len(excesses))
print("%-6s %8d %9.1f %9.1f %7.1f %8.1f %8.1f %7.1f" % (change, len(figures), pick(figures, 0.5), pick(figures, 0.95),
      100.0 * near_clap / max(1, len(figures)), pick(excesses, 0.5), pick(excesses, 0.95), louder))
EOF
done
