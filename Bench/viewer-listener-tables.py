#!/usr/bin/env python3
"""The tables of Bench/viewer-listener-benchmark.sh, from what it left in its cache folder.

Usage: viewer-listener-tables.py CACHE RUN PROGRAMS CLIPS CHANGES SHIFTS (RUN: the run's folder
inside CACHE; the lists space-separated; SHIFTS: the sound shifts of the noise floor, in ms)."""
import bisect
import json
import math
import os
import statistics
import sys
from fractions import Fraction

cache, run, programs = sys.argv[1], sys.argv[2], int(sys.argv[3])
clips, changes, shifts = sys.argv[4].split(), sys.argv[5].split(), sys.argv[6].split()
MARGIN_DB = 3.0
EARLY, LATE = -0.040, 0.060


def path(*parts):
    return os.path.join(cache, *parts)


def words(file):
    try:
        return open(file).read().split()
    except FileNotFoundError:
        return None


def edit_distance(reference, hypothesis):
    row = list(range(len(hypothesis) + 1))
    for i, word in enumerate(reference, 1):
        diagonal, row[0] = row[0], i
        for j, other in enumerate(hypothesis, 1):
            diagonal, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, diagonal + (word != other))
    return row[-1]


def matches(file):
    """Per output frame: (nominal source frame, best source frame, best PSNR, change from the one before)."""
    try:
        rows = [line.split() for line in open(file)]
    except FileNotFoundError:
        return None
    return [(int(r[1]), int(r[2]), float(r[3]), float(r[4])) for r in rows] or None


def ghost_share(files):
    """Pooled share in % of output frames FrameMatch calls a ghost (a blend of two source frames
    explained better than by one or by the motion between them); None where a file lacks it."""
    ghosts, frames = 0, 0
    for file in files:
        for line in open(file):
            fields = line.split()
            if len(fields) < 6:
                return None
            ghosts += fields[5] == "1"
            frames += 1
    return 100.0 * ghosts / frames if frames else None


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))] if ordered else float("nan")


def target_frames(name, change):
    """The plain change's length in frames, as the bench script reckons it."""
    frames = sum(1 for _ in open(path("clips", name + ".identity.frames")))
    return (frames * (100 + int(change.rstrip("%"))) + 50) // 100


def clip_floor(name):
    return [row[2] for row in matches(path("clips", name + ".reencoded-once.match"))]


def typical_motion(name):
    return statistics.median(float(line.split()[1]) for line in open(path("clips", name + ".motion")))


def unmatched_flags(rows, floor):
    return [psnr < floor[min(best, len(floor) - 1)] - MARGIN_DB for _, best, psnr, _ in rows]


def unmatched_and_jumps(rows, floor, motion):
    jumps = [rows[i][3] / motion for i in range(1, len(rows)) if rows[i][0] - rows[i - 1][0] != 1]
    return sum(unmatched_flags(rows, floor)), len(rows), jumps


def dissolve_frames(carve):
    """Output frames that start inside a video cut's dissolve, centred on where the cut lands
    in the output (a removal's slice ends at its time; an insertion's stretch starts there)."""
    rate = float(Fraction(carve["frame_rate"]))
    frames, change = set(), 0.0  # change: time taken away so far
    for cut in sorted(carve["video_cuts"], key=lambda c: c["time"]):
        inserts = cut["kind"] != "remove"
        after = change + (-cut["duration"] if inserts else cut["duration"])
        lands = cut["time"] - (change if inserts else after)
        change = after
        if cut["transition"]:
            half = cut["transition_duration"] / 2
            frames.update(range(math.ceil((lands - half) * rate - 1e-6), math.ceil((lands + half) * rate - 1e-6)))
    return frames


def sound_segments(cuts):
    """The sound's playback as (output time, source time) starts of stretches played straight
    on, from the map's audio cuts: a removal takes [time - duration, time), an insertion at time
    plays the duration before it again."""
    segments, shift = [(0.0, 0.0)], 0.0  # shift: source time less output time
    for cut in sorted(cuts, key=lambda c: c["time"]):
        if cut["kind"] == "remove":
            segments.append((cut["time"] - cut["duration"] - shift, cut["time"]))
            shift += cut["duration"]
        else:
            start = cut["time"] - shift
            segments.append((start, cut["time"] - cut["duration"]))
            shift -= cut["duration"]
            segments.append((start + cut["duration"], cut["time"]))
    return segments


