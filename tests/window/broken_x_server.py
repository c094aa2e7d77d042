#!/usr/bin/env python3
"""An X server that misbehaves one way, for the program's start to meet: it
listens on the abstract socket of the first free display number from FIRST
on (where libxcb looks first), writes that number to NUMBER_FILE once it
listens, says "accepted" on standard error for each client it accepts, and
with each client does what MODE says.

  silent   accepts, reads the connection setup, never answers
  garbage  answers the setup with text that is no X
  closes   accepts, reads the setup, closes

  full     never accepts, and its listen backlog is full

It runs until it is ended.
"""
import os
import select
import socket
import sys


def listen(first, backlog):
    for number in range(first, first + 1000):
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind("\0/tmp/.X11-unix/X%d" % number)
        except OSError:
            listener.close()
            continue
        listener.listen(backlog)
        return number, listener
    sys.exit("no free display number from %d on" % first)


def main():
    number_file, first, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    number, listener = listen(first, 0 if mode == "full" else 4)
    if mode == "full":
        # A backlog of 0 holds one connection: two fill it.
        waiting = [socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) for _ in range(2)]
        for each in waiting:
            each.setblocking(False)
            try:
                each.connect("\0/tmp/.X11-unix/X%d" % number)
            except BlockingIOError:
                pass
    # Written under another name and moved into place: a number that can
    # be read is whole.
    with open(number_file + ".writing", "w") as out:
        out.write("%d\n" % number)
    os.rename(number_file + ".writing", number_file)
    if mode == "full":
        while True:
            select.select([], [], [])
    clients = []  # kept open, as a stalled server keeps them
    while True:
        client, _ = listener.accept()
        clients.append(client)
        print("accepted", file=sys.stderr, flush=True)
        select.select([client], [], [], 30)
        client.recv(4096)
        if mode == "closes":
            client.close()
        elif mode == "garbage":
            client.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")


if __name__ == "__main__":
    main()
