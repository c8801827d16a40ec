"""What the stand-ins for compositors' Unix sockets share (sway_stand_in.py,
hyprland_stand_in.py, wayfire_stand_in.py): a listening socket that says "ready" once it
listens and serves one connection at a time until SIGTERM, and exact reads."""
import os
import signal
import socket
import sys


def receive(connection, size):
    """Exactly size bytes, or None where the peer closes first."""
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def serve_forever(path, serve):
    """Listens on the Unix socket path, prints "ready", and calls serve(connection) for each
    connection in turn, closing it after; ends on SIGTERM, removing the socket."""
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
                serve(connection)
    finally:
        os.unlink(path)