def map_offsets(base, rows, steps=40):
    """Per output frame, the mean over its display of (source time of the picture shown, read
    as running on through the frame) less (source time of the sound heard)."""
    carve = json.load(open(base + ".map.json"))
    rate = float(Fraction(carve["frame_rate"]))
    segments = sound_segments(carve["audio_cuts"])
    starts = [start for start, _ in segments]
    offsets = []
    for index, (nominal, *_) in enumerate(rows):
        total = 0.0
        for step in range(steps):
            into = step / (steps * rate)
            time = index / rate + into
            at = bisect.bisect_right(starts, time) - 1
            total += nominal / rate + into - (segments[at][1] + time - segments[at][0])
        offsets.append(total / steps)
    return offsets


def cell(value, form="{:.1f}"):
    return "—" if value is None or (isinstance(value, float) and math.isnan(value)) else form.format(value)


def table(title, header, rows):
    print("\n" + title)
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


reference = {name: words(path("clips", name + ".words")) for name in clips}
total_words = sum(len(reference[name]) for name in clips)


def pooled_wer(files):
    """In %, pooled over the clips given; None when any clip's version is missing."""
    errors, count = 0, 0
    for name, file in files:
        hypothesis = words(file)
        if hypothesis is None:
            return None
        errors += edit_distance(reference[name], hypothesis)
        count += len(reference[name])
    return 100.0 * errors / count


def floor_cells(names):
    """WER of the re-encoded clips, of each sound shift and the shifts' mean."""
    shifted = [pooled_wer([(n, path("clips", f"{n}.shifted-{shift}ms.words")) for n in names]) for shift in shifts]
    known = [value for value in shifted if value is not None]
    return ([cell(pooled_wer([(n, path("clips", n + ".reencoded-once.words")) for n in names]))] +
            [cell(value) for value in shifted] + [cell(statistics.mean(known) if known else None)])


print(f"clips: {' '.join(clips)}; {total_words} words in the originals' transcripts")
table("Noise floor: WER % of the clip re-encoded once and of its sound shifted; luma PSNR of the re-encoded frames",
      ["clip", "words", "re-encoded"] + [f"+{shift} ms" for shift in shifts] + ["shifts' mean", "PSNR median dB"],
      [[name, str(len(reference[name]))] + floor_cells([name]) + [cell(statistics.median(clip_floor(name)))]
       for name in clips] +
      [["pooled", str(total_words)] + floor_cells(clips) + [""]])

speech_header = ["target"] + [h for p in range(programs) for h in (f"kerfix {p}", f"kerfix {p} MaxSyncOffset=off")] + ["atempo"]
speech_rows = []
for change in changes:
    row = [change]
    for p in range(programs):
        row.append(cell(pooled_wer([(n, path(run, f"{p}.{n}.{change}.words")) for n in clips])))
        row.append(cell(pooled_wer([(n, path(run, f"{p}.{n}.{change}.unbound.words")) for n in clips])))
    row.append(cell(pooled_wer([(n, path("speed-change", f"{n}.{target_frames(n, change)}.words")) for n in clips])))
    speech_rows.append(row)
table("Speech: word error rate against the original's transcript, % (pooled)", speech_header, speech_rows)

per_clip_rows = []
for change in changes:
    for name in clips:
        row = [change, name]
        for p in range(programs):
            for suffix in ("", ".unbound"):
                row.append(cell(pooled_wer([(name, path(run, f"{p}.{name}.{change}{suffix}.words"))])))
        row.append(cell(pooled_wer([(name, path("speed-change", f"{name}.{target_frames(name, change)}.words"))])))
        per_clip_rows.append(row)
table("Speech per clip, WER %", ["target", "clip"] + speech_header[1:], per_clip_rows)

def loaded(versions):
    """[(clip, match rows)] for every clip, or None when any is missing."""
    pairs = [(name, matches(file)) for name, file in versions]
    return None if any(rows is None for _, rows in pairs) else pairs


