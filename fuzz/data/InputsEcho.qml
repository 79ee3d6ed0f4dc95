// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

// Holds each input as the composition sees it, and publishes the title's length (-1 while there is none),
// so that both directions of the view's conversions can be compared with what was set.
import QtQuick

Item {
    property var song: inputs.Song
    property var artist: inputs.Artist
    property var album: inputs.Album
    property var duration: inputs.Duration
    property var position: inputs.Position
    property var playing: inputs.State
    property var artwork: inputs.Artwork

    onSongChanged: outputs.Count = song === undefined ? -1 : song.length
}
