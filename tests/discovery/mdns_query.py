#!/usr/bin/env python3
"""The tablet side of the discovery test: an mDNS / DNS-SD querier (RFC 6762/6763),
IPv4, stdlib only, sharing nothing with the server under test.

  mdns_query.py --ifaddr 10.77.0.2 browse  _korvanthelix._tcp.local [--timeout 3]
      -> prints JSON list of resolved instances; exit 0 if >=1 complete instance
  mdns_query.py --ifaddr 10.77.0.2 goodbye _korvanthelix._tcp.local [--timeout 5]
      -> listens; prints TTL-0 records seen; exit 0 once a goodbye for the PTR is seen

Binds 0.0.0.0:5353 and joins 224.0.0.251 on --ifaddr (run it in a namespace
without another mDNS stack). Queries go to 224.0.0.251:5353 via --ifaddr only.
"""
import argparse, json, select, socket, struct, sys, time

GROUP, PORT = "224.0.0.251", 5353
A, PTR, TXT, SRV = 1, 12, 16, 33
TNAME = {A: "A", PTR: "PTR", TXT: "TXT", SRV: "SRV"}
VERBOSE, T0 = False, time.monotonic()


def enc_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        b = label.encode()
        out += bytes([len(b)]) + b
    return out + b"\0"


def read_name(buf, off):
    labels, jumped, end, hops = [], False, off, 0
    while True:
        n = buf[off]
        if n & 0xC0 == 0xC0:
            if not jumped:
                end = off + 2
            off, jumped, hops = ((n & 0x3F) << 8) | buf[off + 1], True, hops + 1
            if hops > 32:
                raise ValueError("compression loop")
            continue
        off += 1
        if n == 0:
            break
        labels.append(buf[off:off + n].decode("utf-8", "replace"))
        off += n
    return ".".join(labels) + ".", (end if jumped else off)


def parse(buf):
    _id, flags, qd, an, ns, ar = struct.unpack_from("!6H", buf, 0)
    off = 12
    for _ in range(qd):
        _, off = read_name(buf, off)
        off += 4
    rrs = []
    for _ in range(an + ns + ar):
        name, off = read_name(buf, off)
        rtype, rclass, ttl, rdlen = struct.unpack_from("!HHIH", buf, off)
        off += 10
        rd, data = buf[off:off + rdlen], None
        if rtype == A and rdlen == 4:
            data = socket.inet_ntoa(rd)
        elif rtype == PTR:
            data = read_name(buf, off)[0]
        elif rtype == SRV:
            prio, weight, port = struct.unpack_from("!HHH", buf, off)
            data = {"priority": prio, "weight": weight, "port": port,
                    "target": read_name(buf, off + 6)[0]}
        elif rtype == TXT:
            data, i = [], 0
            while i < rdlen:
                data.append(rd[i + 1:i + 1 + rd[i]].decode("utf-8", "replace"))
                i += 1 + rd[i]
        off += rdlen
        if rtype in TNAME:
            rrs.append({"name": name, "type": TNAME[rtype], "ttl": ttl,
                        "flush": bool(rclass & 0x8000), "data": data,
                        "response": bool(flags & 0x8000)})
    return rrs


def query_packet(questions):
    pkt = struct.pack("!6H", 0, 0, len(questions), 0, 0, 0)
    for name, qtype in questions:
        pkt += enc_name(name) + struct.pack("!HH", qtype, 1)
    return pkt


def open_socket(ifaddr):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", PORT))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(GROUP) + socket.inet_aton(ifaddr))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(ifaddr))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    return s


def receive(s, deadline):
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return
        r, _, _ = select.select([s], [], [], left)
        if r:
            buf, src = s.recvfrom(9000)
            try:
                rrs = parse(buf)
            except (IndexError, ValueError, struct.error):
                continue  # malformed packet: ignore
            if VERBOSE:
                for rr in rrs:
                    print("%.3f %s %s %s ttl=%d%s %s" % (time.monotonic() - T0, src[0], rr["name"], rr["type"], rr["ttl"],
                          " flush" if rr["flush"] else "", json.dumps(rr["data"])), file=sys.stderr)
            yield src, rrs


def browse(s, stype, timeout):
    key = lambda n: n.lower()
    cache = {}  # (name, type) -> set/record data, ttl>0 only
    def known(name, t):
        return cache.get((key(name), t))
    instances = []
    deadline = time.monotonic() + timeout
    next_send, step = 0.0, 0.5
    while time.monotonic() < deadline:
        now = time.monotonic()
        if now >= next_send:  # (re)ask for whatever is still missing
            qs = [(stype, PTR)]
            for inst in (known(stype, "PTR") or {}):
                if not known(inst, "SRV"): qs.append((inst, SRV))
                if not known(inst, "TXT"): qs.append((inst, TXT))
                srv = known(inst, "SRV")
                if srv and not known(srv["target"], "A"): qs.append((srv["target"], A))
            s.sendto(query_packet(qs), (GROUP, PORT))
            next_send = now + step
        for _src, rrs in receive(s, min(next_send, deadline)):
            for rr in rrs:
                if not rr["response"] or rr["ttl"] == 0:
                    continue
                k = (key(rr["name"]), rr["type"])
                if rr["type"] in ("PTR", "A"):
                    cache.setdefault(k, set()).add(rr["data"])
                else:
                    cache[k] = rr["data"]
            break  # re-evaluate after every packet
        instances = []
        for inst in sorted(known(stype, "PTR") or ()):
            srv, txt = known(inst, "SRV"), known(inst, "TXT")
            addrs = known(srv["target"], "A") if srv else None
            if srv and txt is not None and addrs:
                instances.append({"instance": inst[:-len(stype) - 1] if inst.lower().endswith("." + stype.lower()) else inst,
                                  "host": srv["target"], "port": srv["port"],
                                  "txt": txt, "addresses": sorted(addrs)})
        if instances and len(instances) == len(known(stype, "PTR") or ()):
            break
    return instances


def goodbye(s, stype, timeout):
    seen = []
    for src, rrs in receive(s, time.monotonic() + timeout):
        bye = [dict(rr, src=src[0]) for rr in rrs if rr["response"] and rr["ttl"] == 0]
        seen += bye
        if any(rr["type"] == "PTR" and rr["name"].lower() == stype.lower() for rr in bye):
            return seen, True
    return seen, False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ifaddr", required=True)
    ap.add_argument("mode", choices=["browse", "goodbye"])
    ap.add_argument("service_type")
    ap.add_argument("--timeout", type=float, default=3.0)
    ap.add_argument("-v", action="store_true", help="log every record received to stderr")
    a = ap.parse_args()
    global VERBOSE
    VERBOSE = a.v
    stype = a.service_type if a.service_type.endswith(".") else a.service_type + "."
    s = open_socket(a.ifaddr)
    if a.mode == "browse":
        inst = browse(s, stype, a.timeout)
        print(json.dumps(inst, sort_keys=True))
        return 0 if inst else 1
    seen, ok = goodbye(s, stype, a.timeout)
    print(json.dumps(seen, sort_keys=True))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
