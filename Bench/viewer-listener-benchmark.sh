#!/usr/bin/env bash
# Is a carve less noticeable than a plain speed change? Judged as a listener and a viewer would,
# on real read speech under real moving footage.
#
# Material (made once into the cache folder, kept between runs): read speech from Debian's
# pocketsphinx-testdata (book, number and card readings, each clip its own order, pauses of
# 0.25-0.7 s between utterances over a faint room tone) under the sample footage of Debian's
# opencv-doc (people walking, a box and a cup turned by hand, a tree in wind, an animated
# trailer), each ping-ponged to 66 s at 25 or 29.97 fps, with AAC or PCM sound.
# Every clip is carved by each change with the tool's defaults (--map and --json kept), again
# with --set MaxSyncOffset=off, and changed to the same number of frames the plain way: FFmpeg's
# setpts + fps for the picture, atempo for the sound, encoded as the tool encodes.
#
# The figures:
#  WER      word error rate of a version's sound against the original's own transcript
#           (pocketsphinx_continuous, Debian's en-us model; Levenshtein over words), pooled over
#           the clips: total errors / total words of the originals. Noise floor: the clip
#           re-encoded once, and its sound shifted by 2, 5 and 9 ms (their spread is how much
#           the recogniser alone moves: differences within it are not a finding).
#  unmatched  share of output frames whose best luma PSNR against the source frames within 3 of
#           where the frame came from (the map for kerfix, the fps filter's arithmetic for setpts)
#           is more than 3 dB below what that best source frame gets, re-encoded once in place,
#           against itself: a frame that is no source picture (a ghosted dissolve, a blend).
#  ghosts   beside it, the share of output frames that a blend of two neighbouring source frames
#           (within 3 of where the frame came from) explains by more than 1 dB better than the
#           best single source frame and than the picture along the motion between the two at
#           the blend's weight: a double image, which a clean picture in between is not.
#  jump     at each output frame pair where the source does not advance by one frame (a skip or a
#           repeat), the mean absolute luma change of the pair over the clip's typical one-frame
#           motion (the median over the source's consecutive frames); median and 90th percentile.
#  sync     from the tool's --json (its offset at the input moment each frame shows): worst lead
#           and lag, share of frames outside -40/+60 ms; and the same from the map, as heard: at
#           each output frame's start, the source time of its picture less the source time of
#           the sound playing then (positive when the sound is late). The two differ where sound
#           edits lie between those two source times. Bench/sync-benchmark.sh measures offsets
#           from flashes and beeps in the output instead.
#
# Usage: Bench/viewer-listener-benchmark.sh [options] KERFIX [KERFIX ...]
#   KERFIX        kerfix programs to compare (each gets its own rows; the plain changes are shared)
#   --quick       two clips (walk25, box30) and -10 % only
#   --clips LIST  space-separated clip names (walk25 box30 mega25 tree30 cup25)
#   --changes LIST  space-separated changes (default: -10% -5% +5%)
#   --cache DIR   where the clips and outputs go (default: $XDG_CACHE_HOME/kerfix-bench/viewer-listener)
#   --jobs N      carves and measures run N at a time (default 4)
#   --set KEY=VALUE  passed on to every kerfix carve
#   --frame-match PROGRAM  the frame matcher (default: build/release/Bench/FrameMatch)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

clips="walk25 box30 mega25 tree30 cup25"
changes="-10% -5% +5%"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kerfix-bench/viewer-listener
jobs=4
frame_match=build/release/Bench/FrameMatch
programs=()
sets=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) clips="walk25 box30"; changes="-10%"; shift ;;
    --clips) clips=$2; shift 2 ;;
    --changes) changes=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --frame-match) frame_match=$2; shift 2 ;;
    --set) sets+=(--set "$2"); shift 2 ;;
    -*) echo "unknown option $1; see the head of $0" >&2; exit 2 ;;
    *) programs+=("$(realpath "$1")"); shift ;;
  esac
