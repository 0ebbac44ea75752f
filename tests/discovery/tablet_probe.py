#!/usr/bin/env python3
"""A minimal tablet: WebSocket handshake, identify, wait for one screen_update.

  tablet_probe.py HOST PORT [--timeout 5]   -> exit 0 when a screen_update arrives
Stdlib only, so it needs nothing from the server's build.
"""
import argparse, base64, json, os, socket, struct, sys, time


def send_text(sock, text):
    payload = text.encode()
    mask = os.urandom(4)
    head = bytes([0x81])
    n = len(payload)
    if n < 126:
        head += bytes([0x80 | n])
    else:
        head += bytes([0x80 | 126]) + struct.pack("!H", n)
    sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))


def recv_exact(sock, n):
    buf = b""
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            raise ConnectionError("closed")
        buf += chunk
    return buf


def recv_frame(sock):
    b0, b1 = recv_exact(sock, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", recv_exact(sock, 2))[0]
    elif n == 127:
        n = struct.unpack("!Q", recv_exact(sock, 8))[0]
    return bool(b0 & 0x80), b0 & 0x0F, recv_exact(sock, n)


def recv_message(sock):
    """One whole message: a first frame and its continuations up to FIN."""
    fin, op, data = recv_frame(sock)
    while not fin:
        fin, _cont, more = recv_frame(sock)
        data += more
    return op, data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host")
    ap.add_argument("port", type=int)
    ap.add_argument("--timeout", type=float, default=5.0)
    a = ap.parse_args()
    sock = socket.create_connection((a.host, a.port), timeout=a.timeout)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(("GET / HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (a.host, a.port, key)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += recv_exact(sock, 1)
    if b" 101 " not in head.split(b"\r\n")[0]:
        print("handshake refused: %r" % head, file=sys.stderr)
        return 1
    send_text(sock, json.dumps({"type": "identify", "aircraft": "737", "version": "9.9.9"}))
    deadline = time.monotonic() + a.timeout
    while time.monotonic() < deadline:
        op, data = recv_message(sock)
        if op == 1 and json.loads(data.decode()).get("type") == "screen_update":
            print("screen_update")
            return 0
        if op == 8:
            break
    return 1


if __name__ == "__main__":
    sys.exit(main())
