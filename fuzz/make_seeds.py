#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/.  The seeds are checked in;
run this again only to change them.  Atom types are the URIDs that each
target's rig maps, in the order its open maps them: the params fixture
with the dump option (process_ring, ui_write, ui_process, atoms) and the io fixture
without it (ui_ring, event_buffer)."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# params fixture, dump option on
P = dict(Chunk=7, Float=9, Int=10, Object=13, String=18, Tuple=19, URID=21, Vector=22,
         Sequence=17, Set=33, Put=32, Get=31, body=34, property=35, value=36, Midi=4,
         p_int=51, p_float=50, p_string=55, p_double=49, p_bool=47, Bool=6, Double=8)
# io fixture, no dump option
IO = dict(Chunk=1, Float=2, Int=3, Object=4, Sequence=6, Set=19, property=21, value=22,
          Midi=15, String=7)


def pad8(data):
    return data + b"\0" * (-len(data) % 8)


def atom(type_, body):
    return struct.pack("<II", len(body), type_) + body


def padded_atom(type_, body):
    return pad8(atom(type_, body))


def prop(key, value_atom):
    return struct.pack("<II", key, 0) + pad8(value_atom)


def obj(u, otype, *props, id_=0):
    return atom(u["Object"], struct.pack("<II", id_, otype) + b"".join(props))


def patch_set(u, prop_urid, value_atom):
    return obj(u, u["Set"], prop(u["property"], atom(u["URID"] if "URID" in u else 0,
                                                      struct.pack("<I", prop_urid))),
               prop(u["value"], value_atom))


def message(type_, body):
    return struct.pack("<II", type_, len(body)) + body


def control(port, value):
    return message(1, struct.pack("<If", port, value))


def event(port, atom_bytes):
    return message(2, struct.pack("<I", port) + atom_bytes)


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def ui_ring():
    note = atom(IO["Midi"], bytes([0x90, 60, 64]))
    position = obj(IO, 23, prop(29, atom(IO["Int"], struct.pack("<i", 0))))
    run, pause = message(5, struct.pack("<I", 0)), message(5, struct.pack("<I", 1))
    write("ui_ring", "control", b"\0" + control(8, 64.0))
    write("ui_ring", "midi-event", b"\0" + event(4, note))
    write("ui_ring", "update-request", b"\0" + message(4, b""))
    write("ui_ring", "pause-resume", b"\1" + pause + control(7, 90.0) + run)
    write("ui_ring", "every-kind", b"\0" + control(8, 3.0) + event(4, note) + event(6, position)
          + message(4, b"") + run)
    write("ui_ring", "unknown-type", b"\0" + control(8, 1.0) + message(9, b"abcd"))
    write("ui_ring", "midi-mapping", b"\0" + message(6, struct.pack("<III", 7, 0, 1))
          + message(7, struct.pack("<I", 0)) + message(6, struct.pack("<III", 0xFFFFFFFF, 0, 1))
          + message(6, struct.pack("<III", 120, 3, 1)) + message(7, struct.pack("<I", 99)))
    write("ui_ring", "cut-short", b"\0" + control(8, 1.0) + event(4, note)[:-2])
    write("ui_ring", "atom-larger-than-body",
          b"\0" + message(2, struct.pack("<III", 4, 64, IO["Midi"]) + b"\x90"))
    write("ui_ring", "bad-port", b"\1" + control(4000, 1.0) + event(77, note))


