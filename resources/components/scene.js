// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

.pragma library
// The default composition's pure logic: input clean-up, the position clock and the palette taken from the
// artwork. No items here and no state of its own, so the QML test runner can check it by tables.

// ---- inputs ---------------------------------------------------------------------------------------------
// Absent text becomes "", absent or unreadable numbers 0.
function textOf(v) {
    return v === undefined || v === null ? "" : String(v).trim()
}
function numberOf(v) {
    const n = Number(v)
    return v === undefined || v === null || !isFinite(n) ? 0 : Math.max(0, Math.round(n))
}
// A length or position in seconds. Inputs are 64-bit numbers: more than a hundred hours is no track's
// length but a player's mistake (microseconds sent as seconds, say), and is taken as unknown.
const longestSeconds = 100 * 3600
function secondsOf(v) {
    const n = numberOf(v)
    return n > longestSeconds ? 0 : n
}
function isPlaying(v) {
    return v === true || v === 1
}
function artworkOf(v) {
    return v === undefined || v === null ? "" : String(v)
}

// ---- the position clock ---------------------------------------------------------------------------------
// Position arrives about once a second, in whole seconds cut down: the player is somewhere in
// [Position, Position + 1). Between updates the bar runs on from the last anchor. A running clock inside
// that second knows better than the cut and goes on as it is; one outside is brought to the second's near
// edge by running slower or faster for a moment instead of jumping, so the bar never goes backwards for
// jitter. A clock that starts (a new track, a seek, the display coming up mid-track) starts in the middle of
// the second, or exactly at 0 when the track starts. A clock is a plain object: the position (seconds) at
// `anchorTime` (ms since the epoch), the rate it runs at from there, and whether it runs.
function stoppedClock() {
    return {"anchorPosition": 0, "anchorTime": 0, "rate": 1, "running": false}
}
function clockAt(clock, t, duration) {
    let p = clock.anchorPosition
    if (clock.running)
        p += clock.rate * (t - clock.anchorTime) / 1000
    return duration > 0 ? Math.min(p, duration) : p
}
// Where a clock starts from a whole-second position: the middle of that second, halving the cut's error.
function startOf(position) {
    return position > 0 ? position + 0.5 : position
}
// A new clock at `position`, running or not.
function started(position, t, running) {
    return {"anchorPosition": startOf(position), "anchorTime": t, "rate": 1, "running": running}
}
// A new clock from the player's position with its fraction (`elapsed`, seconds, given at time `at`), when it
// is fresh and agrees with the whole-second `position`; else from the whole second, as `started`. Started
// mid-track, the middle of the second is up to half a second off for as long as the track plays.
function startedPrecisely(elapsed, at, position, t, running) {
    if (typeof elapsed !== "number" || !isFinite(elapsed) || elapsed < 0 || t - at > 1500 || t < at)
        return started(position, t, running)
    const now = elapsed + (running ? (t - at) / 1000 : 0)
    if (Math.abs(now - (position + 0.5)) > 1.5)
        return started(position, t, running)
    return {"anchorPosition": now, "anchorTime": t, "rate": 1, "running": running}
}
// The clock after the player said `position` at time `t`.
function reanchored(clock, position, t, duration) {
    const current = clockAt(clock, t, duration)
    // More than a second outside the position's second is a seek or a new track.
    if (current < position - 1 || current > position + 2 || (position === 0 && current >= 1))
        return started(position, t, clock.running)
    const target = Math.min(Math.max(current, position), position + 0.999)
    const rate = clock.running ? Math.max(0.5, Math.min(2, 1 + target - current)) : 1
    return {"anchorPosition": clock.running ? current : target, "anchorTime": t, "rate": rate, "running": clock.running}
}
// The clock after play, pause or the length changed: it goes on from where it stands, at its own pace.
function restarted(clock, t, running, duration) {
    return {"anchorPosition": clockAt(clock, t, duration), "anchorTime": t, "rate": 1, "running": running}
}

// ---- text sizes -----------------------------------------------------------------------------------------
// The smallest text anywhere in the scene, in the scene's units (a hundredth of the screen's short side):
// times and the clock are read from a few metres away, on a 720p TV as on a 4K one.
const smallestText = 2.8

