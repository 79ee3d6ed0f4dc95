#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
# A radio station for the tests: serves an Ogg file over HTTP with a station name (icy-name) and, to a
# client that asks for it, the title now playing every 8 KiB (ICY metadata). The title is the first line of
# the title file, read again for each block, so the test changes it by rewriting the file. The audio goes
# out at the pace it plays (the file lasts SECONDS), since the server names a title when its audio plays.
# Usage: icy_radio.py PORT AUDIO_FILE SECONDS TITLE_FILE
import socket
import sys
import threading
import time

port, audio, seconds, title_file = int(sys.argv[1]), open(sys.argv[2], "rb").read(), float(sys.argv[3]), sys.argv[4]
METAINT = 256
LEAD = 32  # blocks sent at once, so that the decoder has the stream's headers and a little to play


def title_block():
    try:
        with open(title_file, encoding="utf-8") as file:
            title = file.readline().strip()
    except OSError:
        title = ""
    text = ("StreamTitle='%s';" % title).encode()
    blocks = (len(text) + 15) // 16
    return bytes([blocks]) + text.ljust(blocks * 16, b"\0")


def serve(connection):
    request = connection.recv(4096).decode(errors="replace").lower()
    icy = "icy-metadata: 1" in request
    head = "HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\nicy-name: Test Radio\r\n"
    if icy:
        head += "icy-metaint: %d\r\n" % METAINT
    try:
        connection.sendall((head + "\r\n").encode())
        pause = METAINT * seconds / len(audio)
        for block, offset in enumerate(range(0, len(audio), METAINT)):
            connection.sendall(audio[offset:offset + METAINT].ljust(METAINT, b"\0"))
            if icy:
                connection.sendall(title_block())
            if block >= LEAD:
                time.sleep(pause)
    except OSError:
        pass
    connection.close()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen()
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
