import QtQuick
import "scene.js" as Scene

// The living background: the artwork's colour grid as soft discs, four slow colour fields, a light behind
// the cover, its shadow, a vignette and the text side's shade. Painted at a few dozen pixels per side and
// stretched with smooth filtering: the stretch is the blur. Whoever owns it calls requestPaint() on its tick;
// the music's values are read then, so they add no repaint of their own.
Canvas {
    id: field
    // The scene it lies under, and what it paints from.
    property real sceneWidth: 1
    property real sceneHeight: 1
    property bool portrait: false
    property bool idle: true
    property var currentPalette
    property var previousPalette
    property real paletteMix: 1
    // The background's own time in seconds: the fields drift with it.
    property real phase: 0
    // The artwork's place and size in the scene, and its scale (it steps back while paused).
    property real artX: 0
    property real artY: 0
    property real artSize: 0
    property real artScale: 1
    // From the music (0 without it, which leaves the field exactly as it is): the loudness, eased, swells
    // the colour fields; a beat's afterglow widens the light behind the cover.
    property real swell: 0
    property real pulse: 0

    readonly property int longSide: 128
    width: field.portrait ? Math.round(longSide * field.sceneWidth / Math.max(1, field.sceneHeight)) : longSide
    height: field.portrait ? longSide : Math.round(longSide * field.sceneHeight / Math.max(1, field.sceneWidth))
    transformOrigin: Item.TopLeft
    scale: field.sceneWidth / Math.max(1, width)
    smooth: true
    renderStrategy: Canvas.Immediate

    function rgba(c, a) {
        return Qt.rgba(c[0], c[1], c[2], a)
    }
    function mixColour(a, b, t) {
        return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t]
    }
    // The blurred artwork: its colour grid drawn as soft overlapping discs, one per cell.
    function paintGrid(ctx, grid, alpha, drift) {
        if (grid.length === 0 || alpha <= 0)
            return
        const n = 12
        const span = Math.max(width, height) * 1.15
        const ox = (width - span) / 2 + drift[0], oy = (height - span) / 2 + drift[1]
        const cell = span / n
        for (let y = 0; y < n; ++y) {
            for (let x = 0; x < n; ++x) {
                const cx = ox + (x + 0.5) * cell, cy = oy + (y + 0.5) * cell
                if (cx < -cell * 2 || cy < -cell * 2 || cx > width + cell * 2 || cy > height + cell * 2)
                    continue
                const c = grid[y * n + x]
                const g = ctx.createRadialGradient(cx, cy, 0, cx, cy, cell * 1.6)
                g.addColorStop(0, rgba(c, alpha * 0.55))
                g.addColorStop(1, rgba(c, 0))
                ctx.fillStyle = g
                ctx.fillRect(cx - cell * 1.6, cy - cell * 1.6, cell * 3.2, cell * 3.2)
            }
        }
    }
    // Four slow colour fields on Lissajous paths with periods of one to three minutes.
    function paintFields(ctx, colours, alpha, t) {
        const s = Math.max(width, height)
        const paths = [[0.30, 0.35, 97, 131, 0.0], [0.70, 0.60, 113, 89, 1.7], [0.50, 0.25, 151, 173, 3.1], [0.25, 0.75, 181, 127, 4.4]]
        for (let i = 0; i < 4; ++i) {
            const p = paths[i], c = colours[i % colours.length]
            const x = width * (p[0] + 0.22 * Math.sin(2 * Math.PI * t / p[2] + p[4]))
            const y = height * (p[1] + 0.22 * Math.sin(2 * Math.PI * t / p[3] + p[4] * 1.3))
            const r = s * (0.42 + 0.08 * Math.sin(2 * Math.PI * t / (p[2] * 1.7) + i)) * (1 + 0.25 * field.swell)
            const g = ctx.createRadialGradient(x, y, 0, x, y, r)
            g.addColorStop(0, rgba(c, Math.min(1, 0.85 * alpha * (1 + 0.3 * field.swell))))
            g.addColorStop(0.55, rgba(c, 0.35 * alpha * (1 + field.swell)))
            g.addColorStop(1, rgba(c, 0))
            ctx.fillStyle = g
            ctx.fillRect(0, 0, width, height)
        }
    }
    onPaint: {
        const ctx = getContext("2d")
        const t = field.phase
        const now = field.currentPalette, before = field.previousPalette, m = field.paletteMix
        ctx.globalCompositeOperation = "source-over"
        ctx.globalAlpha = 1
        ctx.fillStyle = rgba(mixColour(before.base, now.base, m), 1)
        ctx.fillRect(0, 0, width, height)
        const drift = [width * 0.05 * Math.sin(2 * Math.PI * t / 203), height * 0.05 * Math.sin(2 * Math.PI * t / 257 + 2)]
        paintGrid(ctx, before.grid, 1 - m, drift)
        paintGrid(ctx, now.grid, m, drift)
        paintFields(ctx, before.colours, (1 - m) * 0.7, t)
        paintFields(ctx, now.colours, m * 0.7, t)
        // Light behind the artwork, breathing slowly.
        if (!field.idle) {
            const gx = (field.artX + field.artSize / 2) / field.sceneWidth * width
            const gy = (field.artY + field.artSize / 2) / field.sceneHeight * height
            const gr = field.artSize / field.sceneWidth * width * (0.95 + 0.08 * Math.sin(2 * Math.PI * t / 23)) * (1 + 0.15 * field.swell + 0.15 * field.pulse)
            const glow = ctx.createRadialGradient(gx, gy, 0, gx, gy, gr)
            const gc = Scene.glowColour(mixColour(before.colours[0], now.colours[0], m), mixColour(before.accent, now.accent, m))
            glow.addColorStop(0, rgba(gc, 0.9))
            glow.addColorStop(1, rgba(gc, 0))
            ctx.fillStyle = glow
            ctx.fillRect(0, 0, width, height)
            // The artwork's shadow lives here too, so it costs no layer of its own: a dark pool a
            // little below the cover, softened by the stretch like everything in the field.
            const sr = gr * 0.62 * (field.artScale)
            const shadow = ctx.createRadialGradient(gx, gy + sr * 0.12, sr * 0.55, gx, gy + sr * 0.12, sr * 1.08)
            shadow.addColorStop(0, "rgba(0,0,0,0.55)")
            shadow.addColorStop(1, "rgba(0,0,0,0)")
            ctx.fillStyle = shadow
            ctx.fillRect(0, 0, width, height)
        }
        // A vignette, and a deeper shade where the text sits: the text side's ceiling is lower still.
        const s = Math.max(width, height)
        const v = ctx.createRadialGradient(width / 2, height / 2, s * 0.25, width / 2, height / 2, s * 0.75)
        v.addColorStop(0, "rgba(0,0,0,0)")
        v.addColorStop(1, "rgba(0,0,0,0.55)")
        ctx.fillStyle = v
        ctx.fillRect(0, 0, width, height)
        // The text side: the shade the palette asks for, reached before the text begins.
        const shadeAlpha = Math.max(0.25, before.shade * (1 - m) + now.shade * m)
        const shade = field.portrait ? ctx.createLinearGradient(0, height * 0.38, 0, height * 0.52) : ctx.createLinearGradient(width * 0.28, 0, width * 0.43, 0)
        shade.addColorStop(0, "rgba(0,0,0,0)")
        shade.addColorStop(1, Qt.rgba(0, 0, 0, shadeAlpha))
        ctx.fillStyle = shade
        ctx.fillRect(0, 0, width, height)
    }
}
