import QtQuick
import "scene.js" as Scene

// What every scene keeps of the inputs, in one place, for the installed scenes beside the default one: the
// inputs cleaned up (absent text is "", absent numbers 0), the track changes and outputs.Count, the shown
// track (changed once per burst of inputs), the position clock, the scene's time, the palette taken from
// the artwork and the burn-in drift. It shows nothing; a scene places its parts and binds them to it. Put it
// first in the scene: the palette's probe reads the artwork under whatever comes after.
Item {
    id: state
    // The scene's size, for the proportional unit and the drift.
    property real sceneWidth: 1
    property real sceneHeight: 1
    // How far the layout wanders, as fractions of the screen, playing and idle.
    property real driftPlaying: 0.012
    property real driftIdle: 0.06
    // The fallback icon beside the document (the palette probe tells it from a cover).
    property url iconSource

    // ---- the inputs, normalised ----
    readonly property string song: Scene.textOf(inputs.Song)
    readonly property string artist: Scene.textOf(inputs.Artist)
    readonly property string album: Scene.textOf(inputs.Album)
    readonly property real duration: Scene.secondsOf(inputs.Duration)
    readonly property real position: Scene.secondsOf(inputs.Position)
    readonly property bool playing: Scene.isPlaying(inputs.State)
    readonly property string artwork: Scene.artworkOf(inputs.Artwork)
    readonly property bool hasLyrics: inputs.LyricsSynced !== undefined || Scene.textOf(inputs.Lyrics) !== ""
    readonly property bool lyricsSynced: inputs.LyricsSynced === true
    readonly property string lyric: Scene.textOf(inputs.Lyric)
    readonly property string nextLyric: Scene.textOf(inputs.NextLyric)
    readonly property string lyricsText: Scene.textOf(inputs.Lyrics)
    readonly property string sung: Scene.textOf(inputs.LyricSung)
    readonly property bool karaoke: inputs.LyricSung !== undefined
    readonly property string qrCode: Scene.artworkOf(inputs.QrCode)
    readonly property string qrLabel: Scene.textOf(inputs.QrLabel)

    // ---- the scene's states ----
    readonly property bool idle: shownSong === "" && shownArtist === "" && shownAlbum === ""
    readonly property bool stream: !idle && duration <= 0
    readonly property bool portrait: sceneHeight > sceneWidth * 1.05
    readonly property real u: Math.max(1, Math.min(sceneWidth, sceneHeight) / 100)

    // ---- the shown track, changed once per burst of inputs, and outputs.Count ----
    property string shownSong: ""
    property string shownArtist: ""
    property string shownAlbum: ""
    property int trackChanges: 0
    property string lastTrackKey: ""
    // Sent when another track is to be shown: a scene may fade out first and call applyTrack(), or let
    // the state apply it at once (`fadeTrack` false).
    property bool fadeTrack: false
    signal trackChanging
    function applyTrack() {
        shownSong = song
        shownArtist = artist
        shownAlbum = album
    }
    function checkTrack() {
        const key = song + "\n" + artist + "\n" + album
        if (key === lastTrackKey)
            return
        lastTrackKey = key
        if (key !== "\n\n") {
            trackChanges += 1
            outputs.Count = trackChanges
            const t = Date.now()
            clock = Scene.started(position, t, playing && duration > 0)
            shownPosition = Scene.clockAt(clock, t, duration)
        }
        if (!fadeTrack || idle)
            applyTrack()
        else
            trackChanging()
    }
    onSongChanged: Qt.callLater(state.checkTrack)
    onArtistChanged: Qt.callLater(state.checkTrack)
    onAlbumChanged: Qt.callLater(state.checkTrack)

    // ---- the position clock ----
    property var clock: Scene.stoppedClock()
    property real shownPosition: 0
    function reanchor() {
        const t = Date.now()
        clock = Scene.reanchored(clock, position, t, duration)
        shownPosition = Scene.clockAt(clock, t, duration)
    }
    function restartClock() {
        const t = Date.now()
        clock = Scene.restarted(clock, t, playing && duration > 0, duration)
        shownPosition = Scene.clockAt(clock, t, duration)
    }
    onPositionChanged: Qt.callLater(state.reanchor)
    onPlayingChanged: {
        pausedSince = playing ? 0 : Date.now()
        restartClock()
    }
    onDurationChanged: restartClock()

    // ---- time: `phase` runs at full speed while playing and slowly otherwise ----
    property real phase: 0
    property double now: Date.now()
    property double lastTick: 0
    property double pausedSince: 0
    // Ticks a second: the scene's slow motion and the progress; a scene asks for more while it moves more.
    property real ticksPlaying: 8
    signal ticked
    Timer {
        interval: state.playing && !state.idle ? 1000 / state.ticksPlaying : 500
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: {
            const t = Date.now()
            const dt = state.lastTick > 0 ? Math.min(1, (t - state.lastTick) / 1000) : 0
            state.lastTick = t
            state.phase += dt * (state.playing && !state.idle ? 1 : 0.3)
            state.now = t
            state.shownPosition = Scene.clockAt(state.clock, t, state.duration)
            state.ticked()
        }
    }
    readonly property bool longPause: !playing && !idle && pausedSince > 0 && now - pausedSince > 10 * 60 * 1000
    readonly property real driftX: Math.round(Math.sin(now / 1000 * 2 * Math.PI / 547) * sceneWidth * (idle ? driftIdle : driftPlaying))
    readonly property real driftY: Math.round(Math.sin(now / 1000 * 2 * Math.PI / 761 + 1.3) * sceneHeight * (idle ? driftIdle : driftPlaying) * 1.15)

    // ---- the palette, taken from the artwork ----
    property var palette: Scene.defaultPalette
    property var previousPalette: Scene.defaultPalette
    property real paletteMix: 1
    property string iconArtwork: ""
    readonly property color accent: Qt.rgba(palette.accent[0], palette.accent[1], palette.accent[2], 1)
    NumberAnimation {
        id: paletteFade
        target: state
        property: "paletteMix"
        from: 0
        to: 1
        duration: 2500
        easing.type: Easing.InOutQuad
    }
    PaletteProbe {
        id: probe
        iconSource: state.iconSource
        onSampled: (p, url, fallbackIcon) => {
            state.previousPalette = state.palette
            state.palette = p
            paletteFade.restart()
            if (fallbackIcon)
                state.iconArtwork = url
        }
    }
    onArtworkChanged: probe.sample(artwork)

    property bool settled: false
    Component.onCompleted: {
        checkTrack()
        restartClock()
        reanchor()
        probe.sample(artwork)
        settled = true
    }
}
