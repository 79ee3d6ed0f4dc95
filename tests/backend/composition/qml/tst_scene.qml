// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

import QtQuick
import QtTest
import "../../../../resources/components/scene.js" as Scene

// The default composition's pure logic, table by table: the input clean-up, the position clock's rules and
// the palette taken from known pictures.
TestCase {
    id: test
    name: "Scene"
    width: 96
    height: 96
    when: windowShown

    // ---- inputs ------------------------------------------------------------------------------------------
    function test_textOf_data() {
        return [
            {"tag": "absent", "value": undefined, "expected": ""},
            {"tag": "null", "value": null, "expected": ""},
            {"tag": "padded", "value": "  Blue in Green \n", "expected": "Blue in Green"},
            {"tag": "number", "value": 42, "expected": "42"}
        ]
    }
    function test_textOf(row) {
        compare(Scene.textOf(row.value), row.expected)
    }

    function test_numberOf_data() {
        return [
            {"tag": "absent", "value": undefined, "expected": 0},
            {"tag": "not a number", "value": "soon", "expected": 0},
            {"tag": "infinite", "value": Infinity, "expected": 0},
            {"tag": "negative", "value": -5, "expected": 0},
            {"tag": "fraction rounds", "value": 94.6, "expected": 95},
            {"tag": "text of a number", "value": "337", "expected": 337}
        ]
    }
    function test_numberOf(row) {
        compare(Scene.numberOf(row.value), row.expected)
    }

    // Lengths and positions arrive as 64-bit numbers: more than a hundred hours is unknown, never wrapped.
    function test_secondsOf_data() {
        return [
            {"tag": "a track", "value": 245, "expected": 245},
            {"tag": "a hundred hours", "value": 360000, "expected": 360000},
            {"tag": "past 32 bits", "value": 3000000000, "expected": 0},
            {"tag": "microseconds of the largest 64-bit number", "value": 9223372036854, "expected": 0},
            {"tag": "the largest 64-bit number", "value": 9223372036854775807, "expected": 0},
            {"tag": "absent", "value": undefined, "expected": 0}
        ]
    }
    function test_secondsOf(row) {
        compare(Scene.secondsOf(row.value), row.expected)
    }

    function test_clockText_data() {
        return [
            {"tag": "zero", "seconds": 0, "expected": "0:00"},
            {"tag": "minutes", "seconds": 95, "expected": "1:35"},
            {"tag": "fraction is cut", "seconds": 59.9, "expected": "0:59"},
            {"tag": "hours pad the minutes", "seconds": 3 * 3600 + 5 * 60 + 7, "expected": "3:05:07"},
            {"tag": "a hundred hours", "seconds": 360000, "expected": "100:00:00"},
            {"tag": "negative shows zero", "seconds": -12, "expected": "0:00"}
        ]
    }
    function test_clockText(row) {
        compare(Scene.clockText(row.seconds), row.expected)
    }

    // ---- the position clock --------------------------------------------------------------------------------
    // A clock anchored at 40 s at t0, running or not.
    readonly property double t0: 1000000
    function clockAt40(running) {
        return {"anchorPosition": 40, "anchorTime": t0, "rate": 1, "running": running}
    }

    function test_extrapolation_data() {
        return [
            {"tag": "runs on while playing", "running": true, "after": 2500, "duration": 100, "expected": 42.5},
            {"tag": "holds while paused", "running": false, "after": 2500, "duration": 100, "expected": 40},
            {"tag": "stops at the length", "running": true, "after": 90000, "duration": 100, "expected": 100},
            {"tag": "no length, no end", "running": true, "after": 90000, "duration": 0, "expected": 130}
        ]
    }
    function test_extrapolation(row) {
        fuzzyCompare(Scene.clockAt(clockAt40(row.running), t0 + row.after, row.duration), row.expected, 1e-9)
    }

    // The player says `position` (whole seconds, cut down) one second after the anchor, when a running clock
    // stands at 41.
    function test_correction_data() {
        return [
            {"tag": "inside the second: goes on", "running": true, "position": 41, "anchor": 41, "rate": 1},
            {"tag": "behind the second: runs faster", "running": true, "position": 42, "anchor": 41, "rate": 2},
            {"tag": "ahead of the second: slows, never back", "running": true, "position": 40, "anchor": 41, "rate": 0.999},
            {"tag": "far behind is a seek: starts mid-second", "running": true, "position": 5, "anchor": 5.5, "rate": 1},
            {"tag": "far ahead is a seek: starts mid-second", "running": true, "position": 80, "anchor": 80.5, "rate": 1},
            {"tag": "back to the start: exactly 0", "running": true, "position": 0, "anchor": 0, "rate": 1},
            {"tag": "paused, inside the second: holds", "running": false, "position": 40, "anchor": 40, "rate": 1},
            {"tag": "paused, a seek: snaps", "running": false, "position": 12, "anchor": 12.5, "rate": 1},
            {"tag": "paused, back to the start: snaps", "running": false, "position": 0, "anchor": 0, "rate": 1}
        ]
    }
    function test_correction(row) {
        const t = t0 + 1000
        const clock = Scene.reanchored(clockAt40(row.running), row.position, t, 100)
        fuzzyCompare(clock.anchorPosition, row.anchor, 1e-9)
        fuzzyCompare(clock.rate, row.rate, 1e-9)
        compare(clock.anchorTime, t)
        compare(clock.running, row.running)
    }

    // Whole-second positions taken at a fixed phase of the poll: a clock started mid-second stays within half
    // a second of the player, wherever in its second the poll falls.
    function test_followsAPlayerWithinHalfASecond_data() {
        return [{"tag": "poll at .05"}, {"tag": "poll at .5", "phase": 0.5}, {"tag": "poll at .95", "phase": 0.95}]
    }
    function test_followsAPlayerWithinHalfASecond(row) {
        const phase = row.phase === undefined ? 0.05 : row.phase
        let clock = Scene.started(0, t0, true) // far from the player: the first report starts it anew
        let worst = 0
        for (let k = 1; k <= 30; ++k) {
            const t = t0 + k * 1000
            const player = 60 + k + phase
            clock = Scene.reanchored(clock, Math.floor(player), t, 0)
            for (let step = 0; step < 1000; step += 125)
                if (k > 1)
                    worst = Math.max(worst, Math.abs(Scene.clockAt(clock, t + step, 0) - (player + step / 1000)))
        }
        verify(worst <= 0.5 + 1e-9, "off by " + worst + " s")
    }

    // Play, pause or a new length: the clock goes on from where it stands, at its own pace.
    function test_restart_data() {
        return [
            {"tag": "pause holds where it ran to", "running": true, "nowRunning": false, "expected": 43},
            {"tag": "play goes on from the hold", "running": false, "nowRunning": true, "expected": 40}
        ]
    }
    function test_restart(row) {
        const fast = {"anchorPosition": 40, "anchorTime": t0, "rate": 1.5, "running": row.running}
        const t = t0 + 2000
        const clock = Scene.restarted(fast, t, row.nowRunning, 100)
        fuzzyCompare(clock.anchorPosition, row.expected, 1e-9)
        compare(clock.rate, 1)
        compare(clock.running, row.nowRunning)
        fuzzyCompare(Scene.clockAt(clock, t + 1000, 100), row.expected + (row.nowRunning ? 1 : 0), 1e-9)
    }

    // A clock that starts takes the player's fraction of a second when it is fresh and agrees with the whole
    // second; a stale, absent, broken or contradicting one leaves the middle of the second.
    function test_startedPrecisely_data() {
        return [
            {"tag": "fresh, running on since", "elapsed": 83.9, "age": 100, "position": 83, "running": true, "expected": 84.0},
            {"tag": "fresh, paused", "elapsed": 83.9, "age": 100, "position": 83, "running": false, "expected": 83.9},
            {"tag": "stale", "elapsed": 83.9, "age": 2000, "position": 83, "running": true, "expected": 83.5},
            {"tag": "absent", "elapsed": undefined, "age": 0, "position": 83, "running": true, "expected": 83.5},
            {"tag": "not a number", "elapsed": NaN, "age": 0, "position": 83, "running": true, "expected": 83.5},
            {"tag": "another track's", "elapsed": 12.2, "age": 100, "position": 83, "running": true, "expected": 83.5}
        ]
    }
    function test_startedPrecisely(row) {
        const clock = Scene.startedPrecisely(row.elapsed, t0 - row.age, row.position, t0, row.running)
        fuzzyCompare(Scene.clockAt(clock, t0, 0), row.expected, 1e-9)
        compare(clock.running, row.running)
    }

    // The light behind the artwork shows on any cover: a colour too dark for it leans to the accent.
    function test_glowColour_data() {
        return [
            {"tag": "a lit colour stays", "colour": [0.5, 0.3, 0.2], "accent": [0.9, 0.9, 0.9], "lifted": false},
            {"tag": "black leans to the accent", "colour": [0, 0, 0], "accent": [0.8, 0.8, 0.8], "lifted": true},
            {"tag": "near black leans too", "colour": [0.05, 0.05, 0.08], "accent": [1, 0.4, 0.2], "lifted": true}
        ]
    }
    function test_glowColour(row) {
        const glow = Scene.glowColour(row.colour, row.accent)
        if (row.lifted)
            verify(Scene.luminance(glow) >= Scene.glowFloor, "glow luminance " + Scene.luminance(glow))
        else
            compare(glow, row.colour)
    }

    // The fallback icon is told from a cover by its pixels.
    function test_samePicture_data() {
        const grey = new Array(64).fill(100)
        return [
            {"tag": "the same pixels", "a": grey, "b": grey.slice(), "same": true},
            {"tag": "rounding of another decoder", "a": grey, "b": grey.map((v, i) => v + (i % 2)), "same": true},
            {"tag": "another picture", "a": grey, "b": grey.map((v, i) => i < 32 ? 0 : v), "same": false},
            {"tag": "no icon was read", "a": grey, "b": [], "same": false},
            {"tag": "other sizes", "a": grey, "b": grey.slice(0, 32), "same": false}
        ]
    }
    function test_samePicture(row) {
        compare(Scene.samePicture(row.a, row.b), row.same)
    }

    // ---- the palette ---------------------------------------------------------------------------------------
    Canvas {
        id: canvas
        width: 96
        height: 96
        renderStrategy: Canvas.Immediate
        property string picture: ""
        property string fill: ""
        property var pixels: null
        onImageLoaded: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.clearRect(0, 0, 96, 96)
            if (fill !== "") {
                ctx.fillStyle = fill
                ctx.fillRect(0, 0, 96, 96)
            } else if (isImageLoaded(picture)) {
                ctx.drawImage(picture, 0, 0, 96, 96)
            } else {
                return
            }
            pixels = ctx.getImageData(0, 0, 96, 96).data
        }
    }
    function pixelsOf(row) {
        canvas.pixels = null
        canvas.fill = row.fill || ""
        canvas.picture = row.picture ? Qt.resolvedUrl("../data/" + row.picture) : ""
        if (canvas.picture !== "")
            canvas.loadImage(canvas.picture)
        canvas.requestPaint()
        tryVerify(() => canvas.pixels !== null, 5000, "the picture was never drawn")
        return canvas.pixels
    }

    // The channel (0 red, 1 green, 2 blue) that leads the accent, and the one that trails it.
    function test_palette_data() {
        return [
            {"tag": "sunset leans red", "picture": "sunset.png", "leads": 0, "trails": 2},
            {"tag": "lagoon leans green-blue", "picture": "lagoon.png", "leads": 1, "trails": 0},
            {"tag": "white paper stays dark enough", "picture": "paper.png"},
            {"tag": "pure white stays dark enough", "fill": "#ffffff"},
            {"tag": "pure red leans red", "fill": "#e02010", "leads": 0, "trails": 2},
            {"tag": "black still has a readable accent", "fill": "#000000"}
        ]
    }
    function test_palette(row) {
        const p = Scene.paletteFrom(pixelsOf(row), 96)
        compare(p.grid.length, 144)
        compare(p.colours.length, 4)
        // The brightest mix of the background's channels stays at a luminance of 0.20, and the text side's
        // shade brings it to 0.075: light text keeps 7:1 on any cover.
        let top = [0, 0, 0]
        for (const c of p.grid.concat(p.colours))
            top = [Math.max(top[0], c[0]), Math.max(top[1], c[1]), Math.max(top[2], c[2])]
        verify(Scene.luminance(top) <= 0.2 + 1e-6, "background luminance " + Scene.luminance(top))
        const shaded = Scene.luminance(top.map(v => v * (1 - p.shade)))
        verify(shaded <= 0.075 + 1e-6, "text side luminance " + shaded)
        verify(p.shade >= 0 && p.shade < 1)
        // The accent reads on the dark.
        verify(Scene.luminance(p.accent) >= 0.35, "accent luminance " + Scene.luminance(p.accent))
        if (row.leads !== undefined)
            verify(p.accent[row.leads] > p.accent[row.trails] + 0.1, "accent " + p.accent)
    }
}
