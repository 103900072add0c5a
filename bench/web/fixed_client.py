#!/usr/bin/env python3
"""Sends N keep-alive GET requests one after another to 127.0.0.1:PORT PATH
and reads each answer whole (Content-Length); prints the last status line.

    fixed_client.py PORT PATH N [CONNECTIONS]
"""
import socket, sys
port=int(sys.argv[1]); path=sys.argv[2]; n=int(sys.argv[3]); conns=int(sys.argv[4]) if len(sys.argv)>4 else 1
req=("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n"%(path,port)).encode()
socks=[socket.create_connection(("127.0.0.1",port)) for _ in range(conns)]
def one(s):
    s.sendall(req); buf=b""
    while b"\r\n\r\n" not in buf:
        d=s.recv(65536)
        if not d: raise SystemExit("closed")
        buf+=d
    head,rest=buf.split(b"\r\n\r\n",1)
    cl=0
    for l in head.split(b"\r\n")[1:]:
        k,v=l.split(b":",1)
        if k.strip().lower()==b"content-length": cl=int(v)
    while len(rest)<cl: rest+=s.recv(65536)
    return head
for i in range(n): h=one(socks[i%conns])
print(h.decode().splitlines()[0], file=sys.stderr)