done
[[ ${#programs[@]} -gt 0 ]] || { echo "give the kerfix program(s) to measure; see the head of $0" >&2; exit 2; }
for program in "${programs[@]}"; do
  [[ -x $program ]] || { echo "no kerfix program at $program" >&2; exit 2; }
done
[[ -x $frame_match ]] || { echo "no $frame_match; build the project (its Bench/ folder) first" >&2; exit 2; }
frame_match=$(realpath "$frame_match")

# The bench's own packages: the recogniser, its model, the recordings and the footage.
bench_packages=(ffmpeg python3 pocketsphinx pocketsphinx-en-us pocketsphinx-testdata opencv-doc)
missing=()
for package in "${bench_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

speech=/usr/share/pocketsphinx/test/data
footage=/usr/share/doc/opencv-doc/examples/data
footage_html=/usr/share/doc/opencv-doc/opencv4/html
seconds=66
run=runs/$(date -u +%Y%m%d-%H%M%S)-$$
mkdir -p "$cache/clips" "$cache/speed-change" "$cache/$run"
cd "$cache"

# The tool's encoder settings, for every version that is not the tool's own.
# Each picture as it comes: FFmpeg's own frame-rate conformance would add pictures where the
# first one starts after 0.
encode=(-fps_mode passthrough -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 96k)
# The sound shifts of the speech's noise floor, in milliseconds.
shifts="2 5 9"

# clip_info NAME: footage file, frame rate, frames, sound codec, extension, seed of the speech's order.
clip_info() {
  case $1 in
    walk25) echo "$footage/vtest.avi 25 1650 aac mp4 1" ;;
    box30) echo "$footage_html/box.mp4.gz 30000/1001 1980 pcm_s16le mov 2" ;;
    mega25) echo "$footage/Megamind.avi 25 1650 pcm_s16le mkv 3" ;;
    tree30) echo "$footage/tree.avi 30000/1001 1980 aac mp4 4" ;;
    cup25) echo "$footage_html/cup.mp4.gz 25 1650 aac mkv 5" ;;
    *) echo "unknown clip $1" >&2; return 1 ;;
  esac
}

# make_speech FILE SEED: the utterances in an order of the seed's, 16 kHz mono, $seconds long.
make_speech() {
  python3 - "$1" "$2" "$speech" "$seconds" <<'EOF'
import array, glob, random, sys, wave
out, seed, folder, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
rate = 16000
utterances = []
for path in sorted(glob.glob(folder + "/librivox/*.wav") + glob.glob(folder + "/cards/*.wav")):
    with wave.open(path) as w:
        assert w.getframerate() == rate and w.getnchannels() == 1 and w.getsampwidth() == 2
        utterances.append(w.readframes(w.getnframes()))
for name in ("numbers.raw", "something.raw", "goforward.raw", "tidigits/dhd.2934z.raw"):
    utterances.append(open(folder + "/" + name, "rb").read())
generator = random.Random(seed)
samples = bytearray()
total = int(seconds * rate) * 2
order = []
while len(samples) < total:
    if not order:
        order = list(range(len(utterances)))
        generator.shuffle(order)
    samples += bytes(2 * int(generator.uniform(0.25, 0.7) * rate))
    samples += utterances[order.pop()]
with wave.open(out, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes(samples[:total]))
EOF
}

# make_clip NAME
make_clip() {
  local name=$1
  read -r source rate frames sound extension seed <<<"$(clip_info "$name")"
  local clip=clips/$name.$extension
  [[ -s $clip ]] && return
  local input=$source
  if [[ $source == *.gz ]]; then
    input=clips/$name.source.mp4
    gzip -dc "$source" >"$input"
  fi
  make_speech "clips/$name.speech.wav" "$seed"
  # Each source picture becomes one picture at the clip's rate, played forward then back, looped.
  ffmpeg -v fatal -nostdin -y -i "$input" -i "clips/$name.speech.wav" \
    -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.002:d=$seconds:seed=$seed" \
    -filter_complex "[0:v]format=yuv420p,split[forward][back];[back]reverse,trim=start_frame=1[reversed];
      [forward][reversed]concat=n=2:v=1:a=0,loop=loop=-1:size=32767,setpts=N/($rate*TB),trim=end_frame=$frames[v];
      [1:a]aresample=48000[voice];[voice][2:a]amix=inputs=2:normalize=0,atrim=0:$seconds[a]" \
    -map '[v]' -map '[a]' -fps_mode passthrough -r "$rate" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a "$sound" \
    "$clip.$$.part.$extension"
  local made
  made=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
    "$clip.$$.part.$extension")
  [[ $made == "$frames" ]] || { echo "$clip came out with $made frames, not $frames" >&2; return 1; }
  mv "$clip.$$.part.$extension" "$clip"
  rm -f "clips/$name.source.mp4"
}