// ---- shown time -----------------------------------------------------------------------------------------
function clockText(s) {
    s = Math.max(0, Math.floor(s))
    const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, sec = s % 60
    const mm = h > 0 && m < 10 ? "0" + m : String(m)
    return (h > 0 ? h + ":" : "") + mm + ":" + (sec < 10 ? "0" : "") + sec
}
// The time of day in the locale's habit (`localeFormat`), as hours and minutes.
function timeOfDay(ms, localeFormat) {
    const twelveHours = localeFormat.indexOf("AP") >= 0 || localeFormat.indexOf("ap") >= 0
    return Qt.formatTime(new Date(ms), twelveHours ? "h:mm AP" : "hh:mm")
}

// ---- the palette, taken from the artwork ----------------------------------------------------------------
// A calm default for the idle scene and for tracks without artwork.
const defaultPalette = {
    "grid": [],
    "colours": [[0.23, 0.19, 0.52], [0.45, 0.18, 0.47], [0.10, 0.40, 0.46], [0.72, 0.30, 0.35]],
    "base": [0.07, 0.07, 0.16],
    "accent": [0.62, 0.55, 1.0],
    "shade": 0.35
}

// Relative luminance of an sRGB triple in 0..1.
function luminance(c) {
    function lin(v) {
        return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
    }
    return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2])
}

