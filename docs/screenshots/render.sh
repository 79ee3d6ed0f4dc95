#!/usr/bin/env bash
# Renders the default composition's states into docs/screenshots/ with the render-composition command.
# Usage: docs/screenshots/render.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
render=$build/bin/render-composition
covers=$repo/tests/backend/composition/data
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software

shot() {
  local name=$1 size=$2; shift 2
  "$render" --composition "$repo/resources/ravezavo.qtz" --size "$size" --out "$here/$name.png" \
    --time-ms 3000 --fail-on-warning "$@"
  echo "$here/$name.png"
}

track=(--set "Song=Midnight Arcade" --set "Artist=The Velvet Parallels" --set "Album=Neon Weather"
       --set Duration=245 --set Position=83)
shot playing 1920x1080 "${track[@]}" --set State=true --artwork "$covers/sunset.png"
shot paused 1920x1080 "${track[@]}" --set State=false --artwork "$covers/lagoon.png"
shot stream 1920x1080 --set "Song=Late Night Jazz Session with Ana Ruiz" --set "Album=Radio Sonar FM" \
  --set Duration=0 --set Position=0 --set State=true --artwork "$covers/lagoon.png"
shot no-artwork 1920x1080 "${track[@]}" --set State=true --artwork "$repo/resources/icon_128x128.png"
shot idle 1920x1080
shot long-title 1920x1080 --set "Song=The Inevitable Return of the Extraordinarily Long Song Title That Never Seems to End (Extended Twelve-Inch Remix)" \
  --set "Artist=An Orchestra, Several Choirs and a Very Long List of Featured Guest Artists" \
  --set "Album=Collected Works, Volume Nineteen: The Deluxe Anniversary Edition" \
  --set Duration=734 --set Position=402 --set State=true --artwork "$covers/paper.png"
shot scripts 1920x1080 --set "Song=夜に駆ける 🌙✨" --set "Artist=Ελένη Καραΐνδρου · فيروز" \
  --set "Album=हिन्दी 시간의 바다 Время" --set Duration=261 --set Position=30 --set State=true \
  --artwork "$covers/sunset.png"
shot portrait 1080x1920 "${track[@]}" --set State=true --artwork "$covers/sunset.png"
shot small 1280x720 "${track[@]}" --set State=true --artwork "$covers/lagoon.png"
lyrics=(--set LyricsSynced=true --set "Lyric=We kept the lights on till the morning came"
        --set "NextLyric=And every window sang our name"
        --set "Lyrics=We kept the lights on till the morning came\nAnd every window sang our name")
shot lyrics 1920x1080 "${track[@]}" --set State=true --artwork "$covers/sunset.png" "${lyrics[@]}"
shot lyrics-portrait 1080x1920 "${track[@]}" --set State=true --artwork "$covers/lagoon.png" "${lyrics[@]}"

# With music: a generated piece played into the audio inputs, four frames 120 ms apart, then portrait and
# 1280x720 (the first seconds of the piece are its quiet intro).
music=$(mktemp --suffix=.wav)
trap 'rm -f "$music"' EXIT
python3 "$repo/bench/audio/make-music.py" "$music" 12
"$render" --composition "$repo/resources/ravezavo.qtz" --size 1920x1080 --fail-on-warning "${track[@]}" \
  --set State=true --artwork "$covers/sunset.png" --wait-ms 1500 --audio "$music" --wait-ms 6500 \
  --snapshot "$here/music-1.png" --wait-ms 120 --snapshot "$here/music-2.png" --wait-ms 120 \
  --snapshot "$here/music-3.png" --wait-ms 120 --out "$here/music-4.png"
shot music-portrait 1080x1920 "${track[@]}" --set State=true --artwork "$covers/lagoon.png" --audio "$music" \
  --wait-ms 6000
shot music-small 1280x720 "${track[@]}" --set State=true --artwork "$covers/paper.png" --audio "$music" \
  --wait-ms 6000

# The QR code (qr, qr-label): in its corner while playing, large on the idle scene; and the sung words lit.
qr=(--qr "WIFI:T:WPA;S:Party Room;P:not-the-real-one;;" --qr-label "Scan to join the Wi-Fi")
shot qr-playing 1920x1080 "${track[@]}" --set State=true --artwork "$covers/lagoon.png" "${qr[@]}"
shot qr-idle 1920x1080 "${qr[@]}"
shot up-next 1920x1080 --set "Song=Midnight Arcade" --set "Artist=The Velvet Parallels" --set "Album=Neon Weather" \
  --set Duration=245 --set Position=222 --set State=true --artwork "$covers/sunset.png" \
  --set "NextSong=Paper Lanterns" --set "NextArtist=Ana Ruiz" --wait-ms 5000
shot karaoke 1920x1080 "${track[@]}" --set State=true --artwork "$covers/sunset.png" "${lyrics[@]}" \
  --set "LyricSung=We kept the lights on"

# The installed scenes (composition = NAME), each playing in landscape and portrait.
scene() {
  local name=$1; shift
  for size in 1920x1080 1080x1920; do
    local out=$here/scene-$name.png
    [ "$size" = 1080x1920 ] && out=$here/scene-$name-portrait.png
    "$render" --composition "$name" --size "$size" --out "$out" --time-ms 3000 --fail-on-warning "$@"
    echo "$out"
  done
}
scene cover "${track[@]}" --set State=true --artwork "$covers/sunset.png"
scene lyrics "${track[@]}" --set State=true --artwork "$covers/lagoon.png" "${lyrics[@]}" \
  --set "LyricSung=We kept the lights on"
scene minimal "${track[@]}" --set State=true --artwork "$covers/sunset.png"
scene visualiser "${track[@]}" --set State=true --artwork "$covers/sunset.png" --audio "$music" --wait-ms 4000