# transcribe MEDIA TEXT: the recogniser's words for the first sound stream, one line.
transcribe() {
  local wav=$2.$$.wav
  ffmpeg -v error -nostdin -y -i "$1" -map 0:a:0 -ac 1 -ar 16000 -c:a pcm_s16le "$wav"
  pocketsphinx_continuous -infile "$wav" -logfn /dev/null | tr '\n' ' ' >"$2.$$.part"
  mv "$2.$$.part" "$2"
  rm -f "$wav"
}

# floors NAME: the clip re-encoded once (its words, each frame's PSNR against its source) and
# its sound shifted by 2, 5 and 9 ms (their words: how much the recogniser alone moves); and
# the source's own one-frame motion.
floors() {
  local name=$1
  read -r _ rate frames _ extension _ <<<"$(clip_info "$name")"
  local clip=clips/$name.$extension base=clips/$name
  [[ -s $base.words ]] || transcribe "$clip" "$base.words"
  if [[ ! -s $base.reencoded-once.match ]]; then
    ffmpeg -v error -nostdin -y -i "$clip" "${encode[@]}" "$base.reencoded-once.mp4"
    transcribe "$base.reencoded-once.mp4" "$base.reencoded-once.words"
    seq 0 $((frames - 1)) >"$base.identity.frames"
    "$frame_match" "$clip" "$base.reencoded-once.mp4" "$base.identity.frames" 0 >"$base.reencoded-once.match.$$.part"
    mv "$base.reencoded-once.match.$$.part" "$base.reencoded-once.match"
    rm -f "$base.reencoded-once.mp4"
  fi
  local shift
  for shift in $shifts; do
    [[ -s $base.shifted-${shift}ms.words ]] && continue
    ffmpeg -v error -nostdin -y -i "$clip" -map 0:a:0 -af "adelay=$shift,atrim=0:$seconds" -c:a aac -b:a 96k \
      "$base.shifted-${shift}ms.m4a"
    transcribe "$base.shifted-${shift}ms.m4a" "$base.shifted-${shift}ms.words"
    rm -f "$base.shifted-${shift}ms.m4a"
  done
  [[ -s $base.motion ]] || { "$frame_match" --motion "$clip" >"$base.motion.$$.part" && mv "$base.motion.$$.part" "$base.motion"; }
}

# plain NAME CHANGE: setpts + fps and atempo to the carve's number of frames.
plain() {
  local name=$1 change=$2
  read -r _ rate frames _ extension _ <<<"$(clip_info "$name")"
  local clip=clips/$name.$extension
  local target=$(( (frames * (100 + ${change%\%}) + 50) / 100 ))
  local base=speed-change/$name.$target
  [[ -s $base.match ]] && return
  local work=$base.$$
  # Which source picture each output picture is, from FFmpeg itself: showinfo's checksum of
  # every picture before the speed change and after it.
  ffmpeg -v info -nostdin -y -i "$clip" \
    -filter_complex "[0:v]showinfo,setpts=PTS*$target/$frames,fps=$rate,tpad=stop_mode=clone:stop=5,showinfo[v];
      [0:a:0]atempo=$frames/$target[a]" \
    -map '[v]' -map '[a]' -frames:v "$target" "${encode[@]}" -shortest "$work.mp4" 2>"$work.showinfo"
  python3 - "$work.showinfo" >"$work.frames" <<'EOF'
import re, sys
pictures = {}
for line in open(sys.argv[1]):
    found = re.search(r"Parsed_showinfo_(\d+) .* n: *(\d+) .* checksum:([0-9A-F]+)", line)
    if found:
        pictures.setdefault(int(found[1]), []).append(found[3])
source, output = (pictures[key] for key in sorted(pictures))
# A checksum can repeat (a held picture); take its first place at or after the last one taken.
places = {}
for index, checksum in enumerate(source):
    places.setdefault(checksum, []).append(index)
taken = 0
for checksum in output:
    candidates = places[checksum]
    taken = next((place for place in candidates if place >= taken), candidates[0])
    print(taken)
EOF
  transcribe "$work.mp4" "$base.words"
  "$frame_match" "$clip" "$work.mp4" "$work.frames" 3 >"$work.match"
  mv "$work.frames" "$base.frames"
  mv "$work.match" "$base.match"
  rm -f "$work.mp4" "$work.showinfo"
}

