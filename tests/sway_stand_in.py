#!/usr/bin/python3
"""A stand-in for sway's IPC socket, for the tests and the benchmarks: headless sway has
no input devices, and the cases that need some run against this.

    sway_stand_in.py SOCKET INPUTS COMMAND-REPLY

It listens on the Unix socket SOCKET and speaks sway's wire format ("i3-ipc", payload
size and message type as native 32-bit integers, a JSON payload). GET_INPUTS (100) is
answered with INPUTS, RUN_COMMAND (0) with COMMAND-REPLY, each as given; any other
message with "[]". It prints "ready" once it listens, then "command <payload>" for each
RUN_COMMAND, and ends on SIGTERM.
"""
import os
import signal
import socket
import struct
import sys

MAGIC = b"i3-ipc"
HEADER = struct.Struct("=6sII")
RUN_COMMAND, GET_INPUTS = 0, 100


def receive(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def serve(connection, inputs, command_reply):
    while True:
        header = receive(connection, HEADER.size)
        if header is None:
            return
        magic, size, kind = HEADER.unpack(header)
        payload = receive(connection, size) if size else b""
        if magic != MAGIC or payload is None:
            return
        reply = {GET_INPUTS: inputs, RUN_COMMAND: command_reply}.get(kind, b"[]")
        if kind == RUN_COMMAND:
            print("command " + payload.decode(), flush=True)
        connection.sendall(HEADER.pack(MAGIC, len(reply), kind) + reply)


def main():
    path, inputs, command_reply = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(16)
    print("ready", flush=True)
    try:
        while True:
            connection, _ = listener.accept()
            with connection:
                serve(connection, inputs, command_reply)
    finally:
        os.unlink(path)


if __name__ == "__main__":
    main()