def process_ring():
    set_int = patch_set(P, P["p_int"], atom(P["Int"], struct.pack("<i", 42)))
    put = obj(P, P["Put"], prop(P["body"], obj(P, 0, prop(P["p_float"], atom(P["Float"], struct.pack("<f", 0.25))),
                                               prop(P["p_string"], atom(P["String"], b"hi\0")))))
    nested = atom(P["Tuple"], pad8(atom(P["Int"], struct.pack("<i", 1)))
                  + pad8(atom(P["Vector"], struct.pack("<II", 4, P["Float"]) + struct.pack("<3f", 1, 2, 3)))
                  + pad8(obj(P, P["Get"])))
    write("process_ring", "control", control(5, 0.5))
    write("process_ring", "latency", message(3, struct.pack("<f", 128.0)))
    write("process_ring", "patch-set", event(1, set_int))
    write("process_ring", "patch-put", event(1, put))
    write("process_ring", "nested", event(1, nested) + control(2, 1.0))
    write("process_ring", "atom-larger-than-body", message(2, struct.pack("<III", 1, 99, P["Int"]) + b"\0" * 4))
    write("process_ring", "unknown-type", control(5, 0.1) + message(9, b"xyzw"))
    write("process_ring", "midi-mapping", message(6, struct.pack("<III", 7, 0, 3))
          + message(8, struct.pack("<If", 3, 0.5)) + message(8, struct.pack("<If", 999, 1.0))
          + message(6, struct.pack("<III", 200, 40, 3)))
    write("process_ring", "too-short", message(1, b"\1\0") + control(5, 0.1))


def ui_write():
    set_int = patch_set(P, P["p_int"], atom(P["Int"], struct.pack("<i", 7)))
    put = obj(P, P["Put"], prop(P["body"], obj(P, 0, prop(P["p_double"], atom(P["Double"], struct.pack("<d", 0.5))))))
    write("ui_write", "control-value", bytes([2, 0, 1]) + struct.pack("<f", 0.5))
    write("ui_write", "control-wrong-size", bytes([3, 0, 6]) + b"\1\2\3")
    write("ui_write", "patch-set", bytes([0, 1, 1]) + set_int)
    write("ui_write", "patch-put", bytes([0, 1, 1]) + put)
    write("ui_write", "patch-get", bytes([0, 1, 1]) + obj(P, P["Get"]))
    write("ui_write", "size-lie", bytes([0, 1, 0]) + struct.pack("<II", 500, P["Int"]) + b"\0" * 4)
    write("ui_write", "other-protocol", bytes([0, 3]) + struct.pack("<I", P["Float"]) + b"\1" + struct.pack("<f", 1))
    write("ui_write", "invalid-port", bytes([0x80]) + struct.pack("<I", 99) + bytes([0, 1]) + struct.pack("<f", 1))


