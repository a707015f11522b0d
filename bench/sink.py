#!/usr/bin/env python3
"""A tiny HTTP sink for the upload benchmark: takes POST bodies as fast as the socket delivers
them, throws the bytes away, and answers each with a small JSON file record.

The emulator keeps every upload on disk, so there storing the bytes is part of the time; this
sink lets the measurement show the client's own cost.

Usage: bench/sink.py    prints {"base_url": "http://127.0.0.1:PORT"} on one line, then serves
one connection at a time (keep-alive honoured) on 127.0.0.1 until SIGTERM or SIGINT.
Bodies need a Content-Length (chunked bodies get 411); "Expect: 100-continue" is answered.
"""
import json
import signal
import socket
import sys

CHUNK = 1 << 20


def read_head(conn, pending):
    """Reads up to the blank line; returns (head bytes, bytes after it) or (None, b"") at EOF."""
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None, b""
        pending += data
    head, rest = pending.split(b"\r\n\r\n", 1)
    return head, rest


def parse_head(head):
    lines = head.decode("latin-1").split("\r\n")
    method, target = lines[0].split(" ")[:2]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return method, target, headers


def discard(conn, length, already, buffer):
    """Receives `length` body bytes (of which `already` arrived with the head); returns the
    first and last bytes seen, for a plausibility check of the multipart framing."""
    first = bytes(already[:64])
    last = bytes(already[-64:])
    left = length - len(already)
    view = memoryview(buffer)
    while left > 0:
        got = conn.recv_into(view, min(left, CHUNK))
        if got == 0:
            raise ConnectionError("the client closed the connection inside the body")
        if not first:
            first = bytes(view[:64])
        last = (last + bytes(view[max(0, got - 64):got]))[-64:]
        left -= got
    return first, last


def reply(conn, status, reason, document):
    body = json.dumps(document).encode()
    conn.sendall(b"HTTP/1.1 %d %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                 % (status, reason.encode(), len(body)) + body)


def serve(conn, buffer):
    pending = b""
    while True:
        head, pending = read_head(conn, pending)
        if head is None:
            return
        method, target, headers = parse_head(head)
        if "content-length" not in headers:
            reply(conn, 411, "Length Required", {"error": {"message": "length required"}})
            return
        length = int(headers["content-length"])
        if headers.get("expect", "").lower() == "100-continue":
            conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        already, pending = pending[:length], pending[length:]
        first, last = discard(conn, length, already, buffer)
        if method != "POST" or not first.startswith(b"--") or not last.endswith(b"--\r\n"):
            reply(conn, 400, "Bad Request", {"error": {"message": "expected a multipart POST"}})
            continue
        reply(conn, 201, "Created", {"id": "fil_sink", "size": length, "path": target})


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(json.dumps({"base_url": "http://127.0.0.1:%d" % listener.getsockname()[1]}), flush=True)
    buffer = bytearray(CHUNK)
    while True:
        conn, _ = listener.accept()
        with conn:
            try:
                serve(conn, buffer)
            except (ConnectionError, ValueError):
                pass


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