// From a square of pixels (RGBA bytes, `size` on a side): a blurred 12x12 colour grid and a few
// representative colours (a short k-means), all darkened so that the brightest possible background keeps
// light text at 7:1.
function paletteFrom(data, size) {
    const n = 12, cell = size / n
    let grid = []
    for (let gy = 0; gy < n; ++gy) {
        for (let gx = 0; gx < n; ++gx) {
            let r = 0, g = 0, b = 0, count = 0
            for (let y = gy * cell; y < (gy + 1) * cell; ++y) {
                for (let x = gx * cell; x < (gx + 1) * cell; ++x) {
                    const i = (y * size + x) * 4
                    const a = data[i + 3] / 255
                    r += data[i] / 255 * a; g += data[i + 1] / 255 * a; b += data[i + 2] / 255 * a
                    count += 1
                }
            }
            const c = [r / count, g / count, b / count], mid = (c[0] + c[1] + c[2]) / 3
            // A little richer than the artwork, so the field glows instead of going grey.
            grid.push(c.map(v => Math.min(1, Math.max(0, mid + (v - mid) * 1.4))))
        }
    }
    // Blur the grid once (two box passes) so the stretched background has no edges.
    for (let pass = 0; pass < 2; ++pass) {
        let out = []
        for (let y = 0; y < n; ++y) {
            for (let x = 0; x < n; ++x) {
                let s = [0, 0, 0], w = 0
                for (let dy = -1; dy <= 1; ++dy) {
                    for (let dx = -1; dx <= 1; ++dx) {
                        const xx = Math.min(n - 1, Math.max(0, x + dx)), yy = Math.min(n - 1, Math.max(0, y + dy))
                        const c = grid[yy * n + xx]
                        s[0] += c[0]; s[1] += c[1]; s[2] += c[2]; w += 1
                    }
                }
                out.push([s[0] / w, s[1] / w, s[2] / w])
            }
        }
        grid = out
    }
    // k-means over the grid cells of the unblurred sample, seeded across the image.
    let points = []
    for (let i = 0; i < size * size; i += 7) {
        const a = data[i * 4 + 3] / 255
        points.push([data[i * 4] / 255 * a, data[i * 4 + 1] / 255 * a, data[i * 4 + 2] / 255 * a])
    }
    const k = 4
    let centres = []
    for (let c = 0; c < k; ++c)
        centres.push(points[Math.floor((c + 0.5) * points.length / k)].slice())
    let counts = []
    for (let iter = 0; iter < 6; ++iter) {
        let sums = [], cnt = []
        for (let c = 0; c < k; ++c) {
            sums.push([0, 0, 0]); cnt.push(0)
        }
        for (const p of points) {
            let best = 0, bestD = 1e9
            for (let c = 0; c < k; ++c) {
                const d = (p[0] - centres[c][0]) ** 2 + (p[1] - centres[c][1]) ** 2 + (p[2] - centres[c][2]) ** 2
                if (d < bestD) {
                    bestD = d; best = c
                }
            }
            sums[best][0] += p[0]; sums[best][1] += p[1]; sums[best][2] += p[2]; cnt[best] += 1
        }
        for (let c = 0; c < k; ++c)
            if (cnt[c] > 0)
                centres[c] = [sums[c][0] / cnt[c], sums[c][1] / cnt[c], sums[c][2] / cnt[c]]
        counts = cnt
    }
    function saturation(c) {
        const mx = Math.max(c[0], c[1], c[2]), mn = Math.min(c[0], c[1], c[2])
        return mx <= 0 ? 0 : (mx - mn) / mx
    }
    // The colour fields: clusters by size, each a little more saturated than in the artwork.
    let order = [0, 1, 2, 3].sort((a, b) => counts[b] * (0.35 + saturation(centres[b])) - counts[a] * (0.35 + saturation(centres[a])))
    let colours = order.map(i => {
        const c = centres[i], m = (c[0] + c[1] + c[2]) / 3
        return [0, 1, 2].map(j => Math.min(1, Math.max(0, m + (c[j] - m) * 1.6)))
    })
    // The accent: the most colourful cluster that is not a speck, lifted until it reads on the dark.
    let accentSource = colours[0], bestScore = -1
    for (let c = 0; c < k; ++c) {
        const score = saturation(centres[order[c]]) * Math.sqrt(counts[order[c]] / points.length)
        if (score > bestScore) {
            bestScore = score; accentSource = colours[c]
        }
    }
    let accent = accentSource.slice()
    for (let i = 0; i < 20 && luminance(accent) < 0.35; ++i)
        accent = accent.map(v => v + (1 - v) * 0.15)
    // Cap the background's brightness: scale every colour so the brightest channel mix stays at or
    // below a luminance of 0.20, and find the extra shade the text side needs to keep it at or below
    // 0.075 there: light text (luminance 0.9 and up) then has a contrast of at least 7:1.
    let top = [0, 0, 0]
    for (const c of grid.concat(colours))
        top = [Math.max(top[0], c[0]), Math.max(top[1], c[1]), Math.max(top[2], c[2])]
    const scale = largestScale(top, 0.20)
    const textSide = largestScale(top.map(v => v * scale), 0.075)
    const dim = c => c.map(v => v * scale)
    const mean = grid.reduce((s, c) => [s[0] + c[0], s[1] + c[1], s[2] + c[2]], [0, 0, 0]).map(v => v / grid.length)
    return {
        "grid": grid.map(dim),
        "colours": colours.map(dim),
        "base": dim(mean).map(v => v * 0.45),
        "accent": accent,
        "shade": 1 - textSide
    }
}
// The largest factor (0..1) by which `c` can be multiplied and keep a luminance of at most `limit`.
function largestScale(c, limit) {
    if (luminance(c) <= limit)
        return 1
    let lo = 0, hi = 1
    for (let i = 0; i < 24; ++i) {
        const mid = (lo + hi) / 2
        if (luminance(c.map(v => v * mid)) <= limit)
            lo = mid
        else
            hi = mid
    }
    return lo
}

// The light behind the artwork: the palette's first colour, or, where that is too dark to show (a black
// cover on its own dark field), that colour lifted towards the accent, so every cover keeps a halo.
const glowFloor = 0.05
function glowColour(colour, accent) {
    const l = luminance(colour)
    if (l >= glowFloor)
        return colour
    const t = 0.6 * (1 - l / glowFloor)
    return [0, 1, 2].map(i => colour[i] + (accent[i] - colour[i]) * t)
}

// Whether two samples (RGBA bytes of one size) show the same picture: the artwork is the program's own
// fallback icon when it samples as the icon does. A small tolerance absorbs the rounding of two decoders.
function samePicture(a, b) {
    if (!a || !b || a.length === 0 || a.length !== b.length)
        return false
    let difference = 0
    for (let i = 0; i < a.length; ++i)
        difference += Math.abs(a[i] - b[i])
    return difference / a.length < 3
}