def ui_process():
    # A step's control byte: the kind, then the host's turn (through the
    # front ends' way in with SERVE) and a cycle after it; B6 and B7 are
    # the kind's own.  The first byte of an input: 1 shuts the helper's
    # end at the end, 2 lets the ended hook free the process, 4 makes the
    # last turns the front ends'.
    WRITE, MAP, UNMAP, RESIZE, PONG, ANY, RAW, LONG = range(8)
    TURN, SERVE, CYCLE, B6, B7 = 8, 16, 32, 64, 128
    # Indices into the target's known types.
    T_WRITE, T_READY, T_FAILED = 0, 5, 6

    def step(kind, flags, *parts):
        return bytes([kind | flags]) + b"".join(parts)

    def text(data):
        return bytes([len(data)]) + data

    def size16(width, height):
        return struct.pack("<HH", width, height)

    set_int = patch_set(P, P["p_int"], atom(P["Int"], struct.pack("<i", 5)))
    resize = message(69, struct.pack("<II", 300, 200))
    write("ui_process", "map-unmap", b"\0"
          + step(MAP, TURN, text(b"http://lv2plug.in/ns/ext/atom#Float"))
          + step(UNMAP, TURN | SERVE, bytes([P["Int"]]))
          + step(MAP, TURN, text(b"urn:bexo:fuzz:new"))
          + step(UNMAP, TURN | B6, struct.pack("<I", 99999)))
    write("ui_process", "resizes", b"\0"
          + step(RESIZE, TURN | SERVE, size16(640, 480))
          + step(RESIZE, B6, struct.pack("<II", 0, 100))
          + step(RESIZE, TURN | B6, struct.pack("<II", 40000, 10)))
    write("ui_process", "writes", b"\0"
          + step(WRITE, TURN | CYCLE | B6, bytes([2, 0]), struct.pack("<f", 0.5))
          + step(WRITE, TURN | CYCLE | B7, bytes([0, 1]), text(set_int))
          + step(WRITE, TURN, bytes([0x80]), struct.pack("<I", 99), bytes([0]), text(b"\1\2\3\4"))
          + step(WRITE, TURN | SERVE | CYCLE, bytes([3, 0]), text(b"\1\2\3")))
    write("ui_process", "ready-after-start", b"\0"
          + step(ANY, TURN, bytes([T_READY]), text(b"\0" * 16))
          + step(RESIZE, TURN, size16(100, 100)))
    write("ui_process", "failed-after-start", b"\2"
          + step(ANY, TURN | SERVE, bytes([T_FAILED]), text(b"no display")))
    write("ui_process", "write-without-data", b"\0"
          + step(ANY, TURN, bytes([T_WRITE]), text(struct.pack("<II", 2, 0))))
    write("ui_process", "map-with-nul", b"\0" + step(MAP, TURN | SERVE, text(b"urn:a\0b")))
    write("ui_process", "unknown-type", b"\0"
          + step(ANY, TURN, bytes([200]), struct.pack("<I", 12345), text(b"abc")))
    write("ui_process", "body-too-long", b"\0"
          + step(LONG, TURN, bytes([T_WRITE]), struct.pack("<I", 0x200000), b"x"))
    write("ui_process", "long-map", b"\0"
          + step(LONG, TURN, bytes([1]), struct.pack("<I", 300000), b"u")
          + step(RESIZE, TURN | SERVE, size16(800, 600)))
    write("ui_process", "split-header", b"\0"
          + step(RAW, TURN, text(resize[:5]))
          + step(RAW, TURN | SERVE, text(resize[5:10]))
          + step(RAW, TURN, text(resize[10:])))
    write("ui_process", "shut-midway", b"\1"
          + step(RESIZE, TURN, size16(320, 240)) + step(RAW, 0, text(resize[:6])))
    write("ui_process", "shut-hook-frees", b"\7"
          + step(PONG, TURN, struct.pack("<I", 0))
          + step(MAP, 0, text(b"urn:bexo:fuzz:last")))


def atoms():
    def body_of(a):
        return a[8:]
    set_int = patch_set(P, P["p_int"], atom(P["Int"], struct.pack("<i", 3)))
    set_string = patch_set(P, P["p_string"], atom(P["String"], b"text\0"))
    put = obj(P, P["Put"], prop(P["body"], obj(P, 0, prop(P["p_bool"], atom(P["Bool"], struct.pack("<i", 1))))))
    no_property = obj(P, P["Set"], prop(P["value"], atom(P["Int"], struct.pack("<i", 1))))
    vector = struct.pack("<II", 4, P["Float"]) + struct.pack("<3f", 0.5, 1.5, 2.5)
    tuple_ = (pad8(atom(P["Int"], struct.pack("<i", 9))) + pad8(atom(P["String"], b"ab\0"))
              + pad8(atom(P["Vector"], vector)) + pad8(set_int))
    sequence = struct.pack("<II", 0, 0) + struct.pack("<q", 0) + pad8(atom(P["Midi"], bytes([0x90, 60, 100])))
    write("atoms", "patch-set", bytes([0]) + body_of(set_int))
    write("atoms", "patch-set-string", bytes([0]) + body_of(set_string))
    write("atoms", "patch-put", bytes([0]) + body_of(put))
    write("atoms", "set-without-property", bytes([1]) + body_of(no_property))
    write("atoms", "tuple", bytes([3]) + tuple_)
    write("atoms", "vector", bytes([4]) + vector)
    write("atoms", "sequence", bytes([5]) + sequence)
    write("atoms", "string", bytes([12]) + b"hello\0")
    write("atoms", "float", bytes([9]) + struct.pack("<f", 0.75))


