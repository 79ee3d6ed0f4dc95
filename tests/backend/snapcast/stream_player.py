#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
# A stream's player for the tests, started by snapserver as the stream's control script: it answers the
# server on stdin/stdout, and passes on as the player's properties each line the test writes to the FIFO
# <folder>/<stream>.in. The commands the server forwards are appended to <folder>/<stream>.commands.
import json
import os
import sys
import threading

folder = os.path.dirname(os.path.abspath(__file__))
stream = "stream"
for argument in sys.argv[1:]:
    if argument.startswith("--stream="):
        stream = argument[len("--stream="):]
fifo = os.path.join(folder, stream + ".in")
commands = os.path.join(folder, stream + ".commands")
lock = threading.Lock()
properties = {"playbackStatus": "stopped", "canControl": True, "canPlay": True, "canPause": True,
              "canGoNext": True, "canGoPrevious": True, "canSeek": False, "metadata": {}}


def send(message):
    with lock:
        sys.stdout.write(json.dumps(message) + "\n")
        sys.stdout.flush()


def follow_test():
    global properties
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    while True:
        with open(fifo) as lines:
            for line in lines:
                line = line.strip()
                if not line:
                    continue
                update = json.loads(line)
                with lock:
                    properties = dict(properties, **update)
                send({"jsonrpc": "2.0", "method": "Plugin.Stream.Player.Properties", "params": properties})


threading.Thread(target=follow_test, daemon=True).start()
send({"jsonrpc": "2.0", "method": "Plugin.Stream.Ready"})
for line in sys.stdin:
    request = json.loads(line)
    method = request.get("method", "")
    if method == "Plugin.Stream.Player.GetProperties":
        with lock:
            answer = dict(properties)
        send({"jsonrpc": "2.0", "id": request["id"], "result": answer})
        continue
    if method == "Plugin.Stream.Player.Control":
        with open(commands, "a") as log:
            log.write(request.get("params", {}).get("command", "") + "\n")
    send({"jsonrpc": "2.0", "id": request["id"], "result": "ok"})