def picture_figures(versions):
    """Pooled over the clips: the unmatched share in %, and every jump ratio."""
    unmatched, frames, jumps = 0, 0, []
    for name, rows in versions:
        clip_unmatched, clip_frames, clip_jumps = unmatched_and_jumps(rows, clip_floor(name), typical_motion(name))
        unmatched += clip_unmatched
        frames += clip_frames
        jumps += clip_jumps
    return 100.0 * unmatched / frames, jumps


def jump_cells(jumps):
    if not jumps:
        return [str(len(jumps)), "—", "—"]
    return [str(len(jumps)), cell(statistics.median(jumps), "{:.2f}"), cell(percentile(jumps, 0.9), "{:.2f}")]


def sync_cells(offsets):
    # To the tenth of a millisecond: an offset that sits on the bound is not outside it.
    outside = sum(not EARLY <= round(offset, 4) <= LATE for offset in offsets)
    return [cell(1000 * min(offsets), "{:.0f}"), cell(1000 * max(offsets), "{:.0f}"),
            cell(100.0 * outside / len(offsets), "{:.2f}")]


picture_rows, jump_rows, sync_rows = [], [], []
for change in changes:
    plain = loaded([(n, path("speed-change", f"{n}.{target_frames(n, change)}.match")) for n in clips])
    plain_unmatched, plain_jumps = picture_figures(plain) if plain else (None, [])
    plain_ghosts = ghost_share([path("speed-change", f"{n}.{target_frames(n, change)}.match") for n in clips]) if plain else None
    agree = None if plain is None else 100.0 * sum(nominal == best for _, rows in plain for nominal, best, *_ in rows) / sum(
        len(rows) for _, rows in plain)
    for p in range(programs):
        ours = loaded([(n, path(run, f"{p}.{n}.{change}.match")) for n in clips])
        if ours is None:
            continue
        unmatched, jumps = picture_figures(ours)
        tool, heard = [], []
        inside = [0, 0]  # frames in dissolves, of them unmatched
        outside = [0, 0]
        for name, rows in ours:
            base = path(run, f"{p}.{name}.{change}")
            tool += json.load(open(base + ".result.json"))["sync"]["frame_offsets"]
            heard += map_offsets(base, rows)
            dissolving = dissolve_frames(json.load(open(base + ".map.json")))
            for index, unmatched_frame in enumerate(unmatched_flags(rows, clip_floor(name))):
                tally = inside if index in dissolving else outside
                tally[0] += 1
                tally[1] += unmatched_frame
        frames = inside[0] + outside[0]
        picture_rows.append([change, str(p), cell(unmatched), cell(plain_unmatched), cell(100.0 * inside[0] / frames),
                             cell(100.0 * inside[1] / inside[0] if inside[0] else None),
                             cell(100.0 * outside[1] / outside[0] if outside[0] else None), cell(agree),
                             cell(ghost_share([path(run, f"{p}.{n}.{change}.match") for n in clips])), cell(plain_ghosts)])
        jump_rows.append([change, str(p)] + jump_cells(jumps) + (jump_cells(plain_jumps) if plain else ["—"] * 3))
        sync_rows.append([change, str(p)] + sync_cells(tool) + sync_cells(heard))

table(f"Picture: output frames matching no source frame within {MARGIN_DB:.0f} dB of the re-encoded floor, %",
      ["target", "build", "kerfix", "setpts + fps", "kerfix frames in dissolves", "unmatched of those",
       "unmatched of the others",
       "setpts frames best matching the picture FFmpeg took", "kerfix ghosts", "setpts ghosts"], picture_rows)
table("Jumps where the source skips or repeats: change over the clip's typical one-frame motion",
      ["target", "build", "kerfix pairs", "kerfix median", "kerfix p90", "setpts pairs", "setpts median", "setpts p90"],
      jump_rows)
table("Sync (kerfix defaults): the tool's --json, and as heard through each frame from the map",
      ["target", "build", "tool: worst lead ms", "worst lag ms", "outside -40/+60 ms %",
       "heard: worst lead ms", "worst lag ms", "outside -40/+60 ms %"], sync_rows)
