#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz harnesses (tests/fuzz/corpus/<harness>/)
from the generated game data (build/game/) plus one input for every fault the
readers were mended for. Run from the repository root after a build."""
import gzip
import os
import struct
import sys
import zlib

GAME = sys.argv[1] if len(sys.argv) > 1 else "build/game"
OUT = "tests/fuzz/corpus"


def put(harness, name, data):
    folder = os.path.join(OUT, harness)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def game(path):
    with open(os.path.join(GAME, path), "rb") as f:
        return f.read()


def members():
    data = game("zzzz.saf")
    at, header = 0, []
    while True:
        end = data.index(b"\n", at)
        line = data[at:end]
        at = end + 1
        if line == b"-":
            break
        size, name = line.split(b" ", 1)
        header.append((int(size), name.decode()))
    out = {}
    for size, name in header:
        out[name] = data[at:at + size]
        at += size
    return out


def gz(data, name=None):
    return gzip.compress(data, 9, mtime=0)


def archive(files):
    head = b"".join(b"%d %s\n" % (len(body), name.encode("latin-1")) for name, body in files)
    return head + b"-\n" + b"".join(body for _, body in files)


def png_chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)


def png(width, height, depth, colour, rows, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", zlib.compress(raw))
            + png_chunk(b"IEND", b""))


m = members()

# scanf: the format, a zero byte, the text.
put("scanf", "mixed", "%d %f %lf %Lf %10s %x %o %i %n%5c%*d %[a-z]\0-12 1.5 2e-3 7.25e300 word ff 17 0x1f abcde 9 xyz")
put("scanf", "hh", "%hhd %hhd %hhx %hhn\0300 -2 ff")
put("scanf", "wrap", "%d %hd %lld\04294967297 70000 -9")
put("scanf", "sets", " #%*[^\n]%n%3[^]x] %%%c\0# comment\n]]]x %Q")
put("scanf", "header", "%d %f %f %f \0" + "7 2.000000 -5.000000 35.000000 :")

# archive index: generated members, device-like names and escaped control bytes.
put("archive", "small", archive([(n, m[n]) for n in ("datainfo.txt", "generic_fork_lower.shp", "125nx_front_plate.zm.gz")]))
put("archive", "names", archive([("aux.wav", b"A"), ("con", b"C"), ("c:/drive.txt", b"D"), ("a\x1b[2J", b"E"),
                                  ("../up", b"U"), ("dir//x.gz", gz(b"inside"))]))
put("archive", "damaged", b"5 a\n9999 b\n-\nhello")

# gzip: one member, several members with trailing bytes, a cut stream.
text = b"".join(b"line %d of the sample\n" % i for i in range(40))
put("gzip", "one", gz(text))
put("gzip", "members", gz(text[:300]) + gz(b"second") + gz(b"") + b"garbage after the members")
put("gzip", "cut", gz(text)[:40])

# PNG: generated images, 16-bit grey, palette with transparency, and chunks that
# declare more than the limit (the 43-byte file).
put("png", "generated", m["125nx.png"])
put("png", "gray16", png(2, 2, 16, 0, [b"\x12\x34\xff\xff", b"\x00\x00\x80\x00"],
                         png_chunk(b"tEXt", b"Comment\0[mip_max_alpha]")))
put("png", "palette", png(2, 1, 8, 3, [b"\x00\x01"], png_chunk(b"PLTE", b"\xff\0\0\0\xff\0") + png_chunk(b"tRNS", b"\x80")))
head = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
put("png", "text-2GiB", head + b"\x7f\xff\xff\xf0tEXtab")
put("png", "ztxt-2GiB", head + b"\x7f\xff\xff\xf0zTXtab")

# netpbm and predictive: generated images, 16-bit binary samples, sizes past 32 bits.
put("netpbm", "mud", game("testtrack/mud.ppm"))
put("netpbm", "dirt-z6", game("testtrack/dirt.z6"))
put("netpbm", "arrow-z7", game("testtrack/arrow.z7"))
put("netpbm", "p6-16bit", b"P6 1 1 65535\n\xc5\xa0\x12\x34\xff\xff")
put("netpbm", "p5-16bit", b"P5 2 1 1000\n\x03\xe8\x01\xf4")
put("netpbm", "p3-text", b"P3\n# c\n2 1\n15 15 0 7 - 3 x")
put("netpbm", "p2-text", b"P2 2 1 127 127 1")
put("netpbm", "width-overflow", b"P6 4294967297 1 255\nabc")
put("netpbm", "z6-overflow", b"Z6 4294967298 1\nabc")

# terrain and track folders, as bundles in the archive header form.
u = 129
heights = b"".join(struct.pack("<H", x * 65535 // (u - 1)) for z in range(u) for x in range(u))
tile = game("testtrack/dirt.z6")
terrain_files = [
    ("terrain.hf.gz", gz(b"6 2.000000 0.000000 10.000000\n:" + heights)),
    ("shading.ppm.gz", gz(b"P6\n129 129\n255\n" + b"\x80" * (u * u * 3))),
    ("tileinfo", b"texture @fz/dirt.z6\nfriction 0.9 30\nroll_resist 4 12 10\nroost count=20 dig=2\naddtile\n"
                 b"texture @fz/grass.ppm\naddtile\n"),
    ("tilemap.gz", gz(bytes((i * 7) % 2 for i in range(64 * 64)))),
    ("dirt.z6", tile),
    ("grass.ppm", b"P6 2 2 255\n" + b"\x10\x80\x10" * 4),
    ("shadows.pgm.gz", gz(b"P5 129 129 255\n" + b"\xc0" * (u * u))),
    ("decals", game("testtrack/decals").replace(b"@testtrack/", b"@fz/")),
]
put("terrain", "small", archive(terrain_files))
put("terrain", "png-heights", archive([("terrain.hf", b"6 2.0 0.0 10.0\n"), ("terrain.png", png(2, 2, 16, 0, [b"\0\0\xff\xff", b"\x80\0\0\x80"]))]
                                      + terrain_files[1:5]))
put("terrain", "mixed-save", archive([("terrain.hf", b"6 2.0 -3.0 30.0\n")] + terrain_files[1:5]))
track_files = terrain_files[:5] + [
    ("timing_gates", game("testtrack/timing_gates")),
    ("lighting", game("rabbithill/lighting").replace(b"@rabbithill/", b"@fz/")[:600]),
    ("billboards", game("rabbithill/billboards")[:300].replace(b"@rabbithill/", b"@fz/")),
    ("flaggers", game("rabbithill/flaggers")[:400].replace(b"@rabbithill/", b"@fz/")),
    ("statues", game("rabbithill/statues")[:200]),
    ("desc", b"Fuzz Hill\n"),
]
put("track", "small", archive(track_files))

# shapes: generated ones, and one sphere of radius 0.
for name in ("generic_fork_lower.shp", "scenery/tree.shp", "startgate.shp"):
    put("shape", os.path.basename(name), m[name])
put("shape", "radius-zero", b"1\n0 1.0 0 0.0000 0.5000 20000.0000 1000.0000\n")

# timing gates and scenery/lighting (first byte: 0 billboards, 1 statues,
# 2 flaggers, 3 lighting).
put("gates", "testtrack", game("testtrack/timing_gates"))
put("gates", "rabbithill", game("rabbithill/timing_gates")[:1500])
put("scenery", "billboards", b"\0" + game("rabbithill/billboards")[:600])
put("scenery", "statues", b"\1" + game("rabbithill/statues")[:600])
put("scenery", "flaggers", b"\2" + game("rabbithill/flaggers")[:800])
put("scenery", "lighting", b"\3" + game("rabbithill/lighting"))

# text models and animations.
put("model", "fork-lower", gzip.decompress(m["125nx_fork_lower.zm.gz"]))
put("model", "front-plate", gzip.decompress(m["125nx_front_plate.zm.gz"]))
put("model", "headerless", b"3 1\n0 0 0  0 0 1  0 0\n1 0 0  0 0 1  1 0\n0 1 0  0 0 1  0 1\n0 1 2\n")


def z7(w, h, r, g, b, a):
    return b"Z7 %d %d\n" % (w, h) + bytes([r, g, b, a]) + b"\0" * (w * h * 4 - 4)


put("animation", "inline", b"ANIM1\n4 3 8 1\n0 1 2 1\n" + z7(2, 2, 255, 0, 0, 255) + z7(2, 2, 0, 255, 0, 128)
    + z7(2, 2, 0, 0, 255, 0))
put("animation", "png-frame", b"ANIM1\n2 2 4 0\n1 0\nPNG @fuzz.seq\n" + z7(1, 1, 1, 2, 3, 4))

# server datagrams, split at each 0xff 0xfe pair.
state = bytes.fromhex("0b 09000000 64000000 05000000 02000000".replace(" ", "")) + bytes(range(94))
reliable = b"\x11\x00\x00\x00\x00\x06b g t w h 12 Ann\0"
held = b"\x11\x02\x00\x00\x00\x06later\0"
put("packet", "state", state)
put("packet", "reliable", held + b"\xff\xfe" + reliable + b"\xff\xfe" + b"\x11\x01\x00\x00\x00\x10kick\0")
put("packet", "description", b"bike\ngreen\ntop\nwheels\nhelmet\n12\nAnn")

# engine sound definitions: a ".braap" with its SOUNDTABLE and samples, as a
# bundle of files in one folder.
def bundle(files):
    head = "".join("%d %s\n" % (len(body), name) for name, body in files) + "-\n"
    return head.encode() + b"".join(body for _, body in files)


samples = struct.pack("<8h", 0, 8000, 16000, 8000, 0, -8000, -16000, -8000)
put("sound", "table", bundle([
    ("t.braap", b"# test\npipe 5 0.9 -0.8 0 15\nminrpm 1200\nbias 0 10 -10\nscale 1 1.01\nsoundtable @snd/tab\n"),
    ("tab", b"SOUNDTABLE 2 2\n1000 8000\n0 1\n0 1 -1 2 @snd/a.raw\n-1 1 @snd/a.raw\n-1 1 @snd/b.raw\n3 -1 4 @snd/a.raw\n"),
    ("a.raw", samples), ("b.raw", samples[:6])]))
put("sound", "hostile", bundle([
    ("t.braap", b"pipe nan inf -1e30 -5 99\nsoundtable @snd/tab\nbias" + b" 1" * 150 + b"\n"),
    ("tab", b"SOUNDTABLE 64 64\n" + b"0 " * 128 + b"-1 0 @snd/a.raw\n"),
    ("a.raw", b"")]))
put("sound", "no-scale-values", bundle([
    ("t.braap", b"bias\nscale )\nsoundtable @snd/tab\n"),
    ("tab", b"SOUNDTABLE 1 1\n1000\n0\n-1 1 @snd/a.raw\n"), ("a.raw", samples)]))
put("voice", "no-scale-values", bundle([
    ("t.braap", b"bias\nscale )\nsoundtable @snd/tab\n"),
    ("tab", b"SOUNDTABLE 1 1\n1000\n0\n-1 1 @snd/a.raw\n"), ("a.raw", samples)]))
put("sound", "defaults", bundle([("t.braap", m["default450f.braap"]), ("tab", m["sounds/table450f"].replace(b"@sounds/", b"@snd/"))]))

# demos: the first byte picks file seeks (0) or accurate skips (1), then a
# header, the track line, rider lines and frames.
frame = bytes(range(39))
v5 = (b"KT05 2 0 3 1792\ntesttrack\nve250f(2009)|@rider_body-alt1.png|||\n12\n"
      b"ta250(2007)||@ta250-alt1.png|@wheels-alt1.png|@rider_head-alt2.png\n7\n" + frame * 80)
put("demo", "v5", b"\0" + v5)
put("demo", "v5-accurate", b"\1" + v5)
put("demo", "v5-rabbithill", b"\0" + v5.replace(b"testtrack", b"rabbithill", 1)[:300])
put("demo", "v4", b"\0KT04 1 0\ntesttrack\nve250f(2009)\n3\n" + bytes(26) * 40)
put("demo", "hostile", b"\0KT05 161 0 0 0\ntesttrack\n")
put("demo", "names", b"\0KT05 1 0 0 0\n../etc\n/abs|..|@../x.png\n1\n" + frame)
put("demo", "time-limit-overflow", b"\1KT05 1 2147483647 0 0\ntesttrack\nve250f(2009)\n3\n" + frame * 40)
put("demo", "laps-overflow", b"\0KT05 1 0 2147483647 0\ntesttrack\nve250f(2009)\n3\n" + frame * 40)

# lines files of the test track: the first byte picks the skill (0 novice,
# 1 amateur, 2 expert).
put("lines", "expert", b"\2" + game("testtrack/lines_expert"))
novice = game("testtrack/lines_novice")
put("lines", "novice-cut", b"\0" + novice[:novice.index(b"\n", 4000) + 1])
amateur = game("testtrack/lines_amateur").split(b"\n")
put("lines", "amateur-mixed", b"\1" + b"\n".join(amateur[:3] + [b"5 1 2 3 4 5 6 7 8", b"[1 2 3] 4 5"]
                                               + amateur[3:40]) + b"\n")
put("lines", "candidate-unread", b"\2ct03 8\n2000000000 x")

# points series: a bundle of ".series" files and standings (one line per
# completed event, N + 1 finishing positions + 1).
club = m["series/club_cup.series"]
twin = m["series/twin_moto_championship.series"]
put("series", "club-resumed", bundle([("club.series", club),
                                      ("club.series_standings", b"1 2 3 4 5 6 7 8 9 10\n10 9 8 7 6 5 4 3 2 1\n")]))
put("series", "twin-new", bundle([("twin.series", twin)]))
points = lambda values: b" ".join(b"%d" % v for v in values) + b"\n"
negative = (b'"Low" 2 Expert 20 21 2\n'
            + b'"A" testtrack 0 1\n' + points([-2000000] * 40) + points([10] + [5] * 39)
            + b'"B" testtrack 0 1\n' + points([3] * 40) + points([2000000000] * 40))
put("series", "negative-points", bundle([("low.series", negative), ("low.series_standings", b"1 2 3\n3 2 1\n")]))
put("series", "rider-count-overflow", bundle([("big.series", b'"Big" 2147483647 Novice 1 2 3\n')]))

# the settings file, a zero byte, then a named bike setup.
config = (b"xres=800\nyres=600\ndraw_fps=1\ntrack=testtrack\nskill=Expert\nminutes=12.000000\nlaps=7\n"
          b"bike=ko250f(2008)\nname=Ann Rider\nnumber=42\nrider_texture=red\nstability=60.000000\n"
          b"left_key=(k)left\nright_key=right\nthrottle_key=(0.062500,0.937500)Joystick1.axis[2]\n"
          b"front_brake_key=(1,1)Joystick1.axis[3]\nclutch_key=(nan,1)mouse.axis[0]\ndab_key=Joystick1 button 3\n"
          b"console_key=t\nvolume=5\nfov=75\n" + b"x" * 1030 + b"\nrecord=Yes\r\n")
setup = (b"stability=55.000000\nleveling=21\nroll_damping=61\nsticky_dab=Yes\nauto_shift=No\n"
         b"front_sprocket_adjustment=-2\nrider_mass_distribution=0.7\nbrake_torque=inf\nbike=ta250(2007)\n")
put("settings", "config-and-setup", config + b"\0" + setup)
put("settings", "config-only", b"left_key=\nright_key=(k)\nthrottle_key=(1e40,-1e40)x.axis[99999999999]\n")

# the editor's files of the test track: edinfo, billboards, statues, timing
# gates.
edinfo = game("testtrack/edinfo")
put("edinfo", "shipped", bundle([("edinfo", edinfo), ("timing_gates", game("testtrack/timing_gates"))]))
statues = game("rabbithill/statues").split(b"\n")
put("edinfo", "objects", bundle([
    ("edinfo", edinfo + b"add_gradient 1 2 3 4\nadd_point 2 nan 1\nadd_point 1 5 5\nadd_point 1 5 5\n"
               b"add_gradient 0 0 0 0\n"),
    ("billboards", game("rabbithill/billboards")[:400]),
    ("statues", b"\n".join(statues[:6]) + b"\n"),
    ("timing_gates", game("testtrack/timing_gates"))]))
put("edinfo", "no-gradient", bundle([("edinfo", b"add_point 0 1 1\n" + b"add_gradient 1 1 1 1\n" * 3)]))

# command-line options (one argument a line), a zero byte, then console keys
# (line feed Enter, 1-6 Up, Down, Page Up, Page Down, Left, Right).
put("console", "options-and-commands",
    b"--width\n640\n--height=480\n--lock-fps\n30\n--roost-frequency\n300\n--erode=0.5\n--fake-lag\n0.2\n"
    b"--rotate-lineup\n-3\n--track\ntesttrack\n--nosound\n--\nplain.ktdemo\0"
    b"/fov 80\n/fovx 90\n/pipe 1.5 0.9 -0.5 0 15\n/camangle 10 5\n/addkey\n/addkey\n/deletekey\n"
    b"/listkeys\n/togglespy\n/renderstats\n/bbopt 3\n/fpshist 10\n/readsetup fz\n/writesetup fz\n"
    b"/namedemo x\nhello there\n\1\1\2\3\3\4\5\5\6x\n/unknown\n")
put("console", "bad-values", b"--width\nabc\n--height\n63\n--depth\nx\n--fake-loss\n1000\n--lock-fps\nnan\0"
    b"/fov nan\n/pipe inf -inf nan 99 -99\n/camangle 1e39 0\n/readsetup ../../etc\n/writesetup " + b"n" * 150 + b"\n")
put("console", "last-option", b"--password\0")

# engine voices: the sound bundles, set up from "@snd/t-alt1-red.png".
put("voice", "table", bundle([
    ("t-alt1.braap", b"pipe 5 0.9 -0.8 0 15\nminrpm 1200\nbias 0 10 -10\nscale 1 1.01\nsoundtable @snd/tab\n"),
    ("tab", b"SOUNDTABLE 2 2\n1000 8000\n0 1\n0 1 -1 2 @snd/a.raw\n-1 1 @snd/a.raw\n-1 1 @snd/b.raw\n3 -1 4 @snd/a.raw\n"),
    ("a.raw", samples), ("b.raw", samples[:6])]))
put("voice", "fallback", bundle([("t.braap", m["default250.braap"]),
                                 ("tab", m["sounds/table450f"].replace(b"@sounds/", b"@snd/"))]))
put("voice", "none", bundle([("other.braap", b"pipe 1 1 1 1 1\n")]))


# server datagrams, each piece between 0xff 0xfe pairs one datagram.
def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v)


def session(*datagrams):
    return b"\xff\xfe".join(datagrams)


desc = b"ko125|@rider_body-alt1.png|||\n7\nPeer"
accept = b"\x02" + i32(0) + i32(77) + i32(6)
setup_packet = lambda laps, limit: b"\x04" + i32(5) + i32(limit) + i32(laps) + i32(128) + bytes(20) + b"testtrack"
start = b"\x08" + i32(5) + i32(0) + b"ko125\n\n\n\n\n12\nFuzz"
description = b"\x06" + i32(5) + i32(1) + desc
clock = lambda tick, echo: b"\x0a" + i32(5) + u32(tick) + i32(echo)
entry = lambda slot, ping, tick: struct.pack("<HHI", slot, ping, tick) + bytes(range(39))
states = lambda tick, echo, *entries: (b"\x0b" + i32(5) + u32(tick) + i32(echo) + i32(len(entries))
                                       + b"".join(entries))
chat = b"\x11" + u32(0) + b"\x13Server says \x1b[2Jhi\0"
gates = b"\x11" + u32(1) + b"\x15" + i32(5) + i32(2) + i32(1) + i32(0) + i32(100) + i32(1) + i32(3) + i32(200)
command = b"\x11" + u32(2) + b"\x18off_course_bias 3.5\0"
put("client", "session", session(accept, setup_packet(2, 0), description, start, clock(200, 0),
                                 states(204, 3, entry(1, 9, 203)), chat, gates, command, clock(210, 2),
                                 b"\x0d" + i32(9), b"\x0e" + i32(6), b"\x10Kicked for testing"))
put("client", "timed-race", session(accept, setup_packet(1, 3840), start, clock(50, 0), states(54, 1)))
put("client", "bad-slots", session(b"\x02" + i32(160) + i32(1) + i32(6), accept, b"\x02" + i32(0) + i32(1) + i32(5)))
put("client", "wrong-track", session(accept, b"\x04" + i32(5) + i32(0) + i32(2) + i32(0) + bytes(20) + b"../x",
                                     b"\x0f"))
put("client", "laps-overflow", session(accept, setup_packet(2147483647, 0), start, clock(100, 0)))
put("client", "time-limit-overflow", session(accept, setup_packet(0, 2147483647), start, clock(100, 0)))
put("client", "echo-overflow", session(accept, setup_packet(2, 0), start, clock(100, -2147483648)))
put("client", "state-tick-overflow", session(accept, setup_packet(2, 0), description, start, clock(100, 0),
                                             states(104, 0, entry(1, 0, 0x80000005)), clock(110, 0)))
# to a client already racing (slot 0, race 5 on the test track).
put("packet", "racing", session(clock(300, 2), description, states(304, 3, entry(1, 9, 303), entry(0, 1, 302)),
                                chat, gates, command, b"\x12" + u32(0)))
put("packet", "echo-overflow", session(clock(100, -2147483648)))
put("packet", "state-tick-overflow", session(states(104, 0, entry(1, 0, 0x80000005)), clock(110, 0)))

# Hostile files and packets: headers that promise what the file lacks, and
# race lengths and ticks no race can use.
put("netpbm", "ppm-no-samples", b"P6\n8193 8191\n255\n")
put("netpbm", "pgm-no-samples", b"P5 8192 8192 255\n")
put("netpbm", "z7-no-residuals", b"Z7 8192 8192\n")
put("terrain", "level11-short", archive([("terrain.hf", b"11 2.000000 0.000000 10.000000\n:")] + terrain_files[1:5]))
put("packet", "clock-echo-min", struct.pack("<Biii", 10, 1, 100, -2147483648))
put("packet", "state-tick-past-int", struct.pack("<BiIii", 11, 1, 0x80000000, 0, 1)
    + struct.pack("<HHI", 0, 3, 0xffffffff) + bytes(39))
put("packet", "setup-laps-max", struct.pack("<Biiii", 4, 1, 2147483647, 2147483647, -2147483648) + bytes(20)
    + b"rabbithill\0")
put("demo", "laps-max", b"\0KT05 0 0 2147483647 1792\nrabbithill\n")
put("demo", "time-limit-max", b"\1KT05 0 2147483647 0 1792\nrabbithill\n")