def event_buffer():
    def ev(frames, type_, data):
        return pad8(struct.pack("<qII", frames, len(data), type_) + data)
    head = struct.pack("<II", 0, 0)
    one = head + ev(0, IO["Midi"], bytes([0x90, 60, 64]))
    three = head + ev(0, IO["Midi"], bytes([0x90, 60, 64])) + ev(10, IO["Midi"], bytes([0x80, 60, 0])) \
        + ev(20, IO["String"], b"text\0")
    write("event_buffer", "one-event", bytes([0]) + one)
    write("event_buffer", "three-events", bytes([0]) + three)
    write("event_buffer", "empty", bytes([0]) + head)
    write("event_buffer", "claimed-size", bytes([2]) + struct.pack("<I", len(one)) + one)
    write("event_buffer", "chunk", bytes([1]) + struct.pack("<I", IO["Chunk"]) + one)
    write("event_buffer", "claimed-smaller", bytes([2]) + struct.pack("<I", 12) + three)


def midi_control():
    def ev(frame, data):
        return bytes([frame, len(data)]) + bytes(data)
    write("midi_control", "controllers", b"\0" + ev(10, [0xB0, 1, 64]) + ev(50, [0xB0, 2, 127])
          + ev(200, [0xB0, 3, 0]) + ev(255, [0xBF, 4, 100]) + ev(0, [0xB0, 5, 64])
          + ev(5, [0xB0, 6, 1]))
    write("midi_control", "learn", b"\1" + ev(0, [0xB4, 20, 99]) + ev(10, [0xB4, 20, 0]))
    write("midi_control", "odd-events", b"\0" + ev(0, []) + ev(1, [0xB0, 1]) + ev(2, [0x90, 1, 2])
          + ev(3, [0xB0, 120, 5]) + ev(4, [0xB0, 1, 200]) + ev(5, [0xB0, 1, 2, 3, 4, 5, 6]))
    write("midi_control", "text", b"\x80gain=7 mix=8/2 float=9\nint=10/16")
    write("midi_control", "bad-text", b"\x80gain=120 nope=1 =3 level=5 string=4 gain=7/0 mix=1/1/1")


def control_setting():
    write("control_setting", "one", b"gain=0.5")
    write("control_setting", "several", b"gain=0.5\nmix=1\ndepth=-3")
    write("control_setting", "properties", b"int=42\nfloat=0.25\nstring=2")
    write("control_setting", "unknown", b"nothing=1")
    write("control_setting", "malformed", b"gain\n=5\ngain=abc\n\ngain=")
    write("control_setting", "long-symbol", b"g" * 300 + b"=1")


def command():
    write("command", "listings", b"help\ncontrols\npresets\nmonitor on\nmonitor off\nquit\n")
    write("command", "ports", b"get gain\nset gain 0.5\nget gain\nset mix 1\nset depth 3\n"
          b"set  gain\t 2 \r\n")
    write("command", "properties", b"set int 42\nset long -5000000000\nset float 0.25\n"
          b"set double -0.5\nset bool on\nset string two words\nset mixed 16\n"
          b"set path sample.txt\nset path /\nget string\n")
    write("command", "refusals", b"set gain 3\nset level 1\nset count 2\nset depth 1.5\n"
          b"set int x\nset gain nan\nset long 1e30\nset bool 2\nset nothing 1\nset gain\n"
          b"get\nget gain mix\nfrobnicate\nmonitor maybe\nhelp me\nset string a\0b\n")
    write("command", "presets", b"presets\npreset Alpha\npreset beta\n"
          b"preset urn:bexo:test:params#preset-gamma\n"
          b"preset urn:bexo:test:params#preset-unlabelled\npreset nothing\npreset\n")
    write("command", "save", b"save state\nset gain 0.25\nsave state\nsave state/inner\n"
          b"save state\nsave /etc\nsave ../up\nsave\n")
    write("command", "comments", b"# a comment\n\n   \n\t# another\n")


