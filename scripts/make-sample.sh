#!/usr/bin/env bash
# Writes the built-in sample clip: 20 s of 640x360 video at 25 fps, moving and still stretches
# in turn, with speech-like audio (syllable bursts and pauses) at 48 kHz.
# Usage: scripts/make-sample.sh OUTPUT.mp4
set -euo pipefail
output=${1:?usage: make-sample.sh OUTPUT.mp4}
[ -e "$output" ] && { echo "make-sample: $output exists; not overwriting it" >&2; exit 1; }

size=640x360
rate=25
# A still stretch: one frame of the test pattern held for N frames.
still() { echo "testsrc2=s=$size:r=$rate:d=0.04,loop=loop=$(( $1 - 1 )):size=1:start=0,setpts=N/$rate/TB"; }

ffmpeg -hide_banner -loglevel error -nostdin \
  -filter_complex "
    testsrc2=s=$size:r=$rate:d=4[m1];
    $(still 100)[s1];
    testsrc2=s=$size:r=$rate:d=5,hue=h=90[m2];
    $(still 75)[s2];
    testsrc2=s=$size:r=$rate:d=4,negate[m3];
    [m1][s1][m2][s2][m3]concat=n=5:v=1:a=0,format=yuv420p[v];
    aevalsrc='0.35*(sin(2*PI*180*t)+0.5*sin(2*PI*360*t)+0.25*sin(2*PI*720*t))*(0.6+0.4*sin(2*PI*4*t))*lt(mod(t\,0.8)\,0.5)|0.35*(sin(2*PI*180*t)+0.5*sin(2*PI*360*t)+0.25*sin(2*PI*720*t))*(0.6+0.4*sin(2*PI*4*t))*lt(mod(t\,0.8)\,0.5)':s=48000:d=20[a]" \
  -map '[v]' -map '[a]' -c:v libx264 -preset veryfast -crf 20 -c:a aac -b:a 128k -movflags +faststart "$output"