# carve PROGRAM_INDEX NAME CHANGE: the tool's defaults (map, result, words, frame matches) and
# MaxSyncOffset=off (result, words).
carve() {
  local index=$1 name=$2 change=$3
  local program=${programs[$index]}
  read -r _ rate frames _ extension _ <<<"$(clip_info "$name")"
  local clip=clips/$name.$extension base=$run/$index.$name.$change
  rm -f "$base".*
  if ! "$program" carve "$clip" --to "$change" -o "$base.mp4" --map "$base.map.json" --json --no-cache \
    "${sets[@]}" >"$base.result.json" 2>"$base.stderr"; then
    echo "kerfix $index failed on $name $change: $(tail -1 "$base.stderr")" >&2
    return 0
  fi
  transcribe "$base.mp4" "$base.words"
  python3 - "$base.map.json" "$frames" >"$base.frames" <<'EOF'
import json, sys
from fractions import Fraction
carve = json.load(open(sys.argv[1]))
frames = int(sys.argv[2])
rate = Fraction(carve["frame_rate"])
# Edits in source frames: a removal takes the slice before its end, an insertion holds the
# frame at its start (as the tool's own sync figures read it).
edits = sorted([(round(r["start"] * rate), -round(r["duration"] * rate)) for r in carve["removed"]] +
               [(round(r["start"] * rate), round(r["duration"] * rate)) for r in carve["inserted"]])
source = 0
plays = []
for start, length in edits:
    plays.extend(range(source, start))
    if length < 0:
        source = start - length
    else:
        plays.extend([min(start, frames - 1)] * length)
        source = start
plays.extend(range(source, frames))
print("\n".join(map(str, plays)))
EOF
  "$frame_match" "$clip" "$base.mp4" "$base.frames" 3 >"$base.match"
  rm -f "$base.mp4"
  if "$program" carve "$clip" --to "$change" -o "$base.unbound.mp4" --json --no-cache --set MaxSyncOffset=off \
    "${sets[@]}" >"$base.unbound.json" 2>>"$base.stderr"; then
    transcribe "$base.unbound.mp4" "$base.unbound.words"
    rm -f "$base.unbound.mp4"
  fi
}

# Every piece of work is a job; $jobs of them run at a time.
run_job() {
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  "$@" &
}

started=$(date +%s)
# The clips and their floors are made by one run at a time; the others wait for them.
exec 9>"$cache/clips/lock"
flock 9
for name in $clips; do
  clip_info "$name" >/dev/null
  make_clip "$name"
done
for name in $clips; do run_job floors "$name"; done
wait
flock -u 9
echo "clips and noise floors ready in $cache/clips ($(( $(date +%s) - started )) s)" >&2

for name in $clips; do
  for change in $changes; do
    run_job plain "$name" "$change"
    for index in "${!programs[@]}"; do run_job carve "$index" "$name" "$change"; done
  done
done
wait
echo "measured in $(( $(date +%s) - started )) s" >&2

for index in "${!programs[@]}"; do echo "kerfix $index: ${programs[$index]}"; done
python3 "$root/Bench/viewer-listener-tables.py" "$cache" "$run" "${#programs[@]}" "$clips" "$changes" "$shifts"
echo "the carves' maps, results, transcripts and frame matches: $cache/$run"
