#!/usr/bin/python3
"""A peer that accepts connections and never answers, for the tests of tovik's deadline:
an X server, a sway socket or a session bus that has hung.

    stalling_peer.py unix PATH   listens on the Unix socket PATH; prints "ready"
    stalling_peer.py x11         listens on 127.0.0.1, port 6000 + N for a free display
                                 number N from 90 on; prints "ready :N"

It holds every connection open, reads nothing, and ends on SIGTERM.
"""
import os
import signal
import socket
import sys


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if sys.argv[1] == "unix":
        path = sys.argv[2]
        if os.path.exists(path):
            os.unlink(path)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        name = ""
    else:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        for display in range(90, 200):
            try:
                listener.bind(("127.0.0.1", 6000 + display))
                break
            except OSError:
                continue
        name = f" :{display}"
    listener.listen(16)
    print("ready" + name, flush=True)
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


if __name__ == "__main__":
    main()
