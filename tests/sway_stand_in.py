#!/usr/bin/python3
"""A stand-in for sway's IPC socket, for the tests and the benchmarks: headless sway has
no input devices, and the cases that need some run against this.

    sway_stand_in.py SOCKET INPUTS COMMAND-REPLIES

It listens on the Unix socket SOCKET and speaks sway's wire format ("i3-ipc", payload
size and message type as native 32-bit integers, a JSON payload). GET_INPUTS (100) is
answered with INPUTS, RUN_COMMAND (0) with the lines of COMMAND-REPLIES in turn, the last
one repeated; any other message with "[]". It prints "ready" once it listens, then
"command <payload>" for each RUN_COMMAND, and ends on SIGTERM.

Some answers misbehave, as a broken or hostile peer would:
  "@stall"     (INPUTS or a reply) reads the message and never answers;
  "@close"     (a reply) closes the connection instead of answering;
  "@deep:N"    (INPUTS) a JSON array nested N deep.
"""
import signal
import struct
import sys

from unix_stand_in import receive, serve_forever

MAGIC = b"i3-ipc"
HEADER = struct.Struct("=6sII")
RUN_COMMAND, GET_INPUTS = 0, 100



def serve(connection, inputs, command_replies):
    while True:
        header = receive(connection, HEADER.size)
        if header is None:
            return
        magic, size, kind = HEADER.unpack(header)
        payload = receive(connection, size) if size else b""
        if magic != MAGIC or payload is None:
            return
        if kind == RUN_COMMAND:
            print("command " + payload.decode(), flush=True)
            reply = command_replies.pop(0) if len(command_replies) > 1 else command_replies[0]
        else:
            reply = inputs if kind == GET_INPUTS else b"[]"
        if reply == b"@stall":
            signal.pause()
        if reply == b"@close":
            return
        if reply.startswith(b"@deep:"):
            depth = int(reply[6:])
            reply = b"[" * depth + b"]" * depth
        connection.sendall(HEADER.pack(MAGIC, len(reply), kind) + reply)


def main():
    path, inputs = sys.argv[1], sys.argv[2].encode()
    command_replies = sys.argv[3].encode().split(b"\n")
    serve_forever(path, lambda connection: serve(connection, inputs, command_replies))


if __name__ == "__main__":
    main()
