#!/usr/bin/env python3
"""A Wayland compositor that misbehaves one way, for the program's start to
meet: it listens on SOCKET and, with the first client, does what MODE says.

  silent     accepts, reads, never answers
  closes     accepts, reads the first requests, closes
  truncated  sends the start of an event whose header claims more, then
             waits with the connection open
  error      answers with a protocol error on wl_display (code 1)
  malformed  answers with a message shorter than its own header

  full       never accepts, and its listen backlog is full

The socket appears at SOCKET once it listens; it runs until it is ended.
"""
import os
import select
import socket
import struct
import sys


def header(object_id, opcode, size):
    return struct.pack("<II", object_id, size << 16 | opcode)


def main():
    path, mode = sys.argv[1], sys.argv[2]
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    # Bound under another name and moved into place: a client that finds
    # the socket finds it listening.
    listener.bind(path + ".binding")
    listener.listen(0 if mode == "full" else 4)
    if mode == "full":
        # A backlog of 0 holds one connection: two fill it.
        waiting = [socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) for _ in range(2)]
        for each in waiting:
            each.setblocking(False)
            try:
                each.connect(path + ".binding")
            except BlockingIOError:
                pass
    os.rename(path + ".binding", path)
    if mode == "full":
        while True:
            select.select([], [], [])
    clients = []  # kept open, as a stalled compositor keeps them
    while True:
        client, _ = listener.accept()
        clients.append(client)
        # The client's first requests (get_registry, sync) come at once.
        select.select([client], [], [], 30)
        client.recv(4096)
        if mode == "closes":
            client.close()
        elif mode == "truncated":
            # wl_display.error claims 64 bytes; 12 come.
            client.sendall(header(1, 0, 64) + struct.pack("<I", 1))
        elif mode == "malformed":
            client.sendall(header(1, 0, 4))
        elif mode == "error":
            message = b"refused by the test\0"
            padded = message + b"\0" * (-len(message) % 4)
            body = struct.pack("<II", 1, 1) + struct.pack("<I", len(message)) + padded
            client.sendall(header(1, 0, 8 + len(body)) + body)


if __name__ == "__main__":
    main()
