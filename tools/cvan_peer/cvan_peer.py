#!/usr/bin/env python3
"""A network stream peer of our own, written from the packet description alone (it shares no
code with the program), to check the wire format from the outside.

  cvan_peer.py receive --port P [--count N] [--timeout S]
      binds 127.0.0.1:P, prints "ready", then one JSON line per CVAN datagram received:
      header fields and the decoded samples of the first two frames (audio), the payload
      (serial) or the text (text). Ends after N packets or S seconds.

  cvan_peer.py send --port P --name NAME [--type T] [--channels C] [--samples N]
                    [--rate-index R] [--count K] [--first F] [--value V]
      sends K audio packets to 127.0.0.1:P; sample c of frame k is V * (c + 1) / C * (-1)^k.

  cvan_peer.py text --port P --name NAME --codec C --text TEXT
"""
import argparse
import json
import socket
import struct
import sys
import time

MAGIC = b"CVAN"
BITS = [8, 16, 24, 32, 32, 64, 12, 10]
RATES = [6000, 12000, 24000, 48000, 96000, 192000, 384000, 8000, 16000, 32000, 64000, 128000,
         256000, 512000, 11025, 22050, 44100, 88200, 176400, 352800, 705600] + [0] * 11


def payload_size(data_type, count):
    bits = BITS[data_type] * count
    return (bits + 7) // 8 if data_type >= 6 else bits // 8


