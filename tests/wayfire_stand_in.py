#!/usr/bin/python3
"""A stand-in for Wayfire's IPC socket (the ipc plugin), for the tests: Wayfire is not
packaged for Debian 12. It speaks what Wayfire's own sources do:

    wayfire_stand_in.py SOCKET OPTIONS MODE

It listens on the Unix socket SOCKET; each message, either way, is a native-order 32-bit
length and then that many bytes of JSON, and a connection carries any number of them.
OPTIONS is a JSON file of the options Wayfire knows, "section/option": "value", read
before each message and written back after a change.

    {"method": "wayfire/get-config-option", "data": {"option": NAME}}
        {"result": "ok", "value": VALUE, "default": "false"}, or {"error": ...} for an
        option it does not know
    {"method": "wayfire/set-config-options", "data": {NAME: VALUE, ...}}
        {"result": "ok"}, every option set; or {"error": ...}, none set, where one is
        unknown or refused

MODE is "normal", "refuse" (every set-config-options that would make an option true
answers an error and sets nothing) or "stall" (read a message, never answer). It prints
"ready" once it listens, then "message <JSON>" for each message, and ends on SIGTERM.
"""
import json
import signal
import struct
import sys

from unix_stand_in import receive, serve_forever

LENGTH = struct.Struct("=I")



def answer(message, options_path, mode):
    with open(options_path) as file:
        options = json.load(file)
    method, data = message.get("method"), message.get("data", {})
    if method == "wayfire/get-config-option":
        name = data.get("option")
        if name not in options:
            return {"error": "option not found: %s" % name}
        return {"result": "ok", "value": options[name], "default": "false"}
    if method == "wayfire/set-config-options":
        unknown = [name for name in data if name not in options]
        if unknown:
            return {"error": "option not found: %s" % unknown[0]}
        if mode == "refuse" and "true" in data.values():
            return {"error": "input/left_handed_mode is locked"}
        options.update(data)
        with open(options_path, "w") as file:
            json.dump(options, file)
        return {"result": "ok"}
    return {"error": "no such method"}


def serve(connection, options_path, mode):
    while True:
        header = receive(connection, LENGTH.size)
        if header is None:
            return
        body = receive(connection, LENGTH.unpack(header)[0])
        if body is None:
            return
        print("message " + body.decode(), flush=True)
        if mode == "stall":
            signal.pause()
        reply = json.dumps(answer(json.loads(body), options_path, mode)).encode()
        connection.sendall(LENGTH.pack(len(reply)) + reply)


def main():
    path, options_path, mode = sys.argv[1:4]
    serve_forever(path, lambda connection: serve(connection, options_path, mode))


main()