def osc():
    def pad4(data):
        return data + b"\0" * (-len(data) % 4)

    def string(text):
        return pad4(text + b"\0")

    def encode(type_, value):
        if type_ == "s":
            return string(value)
        if type_ == "b":
            return pad4(struct.pack(">I", len(value)) + value)
        return struct.pack({"f": ">f", "d": ">d", "i": ">i", "h": ">q"}[type_], value)

    def msg(path, *args):
        types = "".join(t for t, _ in args)
        return string(path) + string(b"," + types.encode()) + b"".join(encode(t, v) for t, v in args)

    def framed(*packets):
        return b"".join(struct.pack(">I", len(p)) + p for p in packets)

    set_float = msg(b"/bexo/set", ("s", b"gain"), ("f", 0.5))
    get = msg(b"/bexo/get", ("s", b"gain"))
    save = msg(b"/bexo/save", ("s", b"state"))
    subscribe = msg(b"/bexo/subscribe")
    bundle = string(b"#bundle") + struct.pack(">Q", 1) + framed(set_float)
    write("osc", "set-float", set_float)
    write("osc", "set-double", msg(b"/bexo/set", ("s", b"double"), ("d", -0.5)))
    write("osc", "set-int", msg(b"/bexo/set", ("s", b"int"), ("i", 42)))
    write("osc", "set-long", msg(b"/bexo/set", ("s", b"long"), ("h", -5000000000)))
    write("osc", "set-string", msg(b"/bexo/set", ("s", b"string"), ("s", b"two words")))
    write("osc", "set-number-as-text", msg(b"/bexo/set", ("s", b"mix"), ("s", b"0.25")))
    write("osc", "get", get)
    write("osc", "get-string", msg(b"/bexo/get", ("s", b"string")))
    write("osc", "preset-label", msg(b"/bexo/preset", ("s", b"Alpha")))
    write("osc", "preset-uri", msg(b"/bexo/preset", ("s", b"urn:bexo:test:params#preset-beta")))
    write("osc", "save", save)
    write("osc", "subscribe", subscribe)
    write("osc", "unsubscribe", msg(b"/bexo/unsubscribe"))
    write("osc", "refusals", framed(
        msg(b"/bexo/set", ("s", b"gain"), ("f", 3.0)), msg(b"/bexo/set", ("s", b"level"), ("f", 1.0)),
        msg(b"/bexo/set", ("s", b"gain")), msg(b"/bexo/set", ("s", b"gain"), ("b", b"\1\2")),
        msg(b"/bexo/get", ("f", 1.0)), msg(b"/bexo/get", ("s", b"nothing")),
        msg(b"/bexo/preset", ("s", b"nothing")), msg(b"/bexo/save", ("s", b"")),
        msg(b"/bexo/subscribe", ("i", 1)), msg(b"/bexo/frobnicate"), bundle))
    write("osc", "unknown-path", msg(b"/bexo/frobnicate", ("s", b"gain")))
    write("osc", "bundle", bundle)
    write("osc", "cut-short", set_float[:-2])
    write("osc", "no-type-tags", string(b"/bexo/get") + string(b"gain"))
    write("osc", "no-slash", msg(b"bexo/get", ("s", b"gain")))
    write("osc", "stream", framed(set_float, get, subscribe,
                                  msg(b"/bexo/set", ("s", b"string"), ("s", b"streamed")),
                                  msg(b"/bexo/get", ("s", b"string")), save,
                                  msg(b"/bexo/preset", ("s", b"Beta")), msg(b"/bexo/unsubscribe"),
                                  b"", b"\0\0\0")
          + struct.pack(">I", len(get)) + get[:5])
    write("osc", "stream-too-long", framed(set_float, subscribe) + struct.pack(">I", 0x10001)
          + framed(get))


for make in (ui_ring, process_ring, ui_write, ui_process, atoms, event_buffer, control_setting,
             midi_control, command, osc):
    make()