def signed(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v & (1 << (bits - 1)) else v


def encode(data_type, samples):
    """Wire encoding of floats in [-1, 1]."""
    out = bytearray()
    if data_type == 0:
        for s in samples:
            out.append(max(0, min(255, int(s * 127) + 128)))
    elif data_type == 1:
        for s in samples:
            out += struct.pack("<h", int(s * 32767))
    elif data_type == 2:
        for s in samples:
            out += struct.pack("<i", int(s * 8388607))[:3]
    elif data_type == 3:
        for s in samples:
            out += struct.pack("<i", int(s * 2147483647))
    elif data_type == 4:
        for s in samples:
            out += struct.pack("<f", s)
    elif data_type == 5:
        for s in samples:
            out += struct.pack("<d", s)
    elif data_type == 6:
        # Two samples in three bytes: a0 = s0 bits 7-0; a1 = s0 bits 11-8 high, s1 bits 3-0 low;
        # a2 = s1 bits 11-4. An odd last sample takes two bytes.
        vals = [int(s * 2047) & 0xFFF for s in samples]
        for i in range(0, len(vals), 2):
            s0 = vals[i]
            if i + 1 < len(vals):
                s1 = vals[i + 1]
                out += bytes([s0 & 0xFF, ((s0 >> 8) << 4) | (s1 & 0xF), s1 >> 4])
            else:
                out += bytes([s0 & 0xFF, (s0 >> 8) << 4])
    elif data_type == 7:
        vals = [int(s * 511) & 0x3FF for s in samples]
        for i in range(0, len(vals), 4):
            g = vals[i:i + 4]
            k = len(g)
            g = g + [0] * (4 - k)
            b = [g[0] & 0xFF,
                 ((g[0] >> 8) << 6) | (g[1] & 0x3F),
                 ((g[1] >> 6) << 4) | (g[2] & 0x0F),
                 ((g[2] >> 4) << 2) | (g[3] & 0x03),
                 g[3] >> 2]
            out += bytes(b[:5 if k == 4 else k + 1])
    return bytes(out)


def decode(data_type, payload, count):
    v = []
    if data_type == 0:
        v = [(b - 128) / 128.0 for b in payload[:count]]
    elif data_type == 1:
        v = [x / 32768.0 for x in struct.unpack_from("<%dh" % count, payload)]
    elif data_type == 2:
        v = [signed(int.from_bytes(payload[3 * i:3 * i + 3], "little"), 24) / 8388608.0 for i in range(count)]
    elif data_type == 3:
        v = [x / 2147483648.0 for x in struct.unpack_from("<%di" % count, payload)]
    elif data_type == 4:
        v = list(struct.unpack_from("<%df" % count, payload))
    elif data_type == 5:
        v = list(struct.unpack_from("<%dd" % count, payload))
    elif data_type == 6:
        for i in range(count):
            p = payload[3 * (i // 2):]
            if i % 2 == 0:
                v.append(signed(p[0] | ((p[1] >> 4) << 8), 12) / 2048.0)
            else:
                v.append(signed((p[1] & 0xF) | (p[2] << 4), 12) / 2048.0)
    elif data_type == 7:
        for i in range(count):
            p = payload[5 * (i // 4):] + bytes(5)
            j = i % 4
            if j == 0:
                x = p[0] | ((p[1] >> 6) << 8)
            elif j == 1:
                x = (p[1] & 0x3F) | ((p[2] >> 4) << 6)
            elif j == 2:
                x = (p[2] & 0x0F) | ((p[3] >> 2) << 4)
            else:
                x = (p[3] & 0x03) | (p[4] << 2)
            v.append(signed(x, 10) / 512.0)
    return v


def header(sub, rate_index, b5, b6, fmt, name, counter):
    return MAGIC + bytes([sub | rate_index, b5, b6, fmt]) + name.encode()[:16].ljust(16, b"\0") + \
        struct.pack("<I", counter)


def receive(args):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", args.port))
    s.settimeout(0.2)
    print("ready", flush=True)
    end = time.time() + args.timeout
    got = 0
    while got < args.count and time.time() < end:
        try:
            data, source = s.recvfrom(65536)
        except socket.timeout:
            continue
        if len(data) <= 28 or data[:4] != MAGIC:
            print(json.dumps({"ignored": len(data)}), flush=True)
            continue
        got += 1
        sub = data[4] & 0xE0
        fmt = data[7]
        rec = {"source": source[0], "sub": sub, "rate_index": data[4] & 0x1F, "rate": RATES[data[4] & 0x1F],
               "name": data[8:24].rstrip(b"\0").decode("latin-1"),
               "counter": struct.unpack_from("<I", data, 24)[0], "format": fmt, "bytes": len(data) - 28}
        if sub == 0:
            n, ch, dt = data[5] + 1, data[6] + 1, fmt & 7
            rec.update({"samples": n, "channels": ch, "type": dt,
                        "expected_bytes": payload_size(dt, n * ch)})
            if len(data) - 28 >= payload_size(dt, n * ch):
                rec["first"] = decode(dt, data[28:], min(2, n) * ch)
        else:
            rec["payload"] = list(data[28:60])
        print(json.dumps(rec), flush=True)


def send(args):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    n, ch, dt = args.samples, args.channels, args.type
    for k in range(args.count):
        samples = []
        for f in range(n):
            for c in range(ch):
                samples.append(args.value * (c + 1) / ch * (1 if f % 2 == 0 else -1))
        packet = header(0, args.rate_index, n - 1, ch - 1, dt, args.name, args.first + k) + encode(dt, samples)
        s.sendto(packet, ("127.0.0.1", args.port))
        time.sleep(0.001)
    print("sent", args.count, flush=True)


def text(args):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    enc = {0x00: "cp1252", 0x10: "utf-8", 0x20: "utf-16-le"}[args.codec]
    s.sendto(header(0x40, 0, 0, 0, args.codec, args.name, 1) + args.text.encode(enc), ("127.0.0.1", args.port))
    print("sent 1", flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["receive", "send", "text"])
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--name", default="Stream1")
    p.add_argument("--type", type=int, default=1)
    p.add_argument("--channels", type=int, default=2)
    p.add_argument("--samples", type=int, default=64)
    p.add_argument("--rate-index", type=int, default=3)
    p.add_argument("--count", type=int, default=10)
    p.add_argument("--first", type=int, default=1)
    p.add_argument("--value", type=float, default=0.5)
    p.add_argument("--timeout", type=float, default=20.0)
    p.add_argument("--codec", type=lambda x: int(x, 0), default=0x10)
    p.add_argument("--text", default="")
    args = p.parse_args()
    {"receive": receive, "send": send, "text": text}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
