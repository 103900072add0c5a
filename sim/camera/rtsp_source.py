#!/usr/bin/python3
"""A camera's RTSP stream for tests: GStreamer's RTSP server plays an MP4 file
(H.264 or H.265, made with ffmpeg) to every client from one shared pipeline.

    /usr/bin/python3 rtsp_source.py --address 127.0.0.41 --file clip.mp4 \
        [--codec h264|h265] [--path /stream1] [--user admin --password 'p@ss:w']

Prints "rtsp_source: ready rtsp://<address>:<port><path>" once it serves, then
one line "clients <n>" each time a client connects or goes, and
"sent <pts-ns> <monotonic-ns> <hash>" for each frame entering the payloader
when --probe is given (the benchmark's send times; the hash is of the
frame's last NAL unit, the first 16 hex digits of its SHA-1). Ends on SIGTERM or SIGINT.

Making a clip (fixed GOP, no B-frames, 25 frames per second):

    ffmpeg -f lavfi -i testsrc=size=320x240:rate=25 -t 60 -c:v libx264 \
        -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0 -bf 0 clip.mp4
"""

import argparse
import hashlib
import signal
import sys
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def last_nal(data):
    """The last NAL unit of an access unit with 4-byte lengths (the parser's
    output here): what a receiver finds at the end of the same frame."""
    i, last = 0, data
    while i + 4 <= len(data):
        n = int.from_bytes(data[i:i + 4], "big")
        if n == 0 or i + 4 + n > len(data):
            break
        last = data[i + 4:i + 4 + n]
        i += 4 + n
    return last


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--file", required=True)
    ap.add_argument("--codec", choices=["h264", "h265"], default="h264")
    ap.add_argument("--path", default="/stream1")
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--probe", action="store_true")
    args = ap.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address(args.address)
    server.set_service(str(args.port))

    codec = args.codec
    launch = (
        "( filesrc location=\"{f}\" ! qtdemux ! {c}parse config-interval=-1 ! "
        "rtp{c}pay name=pay0 pt=96 config-interval=-1 )"
    ).format(f=args.file, c=codec)
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_shared(True)

    if args.user:
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role("user", "media.factory.access", True)
        permissions.add_permission_for_role("user", "media.factory.construct", True)
        factory.set_permissions(permissions)

    if args.probe:
        def on_configure(_factory, media):
            pay = media.get_element().get_by_name("pay0")
            sink = pay.get_static_pad("sink")

            def probe(_pad, info):
                buf = info.get_buffer()
                ok, mapped = buf.map(Gst.MapFlags.READ)
                if ok:
                    digest = hashlib.sha1(last_nal(bytes(mapped.data))).hexdigest()[:16]
                    buf.unmap(mapped)
                    say("sent %d %d %s" % (buf.pts, time.monotonic_ns(), digest))
                return Gst.PadProbeReturn.OK

            sink.add_probe(Gst.PadProbeType.BUFFER, probe)

        factory.connect("media-configure", on_configure)

    server.get_mount_points().add_factory(args.path, factory)

    clients = [0]

    def on_client(_server, client):
        clients[0] += 1
        say("clients %d" % clients[0])

        def on_closed(_client):
            clients[0] -= 1
            say("clients %d" % clients[0])

        client.connect("closed", on_closed)

    server.connect("client-connected", on_client)
    if server.attach(None) == 0:
        say("rtsp_source: cannot listen on %s:%d" % (args.address, args.port))
        return 1
    say("rtsp_source: ready rtsp://%s:%d%s" % (args.address, server.get_bound_port(), args.path))

    loop = GLib.MainLoop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, sig, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
